// The model's random streams: one 64-bit Mersenne Twister per stream
// number, made on its first draw and seeded from (model seed, stream
// number), so that draws on one stream never shift another.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <unordered_map>

namespace kavrin::random {

inline constexpr std::uint64_t kDefaultSeed = 1;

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
    void dropAll() {
        generators.clear();
        lastNumber = -1;
        last = nullptr;
        for (std::mt19937_64*& g : direct) g = nullptr;
    }
};

}  // namespace kavrin::random
