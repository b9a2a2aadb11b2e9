// The break manager's spent records, kept for the next ones: records come
// and go by the hundred for every member at every reset, and making and
// deleting one through the pool is a pointer swap where the general
// allocator took a good share of the assembly.
//
// A record made here must go back (its deleter says so) before the pool
// is destroyed: the assembly holds every record it makes in lists of its
// own call, and empties each break's list when the break's plan ends,
// also when a trigger failed. The pool never holds more spare records than
// were alive at once, about one member's plan. Under AddressSanitizer
// every record goes to the general allocator, so misuse of a deleted one
// is still found.
#pragma once

#include "breaks/BreakDownTime.h"

class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool();  // frees the spare records

    BreakDownTimePtr make(double startTime, double endTime, int breakRank);
    void give(BreakDownTime* record) noexcept;

private:
    struct Spare {
        Spare* next;
    };
    static_assert(sizeof(Spare) <= sizeof(BreakDownTime) && alignof(Spare) <= alignof(BreakDownTime));
    Spare* spare_ = nullptr;
};
