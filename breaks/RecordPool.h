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

#include <new>

#include "breaks/BreakDownTime.h"

class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool();  // frees the spare records

    // A record that goes back here when its owner deletes it
    // (BreakDownTimeList.h). Inline: two of these run for every planned
    // interval.
    BreakDownTime* make(double startTime, double endTime, int breakRank) {
        void* place;
        if (kRecycle && spare_) {
            place = spare_;
            spare_ = spare_->next;
        } else {
            place = ::operator new(sizeof(BreakDownTime));
        }
        auto* record = new (place) BreakDownTime(startTime, endTime, breakRank);
        record->pool = this;
        return record;
    }
    void give(BreakDownTime* record) noexcept {
        if (!record) return;
        record->~BreakDownTime();
        if (kRecycle)
            spare_ = new (record) Spare{spare_};
        else
            ::operator delete(record);
    }

private:
    static constexpr bool kRecycle = !OSTRELLE_ADDRESS_SANITIZER;
    struct Spare {
        Spare* next;
    };
    static_assert(sizeof(Spare) <= sizeof(BreakDownTime) && alignof(Spare) <= alignof(BreakDownTime));
    Spare* spare_ = nullptr;
};
