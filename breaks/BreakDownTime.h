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

class RecordPool;

struct BreakDownTime {
    double startTime = 0.0;  // model time the member goes down
    double endTime = 0.0;    // model time the member comes back up
    int breakRank = 0;       // 1-based place of the producing break in breakList
    RecordPool* pool = nullptr;  // where the record goes back (RecordPool.h); null: the general allocator

    BreakDownTime() = default;
    BreakDownTime(double start, double end, int rank) : startTime(start), endTime(end), breakRank(rank) {}
};

// Deleting a record: back to the pool it was made from, or to the general
// allocator when it came from there.
struct RecordReturn {
    inline void operator()(BreakDownTime* record) const noexcept;  // defined in RecordPool.h
};
using BreakDownTimePtr = std::unique_ptr<BreakDownTime, RecordReturn>;

// An owning, ordered list of records. Nothing enforces startTime <= endTime.
using BreakDownTimeList = std::vector<BreakDownTimePtr, RecordListAllocator<BreakDownTimePtr>>;

// The deleter is inline and needs the pool's definition.
#include "breaks/RecordPool.h"  // IWYU pragma: export
