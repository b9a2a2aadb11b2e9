// "kavrin experiment": every scenario of a model times a range of
// replications, each in a worker process, gathered into one result.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kavrin/experiment/Replication.h"
#include "kavrin/experiment/Results.h"
#include "kavrin/experiment/Truncation.h"

namespace kavrin::experiment {

struct ExperimentOptions {
    Plan plan;
    int first = 1, last = 10;  // replications
    int jobs = 1;              // worker processes
    bool progress = false;     // a progress bar on standard error
    // --memory-limit: split among the workers; none: the default budget
    // (MemoryBudget.h) split so.
    std::optional<std::size_t> memoryLimit;
    double replicationTimeout = 0;  // --replication-timeout, wall seconds; 0: none
    // --losses: the breaks by rank - 1, each run switched off in the base
    // scenario, then all of them when more than one.
    std::optional<std::vector<std::string>> lossBreaks;
    std::string lossBase;
};

// The run length and warm-up a replication runs with.
struct RunSettings {
    double length = 0, warmup = 0;
};

// Loads the model once in a worker to learn what it declares, and how long
// its runs are when settings is given; throws std::runtime_error with the
// model's error.
// breaks, when given, gets the names of the model's breaks in rank order.
Declarations declarationsOf(const ExperimentOptions& options, RunSettings* settings = nullptr,
                            std::vector<std::string>* breaks = nullptr);

// Runs every replication of every scenario. A failed replication is kept
// in the result with its error, and reported through failed(line) as it
// happens. The replications' warnings are the result's (the first of each
// finding, in replication order) and reach the warnings sink
// (checks/Warnings.h) in that order. Throws Interrupted (see WorkerPool.h)
// on a stop signal.
ExperimentResult runExperiment(const ExperimentOptions& options, const Declarations& declarations,
                               const std::function<void(const std::string&)>& failed);

// Every measure period by period through replications first..last of one
// scenario (runPeriods): the data of Welch's method, to be smoothed over
// 2 window + 1 periods. Throws std::runtime_error when a replication fails.
WarmupSeries runWarmupSeries(const ExperimentOptions& options, const Declarations& declarations, std::size_t scenario,
                             const RunSettings& run, int periods, int window);

// A series averaged over its replications, with MSER-5's cut of each
// measure's period means (none where the series is too short).
struct WarmupStudy {
    std::string scenario;
    std::vector<std::string> measures;
    RunSettings run;
    int periods = 0, replications = 0, window = 5;
    std::vector<std::vector<double>> means;            // [measure][period]
    std::vector<std::optional<Truncation>> suggested;  // [measure]
    double periodLength() const { return periods > 0 ? run.length / periods : 0; }
};
WarmupStudy warmupStudyOf(const WarmupSeries& series, const std::vector<std::string>& measures);

}  // namespace kavrin::experiment
