// Which schedule entry each down and resume of the trace belongs to.
//
// The manager takes a member down at the whole-number start of an entry and
// brings it back at the whole-number end, walking the schedule in order, so
// a Machine's changes are matched to its entries in order: a down to the
// next entry that starts at its time, a resume to the next that ends at it.
// A change that no entry explains (a stop made by the model itself, or one
// that fell inside another stop) belongs to none.
#pragma once

#include <vector>

#include "kavrin/content/Content.h"
#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

struct TraceEntry {
    int breakRank = 0;  // 0: no entry
    int entry = -1;     // 0-based in the member's schedule
};

// One element per change of the trace, in its order.
std::vector<TraceEntry> matchTrace(const content::MachineTraceList& trace, const RunSummary& summary);

}  // namespace kavrin::cli
