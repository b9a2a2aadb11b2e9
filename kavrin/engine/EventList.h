// The pending events of the one model, ordered by due time and, among equal
// times, by creation: the module relies on equal-time events running first
// in, first out. A binary heap behind a small interface, so that a faster
// structure can replace it without touching its users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrin::detail {

struct Event {
    double time = 0;
    std::uint64_t seq = 0;       // creation order; ties on time go by it
    std::uint64_t object = 0;    // node id of the object to call
    std::uint64_t involved = 0;  // node id, 0 for none
    void* data = nullptr;
    int code = 0;
};

class EventList {
public:
    constexpr EventList() = default;

    // Stamps the event with the next sequence number and adds it.
    void push(Event e);
    // The earliest event; the list must not be empty.
    const Event& top() const { return heap_.front(); }
    // Removes and returns the earliest event; the list must not be empty.
    Event pop();
    std::size_t size() const { return heap_.size(); }
    bool empty() const { return heap_.empty(); }
    void clear() { heap_.clear(); }

private:
    // Ordering invariant: a parent is never later than its children, where
    // "earlier" is (time, seq) compared lexicographically. seq grows with
    // every push and is never reused, so no two events compare equal and
    // equal times leave the heap in push order.
    static bool earlier(const Event& a, const Event& b) {
        return a.time < b.time || (a.time == b.time && a.seq < b.seq);
    }
    std::vector<Event> heap_;
    std::uint64_t nextSeq_ = 0;
};

}  // namespace kavrin::detail
