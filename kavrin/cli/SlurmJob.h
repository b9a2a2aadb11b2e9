// "kavrin experiment ... --slurm": the experiment as a Slurm job array of
// slices (each an experiment of its own replications, written as a part)
// and a merge job that runs after all of them and writes the result.
//
// By precision, rounds wait for the ones before them: a driver job runs
// the experiment's rounds, each a job array of slices it submits with
// sbatch --wait and merges, and writes the result as a run here would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavrin/experiment/Experiment.h"
#include "kavrin/experiment/Precision.h"
#include "kavrin/outputs/OutputTable.h"

namespace kavrin::cli {

struct SlurmRequest {
    experiment::ExperimentOptions options;  // the whole experiment, or its first round
    AskedOutputs outputs;                   // where the merged result and what is made of it go
    std::string warmupMeasure;
    int warmupPeriods = 50, warmupWindow = 5;           // of the warm-up plot
    std::string compare;                                // --compare for the merge; empty: none
    std::string sbatchOptions;                          // more sbatch options, split at white space
    std::optional<experiment::PrecisionTarget> target;  // rounds by precision
    int tasks = 4;                                      // slices (of each round)
    bool dryRun = false;                                // print the scripts, submit nothing
    bool warningsAsErrors = false;                      // the merge (or driver) job fails on a warning
    bool losses = false;                                // every slice runs --losses
    std::vector<std::string> scenarioNames, sets;       // --scenario and --set, for every slice
};

// Writes the batch scripts into OUT.slurm/ beside the result and submits
// them with sbatch (found on PATH); prints the job ids and where the
// result will be. Returns the exit status. Throws std::runtime_error when
// sbatch fails or cannot run.
int submitToSlurm(const SlurmRequest& request);

// In the driver job: the folder of its scripts, and how to submit a round.
struct SlurmRounds {
    std::string folder;         // OUT.slurm, holding round.sbatch
    std::string sbatchOptions;  // as in SlurmRequest
    int tasks = 4;
};

// Runs one round: its slices as a job array of round.sbatch, submitted
// with sbatch --wait, their parts read and merged. A replication that
// failed is told on standard error; the parts' warnings reach the
// warnings sink. Throws std::runtime_error when sbatch
// refuses the array or a slice wrote no part.
experiment::ExperimentResult runSlurmRound(const SlurmRounds& rounds, int round,
                                           const experiment::ExperimentOptions& slice);

}  // namespace kavrin::cli
