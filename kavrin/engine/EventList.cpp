#include "kavrin/engine/EventList.h"

#include <algorithm>
#include <stdexcept>

namespace kavrin::detail {

void EventList::push(const Event& e) {
    const bool fresh = freeSlots_.empty();
    const std::uint64_t maxPending = std::uint64_t(1) << (slotBits_ < 32 ? slotBits_ : 32);
    if (fresh && payloads_.size() >= maxPending) throw std::length_error("more pending events than the event list holds");
    if (nextOrder_ >> (64 - slotBits_)) {
        renumber();
        if (nextOrder_ >> (64 - slotBits_)) throw std::length_error("more pending events than the event list orders");
    }
    if (keys_.empty()) keys_.resize(kRootAt);  // the padding before the root
    // Room for every slot to come back, so that pop never allocates.
    if (fresh && freeSlots_.capacity() <= payloads_.size()) freeSlots_.reserve(2 * payloads_.size() + 16);
    const std::uint32_t slot = fresh ? static_cast<std::uint32_t>(payloads_.size()) : freeSlots_.back();
    const Key k = Key(timeBits(e.time)) << 64 | (nextOrder_ << slotBits_ | slot);
    keys_.push_back(k);  // a throw here has changed nothing that counts
    if (fresh) {
        try {
            payloads_.push_back(e);
        } catch (...) {
            keys_.pop_back();
            throw;
        }
    } else {
        payloads_[slot] = e;
        freeSlots_.pop_back();
    }
    ++nextOrder_;
    // Sift up: move the hole toward the root while the parent is later.
    Key* heap = keys_.data() + kRootAt;
    std::size_t i = keys_.size() - 1 - kRootAt;
    while (i > 0) {
        std::size_t parent = (i - 1) / 4;
        if (heap[parent] < k) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = k;
}

Event EventList::pop() {
    Key* heap = keys_.data() + kRootAt;
    const std::uint32_t slot = slotOf(heap[0]);
    Event result = payloads_[slot];
    freeSlots_.push_back(slot);  // within the room push made
    const Key last = keys_.back();
    keys_.pop_back();
    const std::size_t n = keys_.size() - kRootAt;
    if (n == 0) return result;
    // Sift down the former last key from the root.
    std::size_t i = 0;
    for (;;) {
        const std::size_t first = 4 * i + 1;
        if (first >= n) break;
        std::size_t best = first;
        Key bestKey = heap[first];
        const std::size_t end = first + 4 <= n ? first + 4 : n;
        for (std::size_t c = first + 1; c < end; ++c) {
            const Key k = heap[c];
            const bool less = k < bestKey;
            best = less ? c : best;
            bestKey = less ? k : bestKey;
        }
        if (last < bestKey) break;
        heap[i] = bestKey;
        i = best;
    }
    heap[i] = last;
    __builtin_prefetch(&payloads_[slotOf(heap[0])]);
    return result;
}

void EventList::clear() {
    keys_.clear();
    payloads_.clear();
    freeSlots_.clear();
    nextOrder_ = 0;
}

void EventList::renumber() {
    // A sorted array satisfies the heap order, so sorting is all the
    // rebuilding it needs.
    if (keys_.size() > kRootAt) std::sort(keys_.begin() + kRootAt, keys_.end());
    const std::uint64_t slotMask = (std::uint64_t(1) << slotBits_) - 1;
    std::uint64_t order = 0;
    for (std::size_t i = kRootAt; i < keys_.size(); ++i) {
        const Key k = keys_[i];
        keys_[i] = (k >> 64 << 64) | ((order++ << slotBits_) | (orderOf(k) & slotMask));
    }
    nextOrder_ = order;
}

}  // namespace kavrin::detail
