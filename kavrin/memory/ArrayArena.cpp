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

// Array classes: 512 bytes, 768, 1,024, 1,536, ... up to 64 KiB, each a
// power of two or one and a half times one, carved from their own range
// and kept on a free list per class once released. The half steps keep an
// array that grows by half (a schedule's rows) within a third of its size.
// Every class is a multiple of 256 bytes, so arrays stay line-aligned.
constexpr unsigned kMinClassShift = 9;
constexpr unsigned kClasses = 15;

constexpr std::size_t classBytes(unsigned c) {
    const std::size_t base = std::size_t(1) << (kMinClassShift + c / 2);
    return c % 2 ? base + base / 2 : base;
}
static_assert(classBytes(kClasses - 1) == BlockArena::kMaxClassBytes);

struct ArrayState {
    GrowingRange range;
    std::size_t top = 0;  // bytes carved
    void* freeList[kClasses] = {};
};
constinit ArrayState g_arrays;

unsigned classOf(std::size_t size) {
    unsigned c = 0;
    while (classBytes(c) < size) ++c;
    return c;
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
// afresh would fault in and zero every page again on every reset.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kKeptMappings = 32;

struct KeptMapping {
    void* p;
    std::size_t bytes;
};
KeptMapping g_kept[kKeptMappings];
std::size_t g_keptCount = 0;

std::size_t mappedBytes(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }

void* mapLarge(std::size_t size) {
    const std::size_t bytes = mappedBytes(size);
    for (std::size_t i = 0; i < g_keptCount; ++i) {
        if (g_kept[i].bytes == bytes) {
            void* p = g_kept[i].p;
            g_kept[i] = g_kept[--g_keptCount];
            return p;
        }
    }
    return memory::mapPages(bytes);
}

void unmapLarge(void* p, std::size_t size) {
    const std::size_t bytes = mappedBytes(size);
    if (g_keptCount < kKeptMappings) {
        g_kept[g_keptCount++] = {p, bytes};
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
    if (size <= kMaxBytes) return allocate(size);
    if (size <= kMaxClassBytes) {
        const unsigned c = classOf(size);
        void*& head = g_arrays.freeList[c];
        if (head) {
            void* p = head;
            head = *static_cast<void**>(p);
            return p;
        }
        void* p = carve(classBytes(c));
        return p ? p : viaMalloc(size);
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
    if (size <= kMaxBytes) return (size + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    if (size <= kMaxClassBytes) return classBytes(classOf(size));
    return mappedBytes(size);
#endif
}

}  // namespace kavrin::detail
