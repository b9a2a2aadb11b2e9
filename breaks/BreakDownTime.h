// BreakDownTime: one planned interruption of one member by one break.
//
// Records are made one at a time by a break's generateBreakDownTimes and are
// held by pointer in ordered lists; the list that holds a record owns it.
// A record starts in its break's breakDownTimes, moves to the assembly's
// per-member list (BreakManager::collectBreakDownTimes) and is deleted once
// written into the member's schedule. Module-internal: not a kit object.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "breaks/RecordListAllocator.h"

struct BreakDownTime {
    double startTime = 0.0;  // model time the member goes down
    double endTime = 0.0;    // model time the member comes back up
    int breakRank = 0;       // 1-based place of the producing break in breakList

    BreakDownTime() = default;
    BreakDownTime(double start, double end, int rank) : startTime(start), endTime(end), breakRank(rank) {}

    // Records come and go by the hundred for every member at every reset,
    // so spent records are kept for the next ones (see BreakDownTime.cpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    // Returns the kept records to the general allocator; for the module's
    // cleanup. No record may be alive.
    static void releaseSpare() noexcept;
};

// An owning, ordered list of records. Nothing enforces startTime <= endTime.
using BreakDownTimeList = std::vector<std::unique_ptr<BreakDownTime>, RecordListAllocator<std::unique_ptr<BreakDownTime>>>;
