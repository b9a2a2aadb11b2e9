#include "kavrin/engine/EventList.h"

#include <utility>

namespace kavrin::detail {

void EventList::push(Event e) {
    e.seq = nextSeq_++;
    heap_.push_back(e);
    std::size_t i = heap_.size() - 1;
    // Sift up: move the hole toward the root while the parent is later.
    while (i > 0) {
        std::size_t parent = (i - 1) / 2;
        if (!earlier(e, heap_[parent])) break;
        heap_[i] = heap_[parent];
        i = parent;
    }
    heap_[i] = e;
}

Event EventList::pop() {
    Event result = heap_.front();
    Event last = heap_.back();
    heap_.pop_back();
    std::size_t n = heap_.size();
    if (n == 0) return result;
    // Sift down the former last event from the root.
    std::size_t i = 0;
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && earlier(heap_[child + 1], heap_[child])) ++child;
        if (!earlier(heap_[child], last)) break;
        heap_[i] = heap_[child];
        i = child;
    }
    heap_[i] = last;
    return result;
}

}  // namespace kavrin::detail
