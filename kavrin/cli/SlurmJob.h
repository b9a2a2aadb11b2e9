// "kavrin experiment ... --slurm": the experiment as a Slurm job array of
// slices (each an experiment of its own replications, written as a part)
// and a merge job that runs after all of them and writes the result.
#pragma once

#include <string>

#include "kavrin/experiment/Experiment.h"

namespace kavrin::cli {

struct SlurmRequest {
    experiment::ExperimentOptions options;  // the whole experiment
    std::string out, csv;                   // where the merged result goes
    std::string replicationsGiven;
    std::string compare;        // --compare for the merge; empty: none
    std::string sbatchOptions;  // more sbatch options, split at white space
    int tasks = 4;              // slices
    bool dryRun = false;        // print the scripts, submit nothing
};

// Writes the batch scripts into OUT.slurm/ beside the result and submits
// them with sbatch (found on PATH); prints the job ids and where the
// result will be. Returns the exit status. Throws std::runtime_error when
// sbatch fails or cannot run.
int submitToSlurm(const SlurmRequest& request);

}  // namespace kavrin::cli
