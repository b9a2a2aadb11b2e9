// The crews' table the command line prints after the merge report: per
// crew its size, the repairs it started, repairer time spent repairing and
// its utilisation (that time over size x the time since the reset, or the
// warm-up).
#pragma once

#include <string>

#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

// Empty when the model has no crew.
std::string crewReport(const RunSummary& summary);

}  // namespace kavrin::cli
