// The files a run can write besides the report.
#pragma once

#include <string>
#include <vector>

#include "kavrin/content/Content.h"
#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

// member,entry,breakRank,break,start,end: one line per schedule entry
// (entry 0-based, times as stored, to the last digit, break by name).
std::string scheduleCsv(const RunSummary& summary);

// time,member,event,break,entry: every down and resume of the Machines, in
// order, with the schedule entry it carries out (empty when none does).
std::string traceCsv(const content::MachineTraceList& trace, const RunSummary& summary);

}  // namespace kavrin::cli
