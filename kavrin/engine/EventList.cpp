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
    // Sift down the former last key from the root. Full groups of four
    // children (all but the last) take a fixed tournament without branches.
    std::size_t i = 0;
    for (;;) {
        const std::size_t first = 4 * i + 1;
        std::size_t best;
        Key bestKey;
        if (first + 4 <= n) {
            const Key* c = heap + first;
            const bool b01 = c[1] < c[0], b23 = c[3] < c[2];
            const std::size_t lo = b01 ? 1 : 0, hi = b23 ? 3 : 2;
            const Key kLo = b01 ? c[1] : c[0], kHi = b23 ? c[3] : c[2];
            const bool top = kHi < kLo;
            best = first + (top ? hi : lo);
            bestKey = top ? kHi : kLo;
        } else {
            if (first >= n) break;
            best = first;
            bestKey = heap[first];
            for (std::size_t c = first + 1; c < n; ++c)
                if (heap[c] < bestKey) {
                    best = c;
                    bestKey = heap[c];
                }
        }
        if (last < bestKey) break;
        heap[i] = bestKey;
        i = best;
    }
    heap[i] = last;
    // The next event and the candidates for the one after it: when a later
    // pop makes one of them the root, its payload has arrived.
    const std::size_t warm = n < 5 ? n : 5;
    for (std::size_t c = 0; c < warm; ++c) __builtin_prefetch(&payloads_[slotOf(heap[c])]);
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
