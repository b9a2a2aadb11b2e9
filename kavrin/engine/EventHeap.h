// The engine's event-list structure (EventList.h gives the interface): a
// binary heap of 16-byte keys (due time, then creation order and the slot
// of the event's payload packed in one word): a pop moves 16 bytes a level
// and compares the two children, which share a cache line, once. The
// payloads stay put in a side array whose slots are reused through a free
// list.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrin/engine/Event.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

class EventHeap {
public:
    static constexpr unsigned kDefaultSlotBits = 26;  // 67 million pending events

    constexpr EventHeap() = default;
    // A list that holds at most 2^slotBits pending events (2^32 at most) and
    // renumbers its creation orders after 2^(64 - slotBits) pushes;
    // 1 <= slotBits <= 62. Small limits are for tests.
    explicit EventHeap(unsigned slotBits)
        : slotBits_(slotBits),
          slotMask_((std::uint64_t(1) << slotBits) - 1),
          maxPending_(std::uint64_t(1) << (slotBits < 32 ? slotBits : 32)),
          orderLimit_(std::uint64_t(1) << (64 - slotBits)) {}

    void push(const Event& e);
    const Event& peek() const { return payloads_[slotOf(keys_[kRootAt])]; }
    double peekTime() const { return timeOf(keys_[kRootAt]); }
    // Starts fetching the payloads of the next event and of the root's
    // grandchildren, among which the event after next may be.
    Event pop();
    // The heap names the root and, after it, the earlier of its children.
    const Event* ahead(std::size_t k) const {
        const std::size_t n = keys_.size();
        if (k == 0) return n > kRootAt ? &peek() : nullptr;
        constexpr std::size_t c = 2 * kRootAt;
        if (k > 1 || c >= n) return nullptr;
        const std::size_t at = c + 1 < n && keys_[c + 1] < keys_[c] ? c + 1 : c;
        return &payloads_[slotOf(keys_[at])];
    }
    // pop() fetches what the heap can name ahead.
    void prefetchAhead(std::size_t) const {}
    template <class Pred>
    std::size_t removeIf(Pred&& pred) {
        std::size_t kept = kRootAt;
        for (std::size_t at = kRootAt; at < keys_.size(); ++at) {
            const std::uint32_t slot = slotOf(keys_[at]);
            if (pred(static_cast<const Event&>(payloads_[slot]))) {
                freeSlots_.push_back(slot);  // within the room push made
            } else {
                keys_[kept++] = keys_[at];
            }
        }
        const std::size_t removed = keys_.size() - kept;
        if (removed) {
            keys_.resize(kept);
            rebuild();
        }
        return removed;
    }
    std::size_t size() const { return keys_.size() > kRootAt ? keys_.size() - kRootAt : 0; }
    bool empty() const { return keys_.size() <= kRootAt; }
    void clear();

private:
    // A key is one unsigned 128-bit number: the due time's bits mapped so
    // that unsigned order is the order of the times, above the creation
    // order (high bits) and the payload slot (low bits). Comparing it is a
    // single branch-free compare.
    __extension__ typedef unsigned __int128 Key;
    // Ordering invariant: a parent key is never larger than any of its
    // children's, so the root is the earliest (time, creation order). The
    // creation order grows with every push (renumbering keeps the relative
    // order), so no two keys are equal and equal times leave the heap in
    // push order.
    static std::uint64_t timeBits(double t) {
        std::uint64_t u = std::bit_cast<std::uint64_t>(t + 0.0);  // -0 reads as +0, equal times stay equal
        return u >> 63 ? ~u : u | (std::uint64_t(1) << 63);
    }
    static double timeOf(Key k) {
        auto u = static_cast<std::uint64_t>(k >> 64);
        return std::bit_cast<double>(u >> 63 ? u & ~(std::uint64_t(1) << 63) : ~u);
    }
    std::uint64_t orderOf(Key k) const { return static_cast<std::uint64_t>(k); }
    std::uint32_t slotOf(Key k) const { return static_cast<std::uint32_t>(orderOf(k) & slotMask_); }
    // Gives the pending keys creation orders 0, 1, ... in their order.
    void renumber();
    // Restores the heap order over keys in any order.
    void rebuild();
    // Puts k into the hole at i, or higher up, moving the later parents
    // down into the hole as it rises.
    static void siftUp(Key* heap, std::size_t i, Key k);

    // The root sits at index kRootAt of keys_ and node i (an index of
    // keys_) has children 2i and 2i + 1, which share one 32-byte half of a
    // cache line.
    static constexpr std::size_t kRootAt = 1;
    std::vector<Key, ArenaAllocator<Key>> keys_;
    std::vector<Event, ArenaAllocator<Event>> payloads_;
    std::vector<std::uint32_t, ArenaAllocator<std::uint32_t>> freeSlots_;
    std::uint64_t nextOrder_ = 0;  // creation order of the next push
    unsigned slotBits_ = kDefaultSlotBits;
    std::uint64_t slotMask_ = (std::uint64_t(1) << kDefaultSlotBits) - 1;
    std::uint64_t maxPending_ = std::uint64_t(1) << kDefaultSlotBits;         // slots the payloads may take
    std::uint64_t orderLimit_ = std::uint64_t(1) << (64 - kDefaultSlotBits);  // creation orders that fit a key
};

}  // namespace kavrin::detail
