// The bucketed event list against the binary heap it stands in for: the
// same random operation sequences on both, every pop compared.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kavrin/engine/BucketEventList.h"
#include "kavrin/engine/EventHeap.h"

namespace {

using kavrin::detail::BucketEventList;
using kavrin::detail::Event;
using kavrin::detail::EventHeap;

// How a sequence draws the delay of a push from the time last popped.
enum class Delays {
    Whole,     // whole numbers a short way ahead, many equal: a break walk
    Fraction,  // any real a short way ahead: parts with cycle times
    Wide,      // whole and fractional, up to far beyond the ring
    Extreme,   // delays of zero, huge and infinite, and times before the clock
};

struct Case {
    const char* name;
    Delays delays;
    int operations;
    int pushPercent;  // of the operations that are not a clear
};

double delay(Delays kind, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> pick(0, 99);
    switch (kind) {
    case Delays::Whole: return static_cast<double>(std::uniform_int_distribution<int>(0, 60)(rng));
    case Delays::Fraction: return std::uniform_real_distribution<double>(0, 8)(rng);
    case Delays::Wide: {
        const int p = pick(rng);
        if (p < 40) return static_cast<double>(std::uniform_int_distribution<int>(0, 5000)(rng));
        if (p < 80) return std::uniform_real_distribution<double>(0, 3)(rng);
        return std::uniform_real_distribution<double>(0, 1e6)(rng);
    }
    case Delays::Extreme: {
        const int p = pick(rng);
        if (p < 20) return 0;
        if (p < 25) return std::numeric_limits<double>::infinity();
        if (p < 30) return 1e300;
        if (p < 35) return 4e18;  // past the range the ring counts in units
        if (p < 37) return -std::numeric_limits<double>::infinity();
        if (p < 45) return -std::uniform_real_distribution<double>(0, 50)(rng);  // before the clock
        if (p < 70) return static_cast<double>(std::uniform_int_distribution<int>(0, 3000)(rng));
        return std::uniform_real_distribution<double>(0, 2)(rng);
    }
    }
    return 0;
}

void same(const Event& a, const Event& b, const std::string& where) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.time), std::bit_cast<std::uint64_t>(b.time)) << where;
    ASSERT_EQ(a.code, b.code) << where;
    ASSERT_EQ(a.data, b.data) << where;
    ASSERT_EQ(a.objectId, b.objectId) << where;
}

TEST(BucketEventList, GivesEveryPopAsTheBinaryHeapDoes) {
    const Case cases[] = {
        {"whole", Delays::Whole, 200000, 52},  {"fraction", Delays::Fraction, 100000, 52},
        {"wide", Delays::Wide, 100000, 55},    {"extreme", Delays::Extreme, 100000, 55},
        {"draining", Delays::Wide, 50000, 35},  // often empty, starting afresh
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            std::mt19937_64 rng(seed);
            EventHeap heap;
            BucketEventList buckets;
            double clock = 0;
            std::uint64_t pushed = 0;
            for (int op = 0; op < c.operations; ++op) {
                const std::string where =
                    std::string(c.name) + " seed " + std::to_string(seed) + " op " + std::to_string(op);
                const int p = std::uniform_int_distribution<int>(0, 9999)(rng);
                if (p == 0) {
                    heap.clear();
                    buckets.clear();
                    clock = 0;
                } else if (p % 100 < c.pushPercent || heap.empty()) {
                    Event e;
                    e.time = clock + delay(c.delays, rng);
                    e.code = static_cast<int>(pushed % 1000);
                    e.objectId = ++pushed;
                    heap.push(e);
                    buckets.push(e);
                } else {
                    same(buckets.peek(), heap.peek(), where + " top");
                    const Event a = heap.pop();
                    const Event b = buckets.pop();
                    same(b, a, where);
                    if (std::isfinite(a.time) && a.time > clock) clock = a.time;
                }
                ASSERT_EQ(buckets.size(), heap.size()) << where;
                ASSERT_EQ(buckets.empty(), heap.empty()) << where;
            }
            while (!heap.empty()) {
                const Event a = heap.pop();
                same(buckets.pop(), a, std::string(c.name) + " draining the rest");
            }
            ASSERT_TRUE(buckets.empty());
        }
    }
}

