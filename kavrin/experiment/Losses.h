// Loss by cause: what each break costs. For every break the experiment
// runs the base scenario with that break switched off, and once with every
// break off; the loss of a break is the paired difference, replication by
// replication, of the scenario without it to the base (without - base: a
// count of parts lost comes out above 0). The intervals of a measure are
// taken at 1 - 0.05 / k for its k losses (Bonferroni), so that they hold
// together with at least 95 %. The interaction is the loss of all less
// the sum of the single losses, paired in the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavrin/experiment/Results.h"

namespace kavrin::experiment {

inline constexpr const char* kAllBreaks = "all breaks";

struct Loss {
    std::size_t measure = 0;
    std::string breakName;  // a break's name, or kAllBreaks
    std::size_t scenario = 0;
    int pairs = 0;
    std::optional<double> mean, halfWidth;
    bool excludesZero() const { return halfWidth && (*mean - *halfWidth > 0 || *mean + *halfWidth < 0); }
};

struct Interaction {
    std::size_t measure = 0;
    std::optional<double> sumOfSingles, all;  // means of the losses
    int pairs = 0;
    std::optional<double> mean, halfWidth;  // of all - the sum, replication by replication
};

struct LossTable {
    std::size_t base = 0;
    int losses = 0;  // k: intervals of a measure
    double confidence = 0.95;
    std::vector<Loss> entries;              // measure by measure, breaks in order, then all
    std::vector<Interaction> interactions;  // one per measure, when there is an all
};

// Throws std::invalid_argument when r has no loss study or its base or a
// scenario is not one of r's.
LossTable lossesOf(const ExperimentResult& r);

// The scenario name of the base without one break, without all.
std::string withoutName(const std::string& breakName);

}  // namespace kavrin::experiment
