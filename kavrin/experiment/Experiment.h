// "kavrin experiment": every scenario of a model times a range of
// replications, each in a worker process, gathered into one result.
#pragma once

#include <functional>
#include <string>

#include "kavrin/experiment/Replication.h"
#include "kavrin/experiment/Results.h"

namespace kavrin::experiment {

struct ExperimentOptions {
    Plan plan;
    int first = 1, last = 10;  // replications
    int jobs = 1;              // worker processes
    bool progress = false;     // a progress bar on standard error
};

// Loads the model once in a worker to learn what it declares; throws
// std::runtime_error with the model's error.
Declarations declarationsOf(const Plan& plan);

// Runs every replication of every scenario. A failed replication is kept
// in the result with its error, and reported through failed(line) as it
// happens. Throws Interrupted (see WorkerPool.h) on a stop signal.
ExperimentResult runExperiment(const ExperimentOptions& options, const Declarations& declarations,
                               const std::function<void(const std::string&)>& failed);

}  // namespace kavrin::experiment
