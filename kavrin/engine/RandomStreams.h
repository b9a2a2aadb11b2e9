// The model's random streams: one 64-bit Mersenne Twister per stream
// number, made on its first draw and seeded from (model seed, stream
// number), so that draws on one stream never shift another.
//
// A trigger of one object run for another (a break's trigger for a member)
// draws from a substream of its own: of (stream, the trigger's object, the
// object it runs for), so that one member's draws never shift another's.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <unordered_map>

#include "kavrin/engine/Substreams.h"

namespace kavrin::random {

inline constexpr std::uint64_t kDefaultSeed = 1;

// The trigger call in progress (Code.cpp sets it for each call): its code
// and its first value, by id, 0 when the first value is no node; the
// substream found for it last, looked up on its first draw.
struct DrawContext {
    std::uint64_t codeId = 0;
    std::uint64_t firstId = 0;
    int stream = -1;
    Substream* last = nullptr;  // null: not looked up yet for stream
    bool shared = false;        // the call draws from the shared streams
};

struct Streams {
    std::uint64_t seed = kDefaultSeed;
    // Dropping a stream puts it back to its start: it is recreated from
    // (seed, number) on its next draw.
    std::unordered_map<int, std::mt19937_64> generators;
    // The stream drawn from last, as a model draws from one stream many
    // times in a row; the map's elements stay where they are until it is
    // cleared. No stream has the number -1.
    int lastNumber = -1;
    std::mt19937_64* last = nullptr;
    // The streams of low numbers by number, as models draw from a few
    // streams in turn; null until made.
    static constexpr int kDirect = 64;
    std::mt19937_64* direct[kDirect] = {};
    std::deque<double> forced;  // draws forced by the test build (TestHooks.h)

    DrawContext context;
    SubstreamTable substreams;
    // The substreams found last, by code, first value and stream, as a
    // break plans a member by its few triggers in turn.
    struct Recent {
        std::uint64_t codeId = 0, firstId = 0;
        int stream = -1;
        std::uint64_t key = 0;       // 0: the shared stream
        Substream* found = nullptr;  // key's, while substreams.moves() is moves
        std::uint64_t moves = 0;
    };
    static constexpr int kRecent = 4;
    Recent recent[kRecent];
    int nextRecent = 0;
    // Where the last trigger's object and the object it ran for stand.
    struct Pair {
        std::uint64_t ownerId = 0, memberId = 0, places = 0;
    } lastPair;

    std::mt19937_64& stream(int number) {
        if (number == lastNumber) [[likely]]
            return *last;
        if (static_cast<unsigned>(number) < kDirect && direct[number]) {
            lastNumber = number;
            last = direct[number];
            return *last;
        }
        return open(number);
    }
    // Makes number the last stream, creating it if need be.
    std::mt19937_64& open(int number);
    // The next draw of the call in progress.
    std::uint64_t draw(int number) {
        if (!context.firstId) [[likely]]
            return stream(number)();
        if (context.last && context.stream == number) return context.last->next();
        return drawInContext(number);
    }
    std::uint64_t drawInContext(int number);
    // The key of the substream of the trigger codeId run for firstId; 0
    // when the code has no object or runs for no other object.
    std::uint64_t substreamKey(std::uint64_t codeId, std::uint64_t firstId, int number);
    void dropAll() {
        substreams.clear();
        context.last = nullptr;
        for (Recent& r : recent) r = Recent{};
        lastPair = Pair{};
        generators.clear();
        lastNumber = -1;
        last = nullptr;
        for (std::mt19937_64*& g : direct) g = nullptr;
    }
};

}  // namespace kavrin::random
