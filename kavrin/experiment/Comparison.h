// Paired differences of every scenario to a base scenario, measure by
// measure. Replication r of every scenario runs on the same random numbers,
// so x[s][r] - x[base][r] leaves out most of the noise the two scenarios
// share; the interval is Student's t on those differences.
//
// The scenarios --losses added are left out (Losses.h pairs them). With k
// > 1 scenarios compared to the base, each interval is taken at
// confidence 1 - 0.05 / k (Bonferroni), so that the k intervals of a
// measure hold together with at least 95 %.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavrin/experiment/Results.h"

namespace kavrin::experiment {

struct Difference {
    std::size_t measure = 0, scenario = 0;      // indices into the result's lists
    int pairs = 0;                              // replications both ran to the end
    std::optional<double> mean, sd, halfWidth;  // as Summary, of the differences
    // The interval lies wholly above or below 0.
    bool excludesZero() const { return halfWidth && (*mean - *halfWidth > 0 || *mean + *halfWidth < 0); }
};

struct Comparison {
    std::size_t base = 0;                 // the base scenario's index
    int comparisons = 0;                  // scenarios compared to it: k
    double confidence = 0.95;             // of each interval: 1 - 0.05 / k
    std::vector<Difference> differences;  // measure by measure, scenarios in order, the base left out
};

// Throws std::invalid_argument when base is no scenario of r.
Comparison compare(const ExperimentResult& r, const std::string& base);

}  // namespace kavrin::experiment
