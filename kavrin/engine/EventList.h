// The pending events of the one model, and the structure that holds them.
//
// Every structure gives the same small interface (EventListStructure
// below), ordered by due time and, among equal times, by creation: the
// module relies on equal-time events running first in, first out. The run
// reads the list only through it, so a different structure takes the place
// of the one in use by changing the alias at the end of this file.
//
// The structures: EventHeap, a binary heap, simple and the reference the
// others are tested against; BucketEventList, whole-time buckets for the
// near future over a heap, the one in use.
#pragma once

#include <concepts>
#include <cstddef>

#include "kavrin/engine/BucketEventList.h"
#include "kavrin/engine/Event.h"
#include "kavrin/engine/EventHeap.h"

namespace kavrin::detail {

// push(e)        adds e after every pending event of the same time; throws
//                std::length_error, leaving the list as it was, when full
// peek()         the earliest event (the list must not be empty)
// peekTime()     its time
// pop()          removes and returns the earliest event (not empty)
// ahead(k)       the k-th event after peek() (peek() itself for 0) unless
//                a push comes first; null when there is none or the
//                structure cannot name it cheaply. Only a hint, for
//                warming memory ahead (EventWarming.h)
// prefetchAhead(k)  starts fetching the list's own entry of ahead(k), where
//                it has one
// removeIf(p)    removes every pending event e with p(e), keeping the order
//                of the others; returns how many went (a cancel)
// size(), empty(), clear()
template <class L>
concept EventListStructure = requires(L list, const L& view, const Event& e, bool (*pred)(const Event&)) {
    list.push(e);
    { view.peek() } -> std::same_as<const Event&>;
    { view.peekTime() } -> std::same_as<double>;
    { list.pop() } -> std::same_as<Event>;
    { view.ahead(std::size_t(1)) } -> std::same_as<const Event*>;
    view.prefetchAhead(std::size_t(1));
    { list.removeIf(pred) } -> std::same_as<std::size_t>;
    { view.size() } -> std::same_as<std::size_t>;
    { view.empty() } -> std::same_as<bool>;
    list.clear();
};

static_assert(EventListStructure<EventHeap>);
static_assert(EventListStructure<BucketEventList>);

using EventList = BucketEventList;

}  // namespace kavrin::detail
