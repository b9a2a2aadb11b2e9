// Checks of a model after its run: where the break manager plans what the
// modeller cannot have meant, one warning each (Warnings.h). What the
// module does is kept; these only tell.
//
// Told at once:
// - breaks have members but the run length (totalTime) is not above 0:
//   nothing is planned;
// - the run goes past the run length: no break is planned after it;
// - a percent break's upTimePercent lies outside 0..1 (a percentage given
//   for a fraction).
// Tallied, then judged (Findings.h): the biased answers.
#pragma once

#include <vector>

#include "kavrin/checks/Findings.h"

namespace kavrin::checks {

// runEnd: the model time the run reached (0 when the model did not run).
// Warns what is told at once; returns the tallies of the run.
std::vector<Tally> tallyRun(double runEnd);

// tallyRun, then a warning for each tally that holds its finding.
void checkRun(double runEnd);

}  // namespace kavrin::checks
