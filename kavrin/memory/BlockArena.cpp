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
// The store is kept in pieces of half a block: an object of at most half a
// block (a coupling's data, a short child list) takes one piece, and any
// larger one whole blocks that begin on a block, so it shares no cache line
// it need not.
constexpr std::size_t kPieceBytes = BlockArena::kBlockBytes / 2;
constexpr std::size_t kWordBytes = 64 * kPieceBytes;  // the pieces of one bitmap word
constexpr std::size_t kMaxRun = BlockArena::kMaxBytes / kPieceBytes;
constexpr std::size_t kTotalWords = kReserve / kWordBytes;
constexpr std::uint64_t kBlockStarts = 0x5555555555555555ull;  // the even pieces

std::size_t piecesFor(std::size_t size) {
    return size <= kPieceBytes ? 1 : (size + BlockArena::kBlockBytes - 1) / BlockArena::kBlockBytes * 2;
}

// Bit b of word w stands for piece 64 * w + b. A run never crosses a word,
// so a request is at most one bitmap word's test; lastBits marks the final
// piece of every run in use, which gives a run's length back at release.
// The pieces and the two bitmaps grow in ranges of their own.
struct State {
    GrowingRange blocks, freeRange, lastRange;
    std::size_t words = 0;  // bitmap words in use
    std::uint64_t* freeBits = nullptr;
    std::uint64_t* lastBits = nullptr;
    // hint[k]: no word below it holds a free run of k pieces that begins
    // on a block (k even) or anywhere (k 1); loose[k] the same for runs
    // that begin anywhere, as arrays take them.
    std::size_t hint[kMaxRun + 1] = {};
    std::size_t loose[kMaxRun + 1] = {};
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

namespace {

#if !OSTRELLE_ADDRESS_SANITIZER
// The lowest free run of k pieces, beginning on a block when aligned; null
// when memory is exhausted.
void* takeRun(std::size_t k, bool aligned) {
    std::size_t* hints = aligned ? g.hint : g.loose;
    for (std::size_t w = hints[k];; ++w) {
        if (w == g.words && !grow()) return nullptr;
        const std::uint64_t m = g.freeBits[w];
        std::uint64_t fits = m;  // bit b: pieces b .. b + k - 1 are all free
        for (std::size_t i = 1; i < k; ++i) fits &= m >> i;
        if (aligned) fits &= kBlockStarts;
        if (!fits) continue;
        const unsigned b = static_cast<unsigned>(__builtin_ctzll(fits));
        const std::uint64_t run = ((std::uint64_t(1) << k) - 1) << b;
        g.freeBits[w] = m & ~run;
        g.lastBits[w] |= std::uint64_t(1) << (b + k - 1);
        hints[k] = w;
        return g.blocks.base() + (w * 64 + b) * kPieceBytes;
    }
}

bool ready() { return g.freeBits || (!g.blocks.tried() && reserve()); }
#endif

}  // namespace

void* BlockArena::allocate(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return viaMalloc(size);
#else
    if (size > kMaxBytes || !ready()) return viaMalloc(size);
    const std::size_t k = piecesFor(size);
    void* p = takeRun(k, k > 1);
    return p ? p : viaMalloc(size);
#endif
}

void* BlockArena::allocatePieces(std::size_t size) {
#if OSTRELLE_ADDRESS_SANITIZER
    return viaMalloc(size);
#else
    if (size > kMaxBytes) return viaMalloc(size);
    // From malloc too the caller may use every piece the request rounds to.
    const std::size_t k = size <= kPieceBytes ? 1 : (size + kPieceBytes - 1) / kPieceBytes;
    void* p = ready() ? takeRun(k, false) : nullptr;
    return p ? p : viaMalloc(k * kPieceBytes);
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
    const std::size_t piece = static_cast<std::size_t>(static_cast<char*>(p) - g.blocks.base()) / kPieceBytes;
    const std::size_t w = piece / 64;
    const unsigned b = static_cast<unsigned>(piece % 64);
    const unsigned len = static_cast<unsigned>(__builtin_ctzll(g.lastBits[w] >> b)) + 1;
    const std::uint64_t run = ((std::uint64_t(1) << len) - 1) << b;  // len <= kMaxRun < 64
    const std::uint64_t m = g.freeBits[w] |= run;
    g.lastBits[w] &= ~(std::uint64_t(1) << (b + len - 1));
    // Only the run lengths word w now holds move their hint back: a hint
    // moved back for nothing makes the next request of that length test
    // every word from here on, once per release.
    std::uint64_t fits = m;
    for (std::size_t k = 1; k <= kMaxRun && fits; ++k, fits &= m >> (k - 1)) {
        if (w < g.loose[k]) g.loose[k] = w;
        if ((k == 1 || (k % 2 == 0 && (fits & kBlockStarts))) && w < g.hint[k]) g.hint[k] = w;
    }
#endif
}

}  // namespace kavrin::detail
