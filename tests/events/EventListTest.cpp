// The event list on its own: every structure against a plain reference
// through pushes, pops and removals interleaved; the heap's pending limit
// and the renumbering of its creation orders, on heaps made with small
// limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavrin/engine/EventList.h"

namespace {

using kavrin::detail::Event;
using kavrin::detail::EventHeap;
using kavrin::detail::EventList;

Event at(double time, int code) {
    Event e;
    e.time = time;
    e.code = code;
    return e;
}

// What a list must give back: the earliest time first, equal times in push
// order.
struct Reference {
    struct Pending {
        double time;
        long pushed;
        int code;
    };
    std::vector<Pending> pending;
    long pushes = 0;
    void push(double time, int code) { pending.push_back({time, pushes++, code}); }
    int pop() {
        auto it = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
            return a.time < b.time || (a.time == b.time && a.pushed < b.pushed);
        });
        int code = it->code;
        pending.erase(it);
        return code;
    }
};

struct OrderCase {
    const char* name;
    unsigned slotBits;  // 60: creation orders renumbered every few pushes
    int rounds;
    std::size_t maxPending;  // a few: shallow; hundreds: several levels and partial sibling groups
};

class EventListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(EventListOrder, InterleavedPushesAndPopsFollowTimeThenCreation) {
    EventHeap list(GetParam().slotBits);
    Reference ref;
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> time(0, 20);  // many ties
    std::uniform_int_distribution<int> burst(0, 3);
    int code = 0;
    for (int round = 0; round < GetParam().rounds; ++round) {
        for (int k = burst(rng); k > 0 && list.size() < GetParam().maxPending; --k) {
            const double t = time(rng);
            list.push(at(t, code));
            ref.push(t, code);
            ++code;
        }
        for (int k = burst(rng); k > 0 && !list.empty(); --k) {
            const int expected = ref.pop();
            const Event* second = list.ahead(1);
            const int secondCode = second ? second->code : -1;
            ASSERT_EQ(list.pop().code, expected) << "round " << round;
            // With no push between, the event named second is the next top.
            ASSERT_EQ(list.empty() ? -1 : list.peek().code, secondCode) << "round " << round;
        }
        ASSERT_EQ(list.size(), ref.pending.size());
    }
    while (!list.empty()) ASSERT_EQ(list.pop().code, ref.pop());
}

INSTANTIATE_TEST_SUITE_P(Limits, EventListOrder,
                         ::testing::Values(OrderCase{"defaults", EventHeap::kDefaultSlotBits, 20000, 12},
                                           OrderCase{"renumbering", 60, 20000, 12},
                                           OrderCase{"deep", EventHeap::kDefaultSlotBits, 40000, 300}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(EventHeap, AFullHeapRefusesThePushAndKeepsWhatItHas) {
    EventHeap list(4);  // 16 pending at most
    for (int code = 0; code < 16; ++code) list.push(at(16 - code, code));
    EXPECT_THROW(list.push(at(0, 99)), std::length_error);
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.pop().code, 15) << "the earliest, not the refused one";
    list.push(at(0, 99));  // a freed place takes a new event
    EXPECT_EQ(list.pop().code, 99);
    for (int code = 14; code >= 0; --code) EXPECT_EQ(list.pop().code, code);
    EXPECT_TRUE(list.empty());
}

// Every structure the engine may use; the first is the engine's.
template <class L>
class EventListStructures : public ::testing::Test {};
using Structures = ::testing::Types<EventList, EventHeap, kavrin::detail::BucketEventList>;
TYPED_TEST_SUITE(EventListStructures, Structures);

TYPED_TEST(EventListStructures, RemovalsKeepTheOrderOfTheRest) {
    TypeParam list;
    Reference ref;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> time(0, 30);
    int code = 0;
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < 5; ++k) {
            const double t = time(rng);
            list.push(at(t, code));
            ref.push(t, code++);
        }
        // A cancel of every event with a code divisible by the round's
        // divisor, as for the events of an object that died.
        const int divisor = 2 + round % 5;
        std::size_t expected = 0;
        for (auto it = ref.pending.begin(); it != ref.pending.end();) {
            if (it->code % divisor == 0) {
                it = ref.pending.erase(it);
                ++expected;
            } else {
                ++it;
            }
        }
        ASSERT_EQ(list.removeIf([&](const Event& e) { return e.code % divisor == 0; }), expected);
        ASSERT_EQ(list.size(), ref.pending.size());
        for (int k = 0; k < 3 && !list.empty(); ++k) ASSERT_EQ(list.pop().code, ref.pop()) << "round " << round;
    }
    EXPECT_EQ(list.removeIf([](const Event&) { return false; }), 0u);
    while (!list.empty()) ASSERT_EQ(list.pop().code, ref.pop());
    list.push(at(1, 1));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
}

TYPED_TEST(EventListStructures, SignedZeroTiesAndInfinitiesKeepTheirOrder) {
    TypeParam list;
    const double inf = std::numeric_limits<double>::infinity();
    list.push(at(inf, 0));
    list.push(at(0.0, 1));
    list.push(at(-0.0, 2));  // equal to 0: after it, by creation
    list.push(at(-1.5, 3));
    list.push(at(-inf, 4));
    list.push(at(2.5, 5));
    std::vector<int> codes;
    while (!list.empty()) {
        codes.push_back(list.peek().code);
        EXPECT_EQ(list.peekTime(), list.peek().time);
        list.pop();
    }
    EXPECT_EQ(codes, (std::vector<int>{4, 3, 1, 2, 5, 0}));
}

}  // namespace
