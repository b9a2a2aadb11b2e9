// The pending events of the one model, ordered by due time and, among equal
// times, by creation: the module relies on equal-time events running first
// in, first out.
//
// A binary heap of 16-byte keys (due time, then creation order and the slot
// of the event's payload packed in one word): a pop moves 16 bytes a level
// and compares the two children, which share a cache line, once. The
// payloads stay put in a side array whose slots are reused through a free
// list.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrin/engine/BlockArena.h"
#include "kavrin/engine/Prefetch.h"

struct TreeNode;

namespace kavrin::detail {

// The nodes an event calls are held both ways: the address lets the run
// warm the node before the event is due; the id decides whether the node
// still lives (an address may have been reused for another node).
struct Event {
    double time = 0;
    TreeNode* object = nullptr;
    TreeNode* involved = nullptr;  // null for none
    std::uint64_t objectId = 0;
    std::uint64_t involvedId = 0;  // 0 for none
    void* data = nullptr;
    int code = 0;
};

class EventList {
public:
    static constexpr unsigned kDefaultSlotBits = 26;  // 67 million pending events

    constexpr EventList() = default;
    // A list that holds at most 2^slotBits pending events (2^32 at most) and
    // renumbers its creation orders after 2^(64 - slotBits) pushes;
    // 1 <= slotBits <= 62. Small limits are for tests.
    explicit EventList(unsigned slotBits)
        : slotBits_(slotBits),
          slotMask_((std::uint64_t(1) << slotBits) - 1),
          maxPending_(std::uint64_t(1) << (slotBits < 32 ? slotBits : 32)),
          orderLimit_(std::uint64_t(1) << (64 - slotBits)) {}

    // Adds e after every pending event of the same time. Throws
    // std::length_error, leaving the list as it was, when the list is full.
    void push(const Event& e);
    // The earliest event; the list must not be empty.
    const Event& top() const { return payloads_[slotOf(keys_[kRootAt])]; }
    double topTime() const { return timeOf(keys_[kRootAt]); }
    // Starts fetching the payloads of the root's grandchildren: after the
    // next pop, the event after next is one of them or the root's other
    // child.
    void prefetchGrandchildren() const {
        const std::size_t first = 4 * kRootAt;
        const std::size_t end = keys_.size() < first + 4 ? keys_.size() : first + 4;
        for (std::size_t at = first; at < end; ++at) prefetchLine(&payloads_[slotOf(keys_[at])]);
    }
    // The event after top(), unless a later push comes before it: the
    // earlier of the root's children. Null when the list holds one event.
    const Event* second() const {
        constexpr std::size_t c = 2 * kRootAt;
        const std::size_t n = keys_.size();
        if (c >= n) return nullptr;
        const std::size_t at = c + 1 < n && keys_[c + 1] < keys_[c] ? c + 1 : c;
        return &payloads_[slotOf(keys_[at])];
    }
    // Removes and returns the earliest event; the list must not be empty.
    // Starts fetching the payload of the next event.
    Event pop();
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
    std::uint64_t maxPending_ = std::uint64_t(1) << kDefaultSlotBits;  // slots the payloads may take
    std::uint64_t orderLimit_ = std::uint64_t(1) << (64 - kDefaultSlotBits);  // creation orders that fit a key
};

}  // namespace kavrin::detail
