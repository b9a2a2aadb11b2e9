#include "kavrin/memory/BlockArena.h"

#include <cstdint>
#include <cstdlib>

#include "kavrin/memory/GrowingRange.h"

namespace kavrin::detail {
namespace {

void* viaMalloc(std::size_t size) { return std::malloc(size ? size : 1); }

#if !OSTRELLE_ADDRESS_SANITIZER

using memory::GrowingRange;

constexpr std::size_t kChunk = GrowingRange::kHugePage;
constexpr std::size_t kReserve = std::size_t(32) << 30;
constexpr std::size_t kWordBytes = 64 * BlockArena::kBlockBytes;  // the blocks of one bitmap word
constexpr std::size_t kMaxRun = BlockArena::kMaxBytes / BlockArena::kBlockBytes;
constexpr std::size_t kTotalWords = kReserve / kWordBytes;

// Bit b of word w stands for block 64 * w + b. A run never crosses a word,
// so a request is at most one bitmap word's test; lastBits marks the final
// block of every run in use, which gives a run's length back at release.
// The blocks and the two bitmaps grow in ranges of their own.
struct State {
    GrowingRange blocks, freeRange, lastRange;
    std::size_t words = 0;  // bitmap words in use
    std::uint64_t* freeBits = nullptr;
    std::uint64_t* lastBits = nullptr;
    // hint[k]: no word below it holds a free run of k blocks.
    std::size_t hint[kMaxRun + 1] = {};
};
constinit State g;

bool reserve() {
    const std::size_t bitmap = kTotalWords * sizeof(std::uint64_t);
    if (!g.blocks.reserve(kReserve, kReserve) || !g.freeRange.reserve(bitmap, bitmap) ||
        !g.lastRange.reserve(bitmap, bitmap))
        return false;
    g.freeBits = reinterpret_cast<std::uint64_t*>(g.freeRange.base());
    g.lastBits = reinterpret_cast<std::uint64_t*>(g.lastRange.base());
    return true;
}

bool grow() {
    const std::size_t added = kChunk / kWordBytes;
    const std::size_t words = g.words + added;
    const std::size_t bitmap = words * sizeof(std::uint64_t);
    if (!g.blocks.grow(words * kWordBytes) || !g.freeRange.grow(bitmap) || !g.lastRange.grow(bitmap)) return false;
    for (std::size_t w = g.words; w < words; ++w) g.freeBits[w] = ~std::uint64_t(0);
    g.words = words;
    return true;
}

bool owns(const void* p) {
    auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g.blocks.base());
    return g.blocks.base() && off < g.words * kWordBytes;
}

#endif

}  // namespace

void* BlockArena::allocate(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return viaMalloc(size);
#else
    if (size > kMaxBytes || (!g.freeBits && (g.blocks.tried() || !reserve()))) return viaMalloc(size);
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
        return g.blocks.base() + (w * 64 + b) * kBlockBytes;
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
    const std::size_t block = static_cast<std::size_t>(static_cast<char*>(p) - g.blocks.base()) / kBlockBytes;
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

}  // namespace kavrin::detail
