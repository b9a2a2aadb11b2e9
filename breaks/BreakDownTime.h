// BreakDownTime: one planned interruption of one member by one break.
//
// Records are made one at a time by a break's generateBreakDownTimes and are
// held by pointer in ordered lists (BreakDownTimeList.h); the list that
// holds a record owns it.
// A record starts in its break's breakDownTimes, moves to the assembly's
// per-member list (BreakManager::collectBreakDownTimes) and is deleted once
// written into the member's schedule. Module-internal: not a kit object.
#pragma once

class RecordPool;

struct BreakDownTime {
    double startTime = 0.0;      // model time the member goes down
    double endTime = 0.0;        // model time the member comes back up
    int breakRank = 0;           // 1-based place of the producing break in breakList
    RecordPool* pool = nullptr;  // where the record goes back; null: the general allocator

    BreakDownTime() = default;
    BreakDownTime(double start, double end, int rank) : startTime(start), endTime(end), breakRank(rank) {}
};
