// The short report the command line prints after a run: one header line,
// then one aligned line per member of the break manager.
#pragma once

#include <string>

#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

// Empty when the summary has no members. Columns: member, breaks (entries
// of its schedule), stops, time down, time up, availability, parts; a member
// that keeps no statistics shows "-" in those columns. When a member was
// starved or blocked in a line, "starved" and "blocked" follow "time up".
// When a break is marked planned, "in planned time" follows "availability":
// the share of planned production time (all time less the planned stops)
// not down. With crews, "crew wait" follows "time down": the part of it
// spent waiting for a repairer.
std::string memberReport(const RunSummary& summary);

}  // namespace kavrin::cli
