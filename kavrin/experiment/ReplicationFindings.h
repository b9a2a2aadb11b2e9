// The biased-answer findings of an experiment: each replication's tallies
// (checks/Findings.h) summed over a scenario's replications, judged as
// one, and each warning naming the replications whose own run showed it. A finding that
// one odd replication shows and the whole does not is not raised.
#pragma once

#include <string>
#include <vector>

#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/Results.h"

namespace kavrin::experiment {

std::vector<checks::Warning> judgeFindings(const ExperimentResult& r);

// The result's own warnings, then those of judgeFindings: what a command
// tells and a results file holds.
std::vector<checks::Warning> allWarnings(const ExperimentResult& r);

// Whether a warning's key is one of a finding the replications tallied,
// which judgeFindings gives again from the outcomes.
bool isFindingKey(const ExperimentResult& r, const std::string& key);

}  // namespace kavrin::experiment
