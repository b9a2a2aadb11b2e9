// The one table of the files the commands write: one row per output, with
// its option, its help text, the commands that offer it, what it is drawn
// from and its writer. The commands declare their options from it (so that
// their --help texts agree), check the names asked for before any work,
// forward them (the Slurm jobs) and write them through it. Adding an
// output is its writer and a row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kavrin/experiment/Results.h"
#include "kavrin/outputs/ExperimentReport.h"
#include "kavrin/outputs/GanttChart.h"
#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

// The commands that write outputs, as a set.
enum OutputCommand : unsigned { runCommand = 1, openCommand = 2, experimentCommand = 4, mergeCommand = 8 };

// What an output is drawn from, as a set: a command makes only what the
// outputs asked for need.
enum OutputNeed : unsigned {
    needsSummary = 1,        // the run's summary (RunSummary.h)
    needsTrace = 2,          // the Machines' trace, kept through the run
    needsStates = 4,         // the Machines' states after the run
    needsModel = 8,          // the model itself; none after a failed run
    needsResult = 16,        // the experiment's result
    needsWarmupSeries = 32,  // its warm-up series, run for this output
};

// What a run's outputs are drawn from.
struct RunProducts {
    const RunSummary* made = nullptr;  // made when an output asked for needs it
    std::string title;                 // the model's name, heading the charts
    double warmupCut = 0;              // the warm-up the run cut off; 0: none
    std::optional<double> until;       // the run length, saved with the model
    GanttWindow gantt;                 // --gantt-from, --gantt-to, --gantt-no-flow

    // The summary; std::logic_error for a writer whose row does not say it
    // needs one.
    const RunSummary& summary() const;
};

// What an experiment's outputs are drawn from.
struct ExperimentProducts {
    const experiment::ExperimentResult* result = nullptr;
    ReportFacts facts;  // warmupSvg empty: no plot to write (the command said why)
    // The chart, made once for the chart and the report.
    const std::string& chart() const;

private:
    mutable std::optional<std::string> chart_;
};

// A writer gives the file's text, or nothing when there is none to write.
using RunWriter = std::optional<std::string> (*)(const RunProducts&);
using ExperimentWriter = std::optional<std::string> (*)(const ExperimentProducts&);

struct OutputRow {
    const char* option;    // "--gantt"
    const char* typeName;  // "FILE.svg"
    const char* help;
    unsigned commands;                            // OutputCommand set
    unsigned needs;                               // OutputNeed set
    RunWriter runWriter = nullptr;                // for run and open
    ExperimentWriter experimentWriter = nullptr;  // for experiment and merge
};

// Every output, in the order they are written (a save last).
std::span<const OutputRow> outputTable();

// The outputs that could not be written, each with its reason, gathered
// while the others are written: one line naming each.
class OutputFailures {
public:
    void add(std::string message) { messages_.push_back(std::move(message)); }
    bool any() const { return !messages_.empty(); }
    // "cannot write a.json: ...; cannot write b.csv: ...".
    std::string line() const;

private:
    std::vector<std::string> messages_;
};

// The outputs asked for on a command line: a path per row, empty when not
// asked for.
struct AskedOutputs {
    std::vector<std::string> paths = std::vector<std::string>(outputTable().size());
    GanttWindow gantt;  // how the Gantt chart is drawn, where one is asked for

    // (option, path) of those asked for, in the table's order.
    std::vector<std::pair<std::string, std::string>> list() const;
    // What those asked for need, together.
    unsigned needs() const;
    // The path asked for the output of that option; empty: none.
    const std::string& of(const std::string& option) const;
};

}  // namespace kavrin::cli
