// One replication run in this process, on a fresh engine: the model
// script under a scenario, a reset, the run to the end with the warm-up
// cut off, and the measures read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/script/Experimenter.h"
#include "kavrin/experiment/Results.h"

namespace kavrin::experiment {

struct Plan {
    std::string model;             // the script's path
    std::optional<double> until;   // --until; else the break manager's total time
    std::optional<double> warmup;  // --warmup; else the model's setwarmuptime
    std::uint64_t seed = 0;        // --seed
};

// The seed of replication r: the same in every scenario (common random
// numbers), different for every r.
std::uint64_t replicationSeed(std::uint64_t seed, int replication);

// What a model declares, read by loading its script once outside every
// scenario; error set when it does not load.
struct Probe {
    Declarations declarations;
    std::string error;
};
Probe probe(const Plan& plan);

Outcome runReplication(const Plan& plan, const Scenario& scenario, int replication);

// Loads the script once more, outside every scenario, fills the measures'
// result sets with the samples and calls the script's global
// onexperimentend() when it defines one. Its output goes to the console.
// Throws with the error of the script.
void finishExperiment(const Plan& plan, const ExperimentResult& result);

}  // namespace kavrin::experiment
