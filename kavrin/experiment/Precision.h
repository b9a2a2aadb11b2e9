// Replications by precision: rounds of a fixed number of replications of
// every scenario until each measure's 95 % interval is as tight as asked,
// or a cap. Whether another round runs depends on the samples alone, so
// the result is the same for any number of workers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavrin/experiment/Experiment.h"

namespace kavrin::experiment {

// A relative error of gamma is met when the half-width is at most
// gamma / (1 + gamma) of |mean|: then the true mean lies within gamma of
// the estimate's own magnitude, not only of the estimate.
struct PrecisionTarget {
    std::optional<double> relative;                          // the relative error asked of every measure
    std::vector<std::pair<std::string, double>> halfWidths;  // of named measures; these take precedence
    int cap = 1000;                                          // replications of each scenario at most
    // The first round has at least this many (the cap permitting): an
    // interval of two or three replications meets a target by chance far
    // more often than it covers.
    int minimum = 10;
};

// The half-width / |mean| asked for a relative error of gamma.
inline double correctedRelative(double gamma) { return gamma / (1.0 + gamma); }

// The first measure and scenario of r whose interval misses the target, as
// "'parts' in 'Slow' has half-width 1.2 where 0.5 is asked"; none when
// every one meets it.
std::optional<std::string> missedTarget(const ExperimentResult& r, const PrecisionTarget& target);

// One round: the result of replications round.first..round.last.
using RoundRunner = std::function<ExperimentResult(const ExperimentOptions& round)>;

// Runs a first round of max(options.last - options.first + 1, minimum)
// replications, then rounds of options.last - options.first + 1, until the target is met, the cap is reached or a
// replication fails; result.precision tells how it went. The first form
// runs each round here with runExperiment.
ExperimentResult runByPrecision(const ExperimentOptions& options, const Declarations& declarations,
                                const PrecisionTarget& target, const std::function<void(const std::string&)>& failed);
ExperimentResult runByPrecision(const ExperimentOptions& options, const PrecisionTarget& target,
                                const RoundRunner& runRound);

}  // namespace kavrin::experiment