// Equal times leave in push order also when they reach their bucket from
// the far heap and from the ring alike.
TEST(BucketEventList, EqualTimesLeaveInPushOrderFromEveryPart) {
    BucketEventList list;
    auto push = [&](double t, int code) {
        Event e;
        e.time = t;
        e.code = code;
        list.push(e);
    };
    push(0, 0);
    push(5000, 1);  // beyond the ring: the far heap
    push(3000, 2);  // also beyond
    for (int i = 0; i < 3; ++i) push(1, 10 + i);
    EXPECT_EQ(list.pop().code, 0);
    EXPECT_EQ(list.pop().code, 10);  // the clock at 1: 3000 and 5000 still wait beyond the ring
    push(3000, 3);
    push(5000, 4);
    push(1, 13);  // the current time again: after the ones already there
    for (int code : {11, 12, 13, 2, 3, 1, 4}) EXPECT_EQ(list.pop().code, code);
    EXPECT_TRUE(list.empty());
}

// Pushes earlier than the current unit before anything was taken from it
// (as a reset makes them, in any order of time) take the ring back to their
// unit, but never so far that a bucket already filled lies beyond it.
TEST(BucketEventList, EarlierPushesBeforeAnyPopKeepTheOrder) {
    struct Row {
        const char* name;
        std::vector<double> pushes;
    };
    const Row rows[] = {
        {"falling", {900, 700, 400, 100, 0}},
        {"mixed", {37, 12, 12.5, 900, 3, 2000, 1, 1}},
        {"past a filled bucket", {1000, 3000, 500}},  // 3000 lies beyond the ring from 500
        {"far, then near", {5000, 4000, 60, 3100, 20}},
    };
    for (const Row& row : rows) {
        BucketEventList list;
        EventHeap heap;
        int code = 0;
        for (double t : row.pushes) {
            Event e;
            e.time = t;
            e.code = code++;
            list.push(e);
            heap.push(e);
        }
        while (!heap.empty()) same(list.pop(), heap.pop(), row.name);
        EXPECT_TRUE(list.empty()) << row.name;
    }
}

// Cancels in buckets of many chunks, then more pushes into them: what is
// left comes out in order, as from the heap.
TEST(BucketEventList, RemovalsInLongBucketsKeepTheRestInOrder) {
    BucketEventList list;
    EventHeap heap;
    int code = 0;
    auto push = [&](double t) {
        Event e;
        e.time = t;
        e.code = code++;
        e.objectId = static_cast<std::uint64_t>(e.code);
        list.push(e);
        heap.push(e);
    };
    push(0);
    for (int i = 0; i < 1000; ++i) push(i % 2 ? 5 : 7.5);
    for (int i = 0; i < 200; ++i) push(9);
    struct Cancel {
        const char* name;
        bool (*gone)(const Event&);
    };
    const Cancel cancels[] = {
        {"every third", [](const Event& e) { return e.code % 3 == 0; }},
        {"all at 9", [](const Event& e) { return e.time == 9; }},
        {"none", [](const Event&) { return false; }},
        {"the first hundred at 5", [](const Event& e) { return e.time == 5 && e.code < 200; }},
    };
    for (const Cancel& c : cancels) {
        EXPECT_EQ(list.removeIf(c.gone), heap.removeIf(c.gone)) << c.name;
        for (int i = 0; i < 300; ++i) push(i % 3 == 0 ? 9 : 7.5);
        ASSERT_EQ(list.size(), heap.size()) << c.name;
    }
    while (!heap.empty()) same(list.pop(), heap.pop(), "after the cancels");
    EXPECT_TRUE(list.empty());
}

}  // namespace
