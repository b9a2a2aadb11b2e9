// The files a run can write besides the report.
#pragma once

#include <string>
#include <vector>

#include "kavrin/cli/RunSummary.h"
#include "kavrin/content/Content.h"

namespace kavrin::cli {

// member,entry,breakRank,start,end: one line per schedule entry (entry
// 0-based, times as stored).
std::string scheduleCsv(const RunSummary& summary);

// time,member,event: every down and resume of the Machines, in order.
std::string traceCsv(const std::vector<content::StateChange>& trace);

}  // namespace kavrin::cli
