// The engine's store for small objects: tree nodes, bundles and module
// objects up to kMaxBytes. A timer event of a module touches several small
// objects that were made together (a list entry, the data object on it, its
// sub-nodes and their bundle); made one after the other here they lie side
// by side in a few cache lines and one huge page, where the general
// allocator scattered them over many pages.
//
// Blocks of kBlockBytes inside one growing range (GrowingRange.h) reserved
// at first use and grown a huge page at a time; an object of at most half
// a block (a coupling's data, a short child list) takes half of one. A
// request takes the lowest free run that holds it, so a set of objects
// freed and made again in the same order (a reset rebuilding what it
// cleared) gets the same compact layout back. Memory stays with the store
// for the life of the process.
//
// What lies together. Objects made one after the other take neighbouring
// blocks, so what one step of a model makes for a node lies around it: the
// data object made just before the node (a module's object, from
// kavrinmalloc), the node, and then its child list, its sub-nodes and their
// bundles. Reading one event's node, data and schedule then touches those
// lines and little else. Nothing depends on this for correctness, only for
// speed.
//
// Not thread-safe: the engine runs on one thread. Under AddressSanitizer
// every request goes to malloc, so misuse is still found.
#pragma once

#include <cstddef>
#include <new>

namespace kavrin::detail {

struct BlockArena {
    static constexpr std::size_t kBlockBytes = 64;
    static constexpr std::size_t kMaxBytes = 4 * kBlockBytes;

    // size bytes aligned to kBlockBytes, or null when memory is exhausted;
    // a request of at most half a block takes half of one.
    // Requests above kMaxBytes (and all of them when no range could be
    // reserved) go to malloc.
    static void* allocate(std::size_t size);
    // allocate's room in pieces of half a block, where a request need not
    // begin a block (an array), so it takes the fewest pieces.
    static void* allocatePieces(std::size_t size);
    // p from allocate or allocatePieces (or null).
    static void release(void* p);

    // Storage for arrays (bundle rows, the event heap, child lists): up to
    // kMaxBytes in pieces of half a block (allocatePieces), up to
    // kMaxClassBytes from free lists by classes, in steps of a block up to
    // 1 KiB and then of an eighth of a power of two (1,152, 1,280, ...),
    // carved from a growing range of their own, above that mapped by
    // itself (ArrayArena.cpp).
    // The caller gives the size back at release, as std allocators do.
    static constexpr std::size_t kMaxClassBytes = std::size_t(64) << 10;
    static void* allocateArray(std::size_t size);
    static void releaseArray(void* p, std::size_t size);
    // The bytes an allocateArray(size) request occupies.
    static std::size_t arrayFootprint(std::size_t size);
};

// A std allocator on BlockArena::allocateArray, for the engine's hot arrays.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <class U>
    constexpr ArenaAllocator(const ArenaAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = BlockArena::allocateArray(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { BlockArena::releaseArray(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const ArenaAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace kavrin::detail
