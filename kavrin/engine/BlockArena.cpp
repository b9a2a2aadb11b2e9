#include "kavrin/engine/BlockArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kavrin/engine/FaultAhead.h"

namespace kavrin::detail {
namespace {

void* viaMalloc(std::size_t size) { return std::malloc(size ? size : 1); }

#if !OSTRELLE_ADDRESS_SANITIZER

constexpr std::size_t kChunk = std::size_t(2) << 20;  // one huge page
constexpr std::size_t kReserve = std::size_t(32) << 30;
constexpr std::size_t kWordBytes = 64 * BlockArena::kBlockBytes;  // the blocks of one bitmap word
constexpr std::size_t kMaxRun = BlockArena::kMaxBytes / BlockArena::kBlockBytes;

// Bit b of word w stands for block 64 * w + b. A run never crosses a word,
// so a request is at most one bitmap word's test; lastBits marks the final
// block of every run in use, which gives a run's length back at release.
struct State {
    bool tried = false;
    char* base = nullptr;
    std::size_t words = 0;  // committed bitmap words
    std::size_t mapped = 0;  // bytes mapped read-write, at least words * kWordBytes
    std::uint64_t* freeBits = nullptr;
    std::uint64_t* lastBits = nullptr;
    // hint[k]: no word below it holds a free run of k blocks.
    std::size_t hint[kMaxRun + 1] = {};
};
constinit State g;

bool reserve() {
    g.tried = true;
    void* range = mmap(nullptr, kReserve + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return false;
    const std::size_t totalWords = kReserve / kWordBytes;
    void* meta = mmap(nullptr, 2 * totalWords * sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (meta == MAP_FAILED) {
        munmap(range, kReserve + kChunk);
        return false;
    }
    auto at = reinterpret_cast<std::uintptr_t>(range);
    g.base = reinterpret_cast<char*>((at + kChunk - 1) & ~(kChunk - 1));  // huge-page aligned
    g.freeBits = static_cast<std::uint64_t*>(meta);
    g.lastBits = g.freeBits + totalWords;
    return true;
}

// Makes [base + mapped, base + want) usable, marked for huge pages; where
// the system refuses that much, at least up to need. False when not even
// need could be had.
bool mapUpTo(char* base, std::size_t& mapped, std::size_t want, std::size_t need) {
    if (want <= mapped) return true;
    if (mprotect(base + mapped, want - mapped, PROT_READ | PROT_WRITE) != 0) {
        if (need <= mapped) return true;
        want = need;
        if (mprotect(base + mapped, want - mapped, PROT_READ | PROT_WRITE) != 0) return false;
    }
    // A hint: plain pages work as well, and where huge ones come in dear
    // (FaultAhead.h) they are the cheaper.
    madvise(base + mapped, want - mapped, hugePagesDear() ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    mapped = want;
    return true;
}

// What a range that needs up to need maps: need in whole chunks, and past
// it the room for its pages to be faulted in ahead of use (FaultAhead.h).
std::size_t mapTarget(std::size_t need) {
    const std::size_t want = (need + faultAheadBytes(need) + kChunk - 1) / kChunk * kChunk;
    return std::min(want, kReserve);
}

bool grow() {
    const std::size_t committed = g.words * kWordBytes;
    if (committed + kChunk > kReserve) return false;
    if (!mapUpTo(g.base, g.mapped, mapTarget(committed + kChunk), committed + kChunk)) return false;
    const std::size_t added = kChunk / kWordBytes;
    for (std::size_t w = g.words; w < g.words + added; ++w) g.freeBits[w] = ~std::uint64_t(0);
    g.words += added;
    faultAhead(FaultRange::blocks, g.base, g.words * kWordBytes, g.mapped);
    return true;
}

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
    bool tried = false;
    char* base = nullptr;
    std::size_t top = 0;        // bytes carved
    std::size_t committed = 0;  // bytes usable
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
    if (!a.base) {
        if (a.tried) return nullptr;
        a.tried = true;
        void* range = mmap(nullptr, kReserve + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return nullptr;
        auto at = reinterpret_cast<std::uintptr_t>(range);
        a.base = reinterpret_cast<char*>((at + kChunk - 1) & ~(kChunk - 1));
    }
    // Huge pages: a walk reads one schedule row of every member in turn,
    // and over plain pages each read was a page-table walk of its own (a
    // run of 100,000 members and 40 million events took a tenth longer).
    const std::size_t top = a.top + bytes;
    if (top > kReserve) return nullptr;
    if (top > a.committed || a.top / kChunk != top / kChunk) {
        // Once per chunk the mapping moves on, a window ahead of use.
        const std::size_t need = (top + kChunk - 1) / kChunk * kChunk;
        if (!mapUpTo(a.base, a.committed, mapTarget(need), need)) return nullptr;
        faultAhead(FaultRange::arrays, a.base, top, a.committed);
    }
    void* p = a.base + a.top;
    a.top = top;
    return p;
}

bool owns(const void* p) {
    auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g.base);
    return g.base && off < g.words * kWordBytes;
}

#endif

}  // namespace

void* BlockArena::allocate(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return viaMalloc(size);
#else
    if (size > kMaxBytes || (!g.base && (g.tried || !reserve()))) return viaMalloc(size);
    const std::size_t k = size <= kBlockBytes ? 1 : (size + kBlockBytes - 1) / kBlockBytes;
    for (std::size_t w = g.hint[k];; ++w) {
        if (w == g.words && !grow()) return viaMalloc(size);
        const std::uint64_t m = g.freeBits[w];
        std::uint64_t fits = m;  // bit b: blocks b .. b + k - 1 are all free
        for (std::size_t i = 1; i < k; ++i) fits &= m >> i;
        if (!fits) continue;
        const unsigned b = static_cast<unsigned>(__builtin_ctzll(fits));
        const std::uint64_t run = ((std::uint64_t(1) << k) - 1) << b;
        g.freeBits[w] = m & ~run;
        g.lastBits[w] |= std::uint64_t(1) << (b + k - 1);
        g.hint[k] = w;
        return g.base + (w * 64 + b) * kBlockBytes;
    }
#endif
}

void BlockArena::release(void* p) {
#if OSTRELLE_ADDRESS_SANITIZER
    std::free(p);
#else
    if (!p) return;
    if (!owns(p)) {
        std::free(p);
        return;
    }
    const std::size_t block = static_cast<std::size_t>(static_cast<char*>(p) - g.base) / kBlockBytes;
    const std::size_t w = block / 64;
    const unsigned b = static_cast<unsigned>(block % 64);
    const unsigned len = static_cast<unsigned>(__builtin_ctzll(g.lastBits[w] >> b)) + 1;
    const std::uint64_t run = ((std::uint64_t(1) << len) - 1) << b;  // len <= kMaxRun < 64
    const std::uint64_t m = g.freeBits[w] |= run;
    g.lastBits[w] &= ~(std::uint64_t(1) << (b + len - 1));
    // Only the run lengths word w now holds move their hint back: a hint
    // moved back for nothing makes the next request of that length test
    // every word from here on, once per release.
    std::uint64_t fits = m;
    for (std::size_t k = 1; k <= kMaxRun && fits; ++k, fits &= m >> (k - 1))
        if (w < g.hint[k]) g.hint[k] = w;
#endif
}

#if !OSTRELLE_ADDRESS_SANITIZER
namespace {

// Large arrays (the event heap, the registry, long child lists) are mapped
// by themselves. A reset frees and regrows them through the same sizes, so
// released mappings are kept for the next request of their size: mapping
// afresh would fault in and zero every page again on every reset.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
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
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Below a huge page the hint would only make the first touch zero 2 MiB.
    if (bytes >= kHugePage) madvise(p, bytes, hugePagesDear() ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    // An array is mapped as it grows or is filled from another (a bucket of
    // events becoming the current one, a child list doubling).
    faultInNow(static_cast<char*>(p), bytes);
    return p;
}

void unmapLarge(void* p, std::size_t size) {
    const std::size_t bytes = mappedBytes(size);
    if (g_keptCount < kKeptMappings) {
        g_kept[g_keptCount++] = {p, bytes};
        return;
    }
    munmap(p, bytes);
}

}  // namespace
#endif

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
        auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g_arrays.base);
        if (!g_arrays.base || off >= g_arrays.top) {  // carving had failed: it came from malloc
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
