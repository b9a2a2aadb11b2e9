#include "kavrin/engine/EventHeap.h"

#include <algorithm>
#include <stdexcept>

#include "kavrin/engine/Prefetch.h"

namespace kavrin::detail {

void EventHeap::push(const Event& e) {
    const bool fresh = freeSlots_.empty();  // rare once the list has had its largest size
    if (fresh) [[unlikely]] {
        if (payloads_.size() >= maxPending_) throw std::length_error("more pending events than the event list holds");
        if (keys_.empty()) keys_.resize(kRootAt);  // the padding before the root
        // Room for every slot to come back, so that pop never allocates.
        if (freeSlots_.capacity() <= payloads_.size()) freeSlots_.reserve(2 * payloads_.size() + 16);
    }
    if (nextOrder_ >= orderLimit_) [[unlikely]] {
        renumber();
        if (nextOrder_ >= orderLimit_) throw std::length_error("more pending events than the event list orders");
    }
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
    siftUp(keys_.data(), keys_.size() - 1, k);
}

void EventHeap::siftUp(Key* heap, std::size_t i, Key k) {
    while (i > kRootAt) {
        const std::size_t parent = i / 2;
        if (heap[parent] < k) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = k;
}

Event EventHeap::pop() {
    Key* heap = keys_.data();
    const std::uint32_t slot = slotOf(heap[kRootAt]);
    Event result = payloads_[slot];
    freeSlots_.push_back(slot);  // within the room push made
    const Key last = keys_.back();
    keys_.pop_back();
    const std::size_t end = keys_.size();  // the heap is heap[kRootAt .. end - 1]
    if (end == kRootAt) return result;
    // The hole at the root goes down along the earlier child to the
    // bottom, one compare a level; then the former last key, which came
    // from the bottom and is late as a rule, rises from there a step or
    // two at most.
    std::size_t i = kRootAt;
    const std::size_t bothEnd = end / 2;  // below it, i has both children
    while (i < bothEnd) {
        const Key* c = heap + 2 * i;
        const std::size_t right = c[1] < c[0];
        heap[i] = c[right];
        i = 2 * i + right;
    }
    if (2 * i < end) {
        heap[i] = heap[2 * i];
        i = 2 * i;
    }
    siftUp(heap, i, last);
    // The next event's payload, and those of the root's grandchildren: the
    // event after next is one of them or the root's other child, whose
    // payload the next pop fetches.
    prefetchLine(&payloads_[slotOf(heap[kRootAt])]);
    const std::size_t first = 4 * kRootAt;
    const std::size_t stop = end < first + 4 ? end : first + 4;
    for (std::size_t at = first; at < stop; ++at) prefetchLine(&payloads_[slotOf(heap[at])]);
    return result;
}

void EventHeap::clear() {
    keys_.clear();
    payloads_.clear();
    freeSlots_.clear();
    nextOrder_ = 0;
}

// A sorted array satisfies the heap order, so sorting is all the
// rebuilding it needs.
void EventHeap::rebuild() {
    if (keys_.size() > kRootAt) std::sort(keys_.begin() + kRootAt, keys_.end());
}

void EventHeap::renumber() {
    rebuild();
    const std::uint64_t slotMask = (std::uint64_t(1) << slotBits_) - 1;
    std::uint64_t order = 0;
    for (std::size_t i = kRootAt; i < keys_.size(); ++i) {
        const Key k = keys_[i];
        keys_[i] = (k >> 64 << 64) | ((order++ << slotBits_) | (orderOf(k) & slotMask));
    }
    nextOrder_ = order;
}

}  // namespace kavrin::detail
