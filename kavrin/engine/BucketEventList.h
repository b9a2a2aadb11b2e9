// An event-list structure (EventList.h gives the interface) that keeps the
// near future cheap; it orders the events as EventHeap does.
//
// A model's due times are mostly whole numbers a short way ahead, and many
// events share one. So the near future is a ring of buckets, one per whole
// time unit: a push there is an append, and a bucket that became the
// current one is drained in order, front to back. What lies beyond the ring
// waits in a binary heap and moves into its bucket when the ring comes
// near. The events themselves sit in the buckets, so a run reads them one
// after another in memory.
//
// Ordering invariant: every entry's key is (due time, creation order); the
// creation order grows with every push, so no two keys are equal. The
// current bucket is sorted from its read place on; a later bucket that got
// an entry out of order is sorted when it becomes current; an entry that
// belongs before the read place of the current bucket (or whose time has
// no bucket) waits in a small heap beside it, unless nothing was read from
// the current bucket yet and the ring can take the earlier unit as its
// current one (stepBack). The earliest pending event is the smaller of the
// current bucket's next entry and that heap's top.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrin/engine/ChunkedBucket.h"
#include "kavrin/engine/Event.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

class BucketEventList {
public:
    // Whole time units the ring covers ahead of the current one.
    static constexpr std::size_t kBuckets = 2048;

    constexpr BucketEventList() = default;
    BucketEventList(const BucketEventList&) = delete;
    BucketEventList& operator=(const BucketEventList&) = delete;
    ~BucketEventList();

    // A failed allocation throws; one while the list moves on to its next
    // unit (in push or pop) leaves it to be cleared, as a reset does.
    void push(const Event& e);
    const Event& peek() const { return topEntry().event; }
    double peekTime() const { return topEntry().event.time; }
    // Null beyond the current unit.
    const Event* ahead(std::size_t k) const {
        if (!late_.empty() || read_ + k >= current_.size()) return nullptr;
        return &current_[read_ + k].event;
    }
    void prefetchAhead(std::size_t k) const {
        if (read_ + k < current_.size()) prefetchLine(&current_[read_ + k]);
    }
    Event pop() {
        // The common case inline: the next entry of the current unit, which
        // is not its last.
        if (late_.empty() && read_ + 1 < current_.size()) [[likely]] {
            --size_;
            const Event& e = current_[read_++].event;
            lastTaken_ = e.time;
            return e;
        }
        return popSlow();
    }
    template <class Pred>
    std::size_t removeIf(Pred&& pred) {
        auto gone = [&](const Entry& entry) { return pred(static_cast<const Event&>(entry.event)); };
        const std::size_t before = size_;
        // The current unit, from its read place, and the buckets keep their
        // order as entries leave them; the heaps are made again.
        current_.erase(std::remove_if(current_.begin() + static_cast<std::ptrdiff_t>(read_), current_.end(), gone),
                       current_.end());
        for (std::size_t s = 0; s < kBuckets; ++s) {
            Bucket& b = buckets_[s];
            if (b.empty()) continue;
            b.removeIf(gone, pool_);
            if (b.empty()) {
                filled_[s / 64] &= ~(std::uint64_t(1) << (s % 64));
                --filledCount_;
                unsorted_[s] = false;
            } else {
                lastKeys_[s] = b.back().key();
            }
        }
        for (Entries* heap : {&late_, &far_}) {
            heap->erase(std::remove_if(heap->begin(), heap->end(), gone), heap->end());
            std::make_heap(heap->begin(), heap->end(), Later{});
        }
        size_ = (current_.size() - read_) + late_.size() + far_.size();
        for (const Bucket& b : buckets_) size_ += b.size();
        if (size_ > 0 && read_ == current_.size() && late_.empty()) advance();
        return before - size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

private:
    __extension__ typedef unsigned __int128 Key;
    // One cache line: the key is made from the event's own time when
    // compared, not stored beside it.
    struct Entry {
        std::uint64_t order;  // creation order
        Event event;
        Key key() const { return Key(timeBits(event.time)) << 64 | order; }
    };
    static_assert(sizeof(Entry) == 64);
    // Min-heap order for std::push_heap and friends.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return a.key() > b.key(); }
    };
    using Entries = std::vector<Entry, ArenaAllocator<Entry>>;
    using Bucket = ChunkedBucket<Entry>;

    static std::uint64_t timeBits(double t) {
        std::uint64_t u = std::bit_cast<std::uint64_t>(t + 0.0);  // -0 reads as +0
        return u >> 63 ? ~u : u | (std::uint64_t(1) << 63);
    }
    // The whole time unit of t; false (and the largest unit) for a time
    // that has none, which the ring never holds.
    static bool unitOf(double t, std::int64_t& unit);

    const Entry& topEntry() const {
        if (late_.empty()) return current_[read_];
        if (read_ == current_.size() || late_.front().key() < current_[read_].key()) return late_.front();
        return current_[read_];
    }
    void place(Entry&& entry);
    // An entry of a unit before the current one while the current bucket
    // is still whole and small, and nothing waits in the side heap (the
    // list moved on to it at the last pop, or a reset pushes in any order
    // of time): the current bucket goes back to the
    // ring and the entry's unit becomes the current one. False, changing
    // nothing, where that cannot keep the order; the entry then waits in
    // the side heap, which would make every pop of it a heap's pop.
    bool stepBack(std::int64_t unit, Entry& entry);
    // The entry of e, made with order, into the bucket of unit; inline in
    // push, which makes nearly every entry through it.
    [[gnu::always_inline]] inline void toBucket(std::int64_t unit, const Event& e, std::uint64_t order);
    Event popSlow();
    // Brings the next bucket in when the current one is used up.
    void advance();
    // Units from the current one to the next bucket that holds entries; 0
    // when none does.
    std::size_t distanceToNextFilled() const;
    // Moves the heap's entries that the ring now covers into their buckets.
    void takeFromFar();
    std::size_t slotOf(std::int64_t unit) const { return static_cast<std::size_t>(unit) & (kBuckets - 1); }

    Entries current_;              // the current unit's entries, sorted from read_ on
    std::size_t read_ = 0;         // the next entry of current_
    std::int64_t unit_ = 0;        // the current bucket's time unit
    std::size_t filledCount_ = 0;  // buckets holding entries
    // The buckets' chunks, those of drained buckets for the ones that fill
    // next: the room follows the entries instead of staying with every
    // bucket ever filled. Declared before the buckets, which give their
    // chunks back to it when the list goes.
    ChunkPool<Entry> pool_;
    std::array<Bucket, kBuckets> buckets_;  // unit u at slotOf(u), for unit_ < u < unit_ + kBuckets
    std::array<bool, kBuckets> unsorted_{};
    // The key of each filled bucket's last entry, beside the buckets: a push
    // compares with it, and the entry itself lies in a line gone cold.
    std::array<Key, kBuckets> lastKeys_{};
    std::array<std::uint64_t, kBuckets / 64> filled_{};  // a bit per bucket that holds entries
    Entries late_;                                       // heap: before the current read place, or no unit
    Entries far_;                                        // heap: beyond the ring
    std::size_t size_ = 0;
    std::uint64_t nextOrder_ = 0;
    double lastTaken_ = 0;  // the time of the last pop, since the last clear
    // No bucket holds a unit above it (it may be higher than what the
    // buckets still hold).
    std::int64_t highestUnit_ = INT64_MIN;
};

}  // namespace kavrin::detail
