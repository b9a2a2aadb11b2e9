// The array half of the block arena: arrays up to kMaxClassBytes by size
// classes, larger ones mapped by themselves.
#include <cstdint>
#include <cstdlib>

#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/GrowingRange.h"

namespace kavrin::detail {
namespace {

void* viaMalloc(std::size_t size) { return std::malloc(size ? size : 1); }

#if !OSTRELLE_ADDRESS_SANITIZER

using memory::GrowingRange;

constexpr std::size_t kReserve = std::size_t(32) << 30;

// Array classes: from 320 bytes to 1,024 in steps of a block, then in
// eight steps from each power of two to the next (1,152, 1,280, ...,
// 2,048, 2,304, ...) up to 64 KiB, carved from their own range and kept
// on a free list per class once released. A table cut to its entries (a
// schedule's rows, fitRows) thereby keeps at most an eighth unused, or a
// block; an array that grows by half lands on a step as well. Every class
// is a multiple of a block, so arrays stay line-aligned.
constexpr std::size_t kFineStep = BlockArena::kBlockBytes;
constexpr std::size_t kFineFirst = BlockArena::kMaxBytes + kFineStep;
constexpr std::size_t kFineLast = 1024;
constexpr unsigned kFineClasses = (kFineLast - kFineFirst) / kFineStep + 1;
constexpr unsigned kFirstOctaveShift = 10;  // the eighth steps begin above 1,024
constexpr unsigned kOctaves = 6;            // to 64 KiB
constexpr unsigned kClasses = kFineClasses + 8 * kOctaves;

constexpr std::size_t classBytes(unsigned c) {
    if (c < kFineClasses) return kFineFirst + c * kFineStep;
    const unsigned k = c - kFineClasses;  // 0: 1,152, 7: 2,048, 8: 2,304, ...
    const std::size_t base = std::size_t(1) << (kFirstOctaveShift + k / 8);
    return base + (k % 8 + 1) * (base / 8);
}
static_assert(classBytes(kFineClasses - 1) == kFineLast && classBytes(kFineClasses) == 1152);
static_assert(classBytes(kClasses - 1) == BlockArena::kMaxClassBytes);

struct ArrayState {
    GrowingRange range;
    std::size_t top = 0;  // bytes carved
    void* freeList[kClasses] = {};
};
constinit ArrayState g_arrays;

unsigned classOf(std::size_t size) {
    if (size <= kFineLast)
        return size <= kFineFirst ? 0 : static_cast<unsigned>((size - kFineFirst + kFineStep - 1) / kFineStep);
    // size in (base, 2 * base]: the step of base / 8 that holds it.
    const unsigned shift = 63 - static_cast<unsigned>(__builtin_clzll(size - 1));
    const std::size_t base = std::size_t(1) << shift;
    const auto step = static_cast<unsigned>((size - base + base / 8 - 1) / (base / 8));  // 1 .. 8
    return kFineClasses + (shift - kFirstOctaveShift) * 8 + step - 1;
}

void* carve(std::size_t bytes) {
    ArrayState& a = g_arrays;
    if (!a.range.base() && !a.range.reserve(kReserve, kReserve)) return nullptr;
    const std::size_t top = a.top + bytes;
    if (top > a.range.usable() && !a.range.grow(top)) return nullptr;
    void* p = a.range.base() + a.top;
    a.top = top;
    return p;
}

// Large arrays (the event heap, long child lists) are mapped by
// themselves. A reset frees and regrows them through the same sizes, so
// released mappings are kept for the next request of their size: mapping
// afresh would fault in and zero every page again on every reset. What is
// kept stays resident, so only so many bytes are: an array that grew by
// doubling leaves every smaller size behind, and a model of a million
// machines left more than a hundred megabytes that way, never used again.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kKeptMappings = 32;
constexpr std::size_t kKeptBytes = std::size_t(4) << 20;

struct KeptMapping {
    void* p;
    std::size_t bytes;
};
KeptMapping g_kept[kKeptMappings];
std::size_t g_keptCount = 0;
std::size_t g_keptBytes = 0;

std::size_t mappedBytes(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }

void* mapLarge(std::size_t size) {
    const std::size_t bytes = mappedBytes(size);
    for (std::size_t i = 0; i < g_keptCount; ++i) {
        if (g_kept[i].bytes == bytes) {
            void* p = g_kept[i].p;
            g_kept[i] = g_kept[--g_keptCount];
            g_keptBytes -= bytes;
            return p;
        }
    }
    return memory::mapPages(bytes);
}

void unmapLarge(void* p, std::size_t size) {
    const std::size_t bytes = mappedBytes(size);
    if (g_keptCount < kKeptMappings && g_keptBytes + bytes <= kKeptBytes) {
        g_kept[g_keptCount++] = {p, bytes};
        g_keptBytes += bytes;
        return;
    }
    memory::unmapPages(p, bytes);
}

#endif

}  // namespace

void* BlockArena::allocateArray(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return viaMalloc(size);
#else
    if (size <= kMaxBytes) return allocatePieces(size);
    if (size <= kMaxClassBytes) {
        const unsigned c = classOf(size);
        void*& head = g_arrays.freeList[c];
        if (head) {
            void* p = head;
            head = *static_cast<void**>(p);
            return p;
        }
        void* p = carve(classBytes(c));
        // The caller may use the whole footprint.
        return p ? p : viaMalloc(classBytes(c));
    }
    return mapLarge(size);
#endif
}

void BlockArena::releaseArray(void* p, std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    (void)size;
    std::free(p);
#else
    if (!p) return;
    if (size <= kMaxBytes) return release(p);
    if (size <= kMaxClassBytes) {
        const auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g_arrays.range.base());
        if (!g_arrays.range.base() || off >= g_arrays.top) {  // carving had failed: it came from malloc
            std::free(p);
            return;
        }
        void*& head = g_arrays.freeList[classOf(size)];
        *static_cast<void**>(p) = head;
        head = p;
        return;
    }
    unmapLarge(p, size);
#endif
}

std::size_t BlockArena::arrayFootprint(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return size;
#else
    if (size == 0) return 0;
    if (size <= kMaxBytes) return (size + kBlockBytes / 2 - 1) / (kBlockBytes / 2) * (kBlockBytes / 2);
    if (size <= kMaxClassBytes) return classBytes(classOf(size));
    return mappedBytes(size);
#endif
}

}  // namespace kavrin::detail
