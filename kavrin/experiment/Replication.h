// One replication run in this process, on a fresh engine: the model
// script under a scenario, a reset, the run to the end with the warm-up
// cut off, and the measures read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/experiment/Results.h"
#include "kavrin/experiment/WorkerPool.h"
#include "kavrin/script/Experimenter.h"

namespace kavrin::experiment {

struct Plan {
    std::string model;             // the script's path, as given
    std::string source;            // its text, read once: what every load runs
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
    double length = 0, warmup = 0;    // of a run, as replications run it
    std::vector<std::string> breaks;  // the break manager's, in rank order
    std::string error;
};
Probe probe(const Plan& plan);

// What the run's checks find goes to the warnings sink (checks/Warnings.h),
// emptied first. The engine is taken back to the state of a process that
// has run nothing: script state, model, library, engine and memory budget
// flag; the modules stay loaded when libraries are kept (Loader.h).
Outcome runReplication(const Plan& plan, const Scenario& scenario, int replication);

// What a worker that ran replications (runReplication, runPeriods, probe)
// does next: goes on while the engine started over cleanly and it holds
// less than half its memory budget; a replication that passed the budget
// stands only from a fresh worker, as what earlier ones left counted
// against it.
WorkerFate workerFate();

// The two halves of runReplication, for a run of one replication on its
// own on an engine that stands (modules loaded, script state installed).
// loadReplication seeds the streams, loads the script under the scenario,
// checks that it declares it, and reads the run length and the warm-up
// (the plan's, else the model's); it throws with what keeps the
// replication from running. runLoaded seeds the streams again (the
// experiment's seed holds whatever the script set) and runs the model
// with resetAndRun, its statistics brought up to date at the end.
struct LoadedReplication {
    std::uint64_t seed = 0;
    double length = 0;
    double warmup = 0;
    std::vector<std::string> measures;
};
LoadedReplication loadReplication(const Plan& plan, const Scenario& scenario, int replication);
void runLoaded(const LoadedReplication& loaded);

// Switches off the breaks of those ranks in the break manager's list, so
// that they plan nothing: a frequency break's frequency 0, a percent
// break's up share 1, a mean-time break's first failure after the run.
// Throws std::runtime_error for a rank that names no break, or a break of
// another kind.
void switchOffBreaks(const std::vector<int>& ranks, double length);

// Resets the model and runs it to length; with a warm-up above 0 it runs
// to the warm-up first, and the statistics of the host's objects count
// again from there. Throws std::runtime_error, before anything runs, when
// the warm-up is not shorter than the run.
void resetAndRun(double length, double warmup);
// Throws std::runtime_error when the warm-up is not shorter than the run.
void checkWarmup(double length, double warmup);

// The measures period by period, for a warm-up study: the run split into
// `periods` equal periods, no warm-up cut; at the start of each period the
// statistics restart and the experimenter's warm-up moves to it, so that a
// measure read at the period's end is the measure of that period alone (a
// rate divided by getRunTime() by the period's length). values[p][m].
struct PeriodOutcome {
    bool ok = false;
    std::vector<std::vector<double>> values;
    std::string error;
};
PeriodOutcome runPeriods(const Plan& plan, const Scenario& scenario, int replication, int periods);

// Loads the script once more, outside every scenario, fills the measures'
// result sets with the samples and calls the script's global
// onexperimentend() when it defines one. Its output goes to the console.
// Throws with the error of the script.
void finishExperiment(const Plan& plan, const ExperimentResult& result);

}  // namespace kavrin::experiment
