// A growing range: address space reserved once and made usable front to
// back as its owner grows into it. It never moves, so what lies in it
// keeps its address, and nothing is copied as it grows.
//
// The block arena, the array arena and the node registry each live in one.
// Memory stays with the range until release(), never at exit: the
// arenas serve objects that other libraries' destructors may still touch
// as the process ends. Pages come in as they are first touched.
#pragma once

#include <cstddef>

namespace kavrin::memory {

class GrowingRange {
public:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    constexpr GrowingRange() = default;
    GrowingRange(const GrowingRange&) = delete;
    GrowingRange& operator=(const GrowingRange&) = delete;

    // Reserves bytes of address space aligned to a huge page; where the
    // system refuses that much, the largest of its halves down to least it
    // grants. False when none could be had; then the range stays empty and
    // is not tried again.
    bool reserve(std::size_t bytes, std::size_t least);
    // Makes [base, base + want) usable, in whole huge pages; where the
    // system refuses that much, at least [base, base + need). False when
    // not even need could be had, or need passes the reservation.
    bool grow(std::size_t want, std::size_t need);
    bool grow(std::size_t need) { return grow(need, need); }
    // Gives the address space back; the range is empty and may be
    // reserved again.
    void release();

    char* base() const { return base_; }
    bool tried() const { return tried_; }
    std::size_t reserved() const { return reserved_; }
    std::size_t usable() const { return usable_; }
    bool owns(const void* p) const;

private:
    char* base_ = nullptr;
    void* mapping_ = nullptr;  // what was mapped, before alignment
    std::size_t mappingBytes_ = 0;
    std::size_t reserved_ = 0;
    std::size_t usable_ = 0;
    bool tried_ = false;
};

// Address space and usable bytes of every growing range of the process.
struct RangeStatistics {
    std::size_t ranges = 0;
    std::size_t reserved = 0;
    std::size_t usable = 0;
};
RangeStatistics rangeStatistics();

// Pages for one large array of their own, read-write and zeroed; null
// when the system refuses. Released by unmapPages with the same size.
void* mapPages(std::size_t bytes);
void unmapPages(void* p, std::size_t bytes);

}  // namespace kavrin::memory
