// Substreams: the draws of a trigger run for another object (a break's
// trigger for a member), one sequence per (stream, trigger's object,
// object it runs for). A substream is a key and a count of its draws; the
// n-th draw is a keyed mix of n, so a substream takes 16 bytes and no two
// of them run alike for a stretch, whatever their keys.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrin::random {

inline std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct Substream {
    std::uint64_t key = 0;  // 0: an empty slot
    std::uint64_t drawn = 0;
    std::uint64_t next() { return splitmix64(key ^ splitmix64(drawn++)); }
};

// Open addressing by key; a substream stays where it is until the table
// grows or is cleared, which moves() tells (a draw context holds one only
// for its call, the recent lookups while moves() is the same).
class SubstreamTable {
public:
    // The substream of key (never 0), made at its start when new.
    Substream& find(std::uint64_t key) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(key) & mask;; i = (i + 1) & mask) {
            Substream& s = slots_[i];
            if (s.key == key) return s;
            if (s.key == 0) {
                s.key = key;
                ++used_;
                return s;
            }
        }
    }
    void clear() {
        std::vector<Substream>().swap(slots_);
        used_ = 0;
        ++moves_;
    }
    std::uint64_t moves() const { return moves_; }

private:
    void grow() {
        std::vector<Substream> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        ++moves_;
        for (const Substream& s : old)
            if (s.key) find(s.key) = s;
    }
    std::vector<Substream> slots_;
    std::size_t used_ = 0;
    std::uint64_t moves_ = 0;
};

}  // namespace kavrin::random
