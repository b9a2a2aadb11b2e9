// The owning pointer to a record and the ordered lists that hold them.
//
// A record goes back, when deleted, to the pool it was made from
// (RecordPool.h), or to the general allocator when it came from there.
#pragma once

#include <memory>
#include <vector>

#include "breaks/BreakDownTime.h"
#include "breaks/RecordListAllocator.h"
#include "breaks/RecordPool.h"  // IWYU pragma: export

// Inline: one of these runs for every planned interval.
struct RecordReturn {
    void operator()(BreakDownTime* record) const noexcept {
        if (record && record->pool)
            record->pool->give(record);
        else
            delete record;
    }
};
using BreakDownTimePtr = std::unique_ptr<BreakDownTime, RecordReturn>;

// An owning, ordered list of records. Nothing enforces startTime <= endTime.
using BreakDownTimeList = std::vector<BreakDownTimePtr, RecordListAllocator<BreakDownTimePtr>>;
