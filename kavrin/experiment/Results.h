// What an experiment produced, and the files and text made of it.
//
// A result covers replications first..last of every scenario. A whole run
// is the slice 1..N, so the file of a whole run and the merge of its slices
// are the same bytes. Files hold nothing of the machine or the time of day.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavrin/checks/Findings.h"
#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/Statistics.h"
#include "kavrin/script/Experimenter.h"

namespace kavrin::experiment {

// Every outcome is kept in memory and in the file: a million replications
// of a scenario is plenty.
inline constexpr int maxReplications = 1000000;

// One replication of one scenario: a value per measure, or why it failed.
struct Outcome {
    bool ok = false;
    std::vector<double> values;
    std::string error;
    double until = 0, warmup = 0;          // the run length and warm-up it ran with
    std::vector<checks::Tally> tallies{};  // the run's findings, judged over all (ReplicationFindings.h)
};

// The run length and warm-up a scenario's replications ran with; none when
// no replication of it completed.
struct RunUsed {
    std::optional<double> until, warmup;
};

// The scenarios --losses added: the base with one break switched off, or
// every break (breakName empty), by break rank in the break manager's list.
struct LossScenario {
    std::string scenario;   // its name in the result
    std::string breakName;  // empty: every break
};
struct LossStudy {
    std::string base;  // the scenario they are paired with
    std::vector<LossScenario> scenarios;
    bool holds(const std::string& scenario) const {
        for (const LossScenario& s : scenarios)
            if (s.scenario == scenario) return true;
        return false;
    }
};

// How a run by precision went: rounds of `round` replications until every
// measure's 95 % half-width met its target, or the cap.
struct PrecisionRun {
    std::optional<double> relative;                          // --precision: half-width / |mean|
    std::vector<std::pair<std::string, double>> halfWidths;  // --half-width MEASURE=H
    int round = 0, cap = 0;
    int minimum = 0;   // replications of the first round
    int rounds = 0;    // run
    bool met = false;  // the targets were met, not the cap reached
};

// Each measure period by period through every replication of one scenario
// (the data of Welch's method), with the run length and warm-up of those
// runs.
struct WarmupSeries {
    std::string scenario;
    double length = 0, warmup = 0;
    int periods = 0;
    int window = 5;  // Welch's half-window: the moving average is over 2 window + 1 periods
    std::vector<std::vector<std::vector<double>>> values;  // [replication - first][period][measure]
};

struct ExperimentResult {
    std::string modelFile;    // the script's file name, without folders
    std::string modelDigest;  // of the script's bytes
    std::uint64_t seed = 0;
    std::optional<double> until;   // the run length asked for, if any
    std::optional<double> warmup;  // the warm-up asked for, if any
    std::vector<RunUsed> used;     // per scenario; empty: not known
    int first = 1, last = 0;       // replications
    std::vector<std::string> scenarios, measures;
    // The unit of each measure ("" none); empty when no measure has one.
    std::vector<std::string> units;
    // outcomes[s][r - first]
    std::vector<std::vector<Outcome>> outcomes;
    std::string compareTo;                  // the base of the paired differences; empty: none
    std::optional<PrecisionRun> precision;  // when replications ran by precision
    // The values each scenario sets, in scenario order; none in files
    // written before results held them.
    std::optional<std::vector<std::vector<Setting>>> scenarioValues;
    std::optional<WarmupSeries> warmupSeries;  // when a warm-up plot was asked for
    std::optional<LossStudy> losses;           // --losses
    // What the replications' checks found, each finding once: the first of
    // its key in replication order, then scenario order, so the same for
    // any number of workers and for slices merged.
    std::vector<checks::Warning> warnings;

    int replications() const { return last - first + 1; }
    bool complete() const;
};

// A file that is no experiment result, or parts that do not join; what()
// is one sentence naming the file.
class ResultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The summary of one scenario's samples of one measure: its replications
// that did not fail.
Summary summaryOf(const ExperimentResult& r, std::size_t scenario, std::size_t measure);

std::string toJson(const ExperimentResult& r);
ExperimentResult fromJson(const std::string& text, const std::string& fileName);

// measure,scenario,mean,sd,ci_low,ci_high,replications,failed,until,warmup,
// seed[,compared_to,difference,...]: until and warmup are what the row's
// scenario ran with, seed the experiment's.; with
// compareTo, then compared_to,difference,difference_low,difference_high,
// difference_confidence,excludes_zero (empty on the base's rows).
std::string toCsv(const ExperimentResult& r);

// A table for the terminal: one row per measure and scenario; with
// compareTo, a second one of the paired differences.
std::string summaryText(const ExperimentResult& r);

// Measure m's name with its unit, "throughput (parts/h)", or the name alone.
std::string measureLabel(const ExperimentResult& r, std::size_t m);

// Joins slices of one experiment into the result of the whole range; parts
// may come in any order. Throws ResultError for parts of other models,
// seeds, run settings, scenarios or measures, and for replications that
// overlap or leave a gap. The scenario values come from the parts that hold
// them; the warm-up series is joined when every part holds one; the
// warnings are those of all parts (a part written before results held
// warnings has none).
ExperimentResult merge(const std::vector<std::pair<std::string, ExperimentResult>>& parts);

// Adds to `to` each warning of `more` whose key it does not hold, in order.
void addWarnings(std::vector<checks::Warning>& to, const std::vector<checks::Warning>& more);

// Digest of a script's bytes (64-bit FNV-1a, hex).
std::string digestOf(const std::string& bytes);

}  // namespace kavrin::experiment
