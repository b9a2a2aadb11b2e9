/*
 * Runs an experiment, or joins the result files of its slices, from the options of two
 * subcommands. The constructor binds each option to a field of ExperimentLine; after the parse,
 * run() picks the command and turns every exception into a message and an exit status. Both
 * commands check options, names and outputs before the long work, as far as they can, and then end
 * in finish, which writes the outputs and the summary. An experiment may instead be handed to
 * Slurm, whose driver job comes back here with --slurm-rounds.
 */
#include "kavrin/cli/ExperimentCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "kavrin/checks/Warnings.h"
#include "kavrin/cli/CloseNames.h"
#include "kavrin/cli/CommandLine.h"
#include "kavrin/cli/MemoryLimitOption.h"
#include "kavrin/cli/OutputNames.h"
#include "kavrin/cli/OutputOptions.h"
#include "kavrin/cli/SlurmJob.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/experiment/Experiment.h"
#include "kavrin/experiment/Precision.h"
#include "kavrin/experiment/ReplicationFindings.h"
#include "kavrin/experiment/WorkerPool.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/files/StopSignals.h"
#include "kavrin/memory/MemoryBudget.h"
#include "kavrin/outputs/ExperimentChart.h"
#include "kavrin/outputs/ExperimentReport.h"
#include "kavrin/outputs/WarmupPlot.h"
#include "kavrin/script/Script.h"

namespace kavrin::cli {

namespace ex = kavrin::experiment;

namespace {

// For a command line that was right but whose work failed: replications that failed, an output
// that couldn't be written, or warnings when they count as errors.
constexpr int exitFailure = 1;
// Given only for a UsageError, so a script can tell a wrong command line from a failed experiment.
constexpr int exitUsage = 2;

// A wrong command line; what() is the message.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<long long> parseCount(const std::string& text, long long max) {
    // A number of at most 18 digits fits a long long, so stoll can't overflow below. The digit
    // test also refuses signs, spaces and decimals.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long v = std::stoll(text);
    if (v < 1 || v > max) return std::nullopt;
    return v;
}

using ex::maxReplications;

// "N" (1..N) or "A-B".
std::pair<int, int> parseReplications(const std::string& text) {
    // Split at the first dash, so each malformed form fails in parseCount: "-5" has an empty first
    // part, "5-" an empty second, and "1-2-3" leaves "2-3", which isn't all digits.
    const std::size_t dash = text.find('-');
    const auto a = parseCount(dash == std::string::npos ? text : text.substr(0, dash), maxReplications);
    const auto b = dash == std::string::npos ? a : parseCount(text.substr(dash + 1), maxReplications);
    if (!a || !b || *b < *a)
        throw UsageError("--replications needs a count N or a range A-B of replication numbers from 1 to " +
                         std::to_string(maxReplications) + ", not '" + text + "'");
    // "20" means replications 1 to 20, while "11-20" below gives just those ten.
    if (dash == std::string::npos) return {1, static_cast<int>(*a)};
    return {static_cast<int>(*a), static_cast<int>(*b)};
}

std::string readFile(const std::string& path, const char* what) {
    std::error_code ec;
    // Each cause gets its own message before the file is opened, since a stream alone can't say
    // why it failed; a folder may even open and read as empty.
    if (!std::filesystem::exists(path, ec))
        throw std::runtime_error(std::string(what) + " " + path + " does not exist");
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error(std::string(what) + " " + path + " is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + std::string(what) + " " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A finite number above 0, or nothing.
std::optional<double> parsePositive(const std::string& text) {
    if (text.empty() || text.size() > 40) return std::nullopt;
    std::size_t used = 0;
    double v = 0;
    try {
        // stod throws both for text that is no number and for one out of range, such as "1e999";
        // either way the caller just gets nothing.
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // used tells where the number ended, so "5s" is refused. Writing !(v > 0) refuses zero and
    // negatives alike.
    if (used != text.size() || !std::isfinite(v) || !(v > 0)) return std::nullopt;
    return v;
}

// Keeps quoted user text within 60 bytes: 57 of its own and three dots.
std::string bounded(const std::string& s) { return s.size() <= 60 ? s : s.substr(0, 57) + "..."; }

// The help of the options experiment and merge share besides the outputs.
constexpr const char* kMemoryLimitHelp =
    "Memory of all the workers together, each held to its share; merge: of the parts as they are read (e.g. 2G; "
    "default half the machine's memory)";
constexpr const char* kCompareHelp =
    "Add each other scenario's paired difference to BASE, measure by measure, with its interval";
constexpr const char* kStrictHelp = "Exit with status 1 when a replication gave a warning";

// --memory-limit, split among --jobs here (a Slurm job splits it among its
// own), and --replication-timeout.
void readWorkerLimits(const std::string& memory, const std::string& timeout, bool slurm,
                      ex::ExperimentOptions& options) {
    if (!memory.empty()) {
        // Needs options.jobs to be set already, because the share of each worker is worked out
        // from it below; readPlan does that first.
        options.memoryLimit = parseSize(memory);
        if (!options.memoryLimit)
            throw UsageError("--memory-limit needs a size above 0 such as 512M or 4G, not '" + bounded(memory) + "'");
        // As for a run: the host takes most of this before a model adds anything.
        constexpr std::size_t least = std::size_t{16} << 20;
        // 256 MiB among 32 jobs gives 8 MiB each and is refused, while 512 MiB gives exactly 16
        // and passes. For Slurm the whole limit is compared, as the split happens in its jobs.
        if (*options.memoryLimit / static_cast<std::size_t>(slurm ? 1 : options.jobs) < least)
            throw UsageError(
                "--memory-limit " + bounded(memory) + " split among " + std::to_string(options.jobs) +
                " workers gives each less than the 16M a worker needs; give a larger limit or fewer --jobs");
    }
    if (!timeout.empty()) {
        const std::optional<double> seconds = parsePositive(timeout);
        if (!seconds)
            throw UsageError("--replication-timeout needs a number of seconds above 0, not '" + bounded(timeout) + "'");
        // Without the option the field keeps its default; nothing here sets it.
        options.replicationTimeout = *seconds;
    }
}

}  // namespace

namespace {
// The two commands' options, as the command line gave them.
struct ExperimentLine {
    CLI::App* experiment = nullptr;
    CLI::App* merge = nullptr;
    // Fields hold the raw text, and an empty string means the option wasn't given. Checking waits
    // until after the parse, so the functions that read them can name the option and the bad value
    // in one message.
    std::string model, replications = "10", until, warmup, seed = "1", jobs, compare;
    std::string precision, maxReplications, minReplications, warmupMeasure, warmupPeriods, warmupWindow;
    AskedOutputs outputs;
    std::vector<std::string> halfWidths;
    // The flags and names that both commands offer have a second field for merge, because each
    // subcommand binds its options to a field of its own.
    bool slurm = false, slurmDryRun = false, warningsAsErrors = false, mergeWarningsAsErrors = false;
    bool noReport = false, mergeNoReport = false, losses = false;
    std::vector<std::string> scenarioNames, sets;  // --scenario, --set
    std::string slurmTasks, slurmOptions, slurmRounds;
    std::string memoryLimit, replicationTimeout;
    std::vector<std::string> parts;
    std::string mergeCompare, mergeWarmupMeasure, mergeMemoryLimit;
    AskedOutputs mergeOutputs;
};
}  // namespace

// Deriving from ExperimentLine lets the free functions here take the plain struct, while the
// header needs only the name Options.
struct ExperimentCommands::Options : ExperimentLine {};

namespace {

// experiment's options of the plan: the model, replications, run length,
// warm-up, seed, workers and their limits.
void addPlanOptions(CLI::App* e, ExperimentLine& o) {
    e->add_option("model", o.model, "The model script (Lua)")->required()->type_name("FILE.lua");
    e->add_option("--replications", o.replications, "Replications per scenario: N (1 to N) or a slice A-B (default 10)")
        ->type_name("N|A-B");
    e->add_option("--until", o.until, "Run length of each replication (default: the break manager's total time)")
        ->type_name("T");
    e->add_option("--warmup", o.warmup, "Warm-up time cut off each replication (default: the model's setwarmuptime)")
        ->type_name("W");
    e->add_option("--seed", o.seed,
                  "Experiment seed; replication r uses the same stream seed in every scenario (default 1)")
        ->type_name("S");
    // The default isn't a text in the struct: readPlan asks for the number of cores when this
    // stays empty.
    e->add_option("--jobs", o.jobs, "Worker processes (default: the number of cores)")->type_name("J");
    e->add_option("--memory-limit", o.memoryLimit, kMemoryLimitHelp)->type_name("SIZE");
    e->add_option("--replication-timeout", o.replicationTimeout,
                  "Fail a replication that runs longer than S seconds; its worker is stopped")
        ->type_name("S");
}

// Replications by precision.
void addPrecisionOptions(CLI::App* e, ExperimentLine& o) {
    e->add_option("--precision", o.precision,
                  "Run rounds of --replications N until every interval's half-width is at most P times its mean")
        ->type_name("P");
    // expected(1) makes each --half-width take one value. Without it CLI11 lets a vector option go
    // on taking the words that follow, which could swallow the model's name. TakeAll keeps the
    // values of every repeat.
    e->add_option("--half-width", o.halfWidths,
                  "Run rounds until the interval of MEASURE has at most half-width H (may be repeated)")
        ->type_name("MEASURE=H")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    e->add_option("--max-replications", o.maxReplications,
                  "With --precision or --half-width: replications of each scenario at most (default 1000)")
        ->type_name("N");
    e->add_option("--min-replications", o.minReplications,
                  "With --precision or --half-width: replications of each scenario in the first round at least "
                  "(default 10)")
        ->type_name("N");
}

void addSlurmOptions(CLI::App* e, ExperimentLine& o) {
    e->add_flag("--slurm", o.slurm,
                "Submit the experiment to Slurm as a job array of slices and a merge job (by precision: a driver job "
                "that submits each round)");
    e->add_option("--slurm-tasks", o.slurmTasks, "Slices of the job array (default 4)")->type_name("K");
    e->add_option("--slurm-options", o.slurmOptions, "More sbatch options for every job, e.g. \"--partition=short\"")
        ->type_name("\"...\"");
    e->add_flag("--slurm-dry-run", o.slurmDryRun, "Print the batch scripts --slurm would submit, and submit nothing");
    // Kept apart from --slurm because it marks the driver side: the process that has it waits for
    // rounds and submits no driver of its own. readSlurmTasks refuses the two together.
    e->add_option("--slurm-rounds", o.slurmRounds,
                  "What the driver job of --slurm --precision runs: each round a job array of FOLDER/round.sbatch")
        ->type_name("FOLDER");
}

constexpr const char* kExperimentExamples =
    "Examples:\n"
    "  kavrin experiment examples/experiment.lua --replications 20 --out pm.json --csv pm.csv\n"
    "      20 replications of each scenario, in as many workers as there are cores\n"
    "  kavrin experiment examples/experiment.lua --replications 1-50 --out part1.json\n"
    "      one slice; kavrin merge joins slices into the whole run's file\n"
    "  kavrin experiment examples/experiment.lua --replications 10 --precision 0.01\n"
    "      rounds of 10 replications until every mean is known to 1%\n"
    "  kavrin experiment examples/experiment.lua --replications 20 --compare Today \\\n"
    "      --chart pm.svg --warmup-plot warmup.svg --report pm.html\n"
    "      how far each other scenario differs from Today, on the same random numbers\n"
    "  kavrin experiment examples/experiment.lua --replications 400 --out pm.json \\\n"
    "      --slurm --slurm-tasks 8 --slurm-options \"--cpus-per-task=4\"\n"
    "      8 Slurm array tasks and a merge job that writes pm.json\n"
    "  kavrin experiment examples/experiment.lua --replications 40 --precision 0.01 --out pm.json \\\n"
    "      --slurm --slurm-tasks 8 --report pm.html\n"
    "      a Slurm driver job that submits rounds of 40 as 8 array tasks until 1% is reached\n";

void addMergeCommand(CLI::App& app, ExperimentLine& o) {
    o.merge = app.add_subcommand("merge", "Join experiment slices into the result of the whole run");
    o.merge->add_option("parts", o.parts, "Result files of slices (--replications A-B --out ...)")
        ->required()
        ->type_name("PART.json ...");
    // Registers --out among others, so it must come before get_option("--out") below, which throws
    // for an option not added yet.
    addOutputOptions(*o.merge, mergeCommand, o.mergeOutputs);
    o.merge->add_flag("--no-report", o.mergeNoReport,
                      "Print no summary table (an output to standard output prints none either)");
    // An experiment may end in the summary alone, but a merge is asked for the sake of its file,
    // so here --out is required.
    o.merge->get_option("--out")->required();
    o.merge->add_option("--compare", o.mergeCompare, kCompareHelp)->type_name("BASE");
    o.merge->add_option("--memory-limit", o.mergeMemoryLimit, kMemoryLimitHelp)->type_name("SIZE");
    o.merge->add_option("--warmup-measure", o.mergeWarmupMeasure, "With --warmup-plot: only this measure")
        ->type_name("NAME");
    o.merge->add_flag("--warnings-as-errors", o.mergeWarningsAsErrors, kStrictHelp);
    o.merge->footer(
        "Examples:\n"
        "  kavrin merge part1.json part2.json --out pm.json --csv pm.csv\n"
        "      joins two slices into the file the whole run gives\n");
}

}  // namespace

// CLI11 keeps references to the fields it is given and fills them at parse time. Holding them
// behind options_ gives them an address that lasts as long as this object, which must therefore
// outlive the parse.
ExperimentCommands::ExperimentCommands(CLI::App& app) : options_(std::make_unique<Options>()) {
    Options& o = *options_;
    o.experiment = app.add_subcommand(
        "experiment", "Run every scenario of a model for a number of replications and summarize its measures");
    CLI::App* e = o.experiment;
    addPlanOptions(e, o);
    addOutputOptions(*e, experimentCommand, o.outputs);
    e->add_flag("--no-report", o.noReport, "Print no summary table (an output to standard output prints none either)");
    e->add_option("--compare", o.compare, kCompareHelp)->type_name("BASE");
    addPrecisionOptions(e, o);
    e->add_option("--warmup-measure", o.warmupMeasure, "With --warmup-plot: only this measure")->type_name("NAME");
    e->add_option("--warmup-periods", o.warmupPeriods, "With --warmup-plot: periods the run is split into (default 50)")
        ->type_name("N");
    e->add_option("--warmup-window", o.warmupWindow,
                  "With --warmup-plot: the moving average is over 2 W + 1 periods (default 5)")
        ->type_name("W");
    // Limited to one value per use for the same reason as --half-width; --set below follows suit.
    e->add_option("--scenario", o.scenarioNames, "Run only this scenario of the model (may be repeated)")
        ->type_name("NAME")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    e->add_option("--set", o.sets, "Set the scenario value NAME to VALUE in every scenario run (may be repeated)")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    e->add_flag("--losses", o.losses,
                "Add, for every break, the base scenario (--compare, else the first) with that break switched off, "
                "and one with every break off; report each break's loss with its interval");
    e->add_flag("--warnings-as-errors", o.warningsAsErrors, kStrictHelp);
    addSlurmOptions(e, o);
    e->footer(kExperimentExamples);
    addMergeCommand(app, o);
}

// Defined here, where Options is a complete type, as the unique_ptr needs that to delete it.
ExperimentCommands::~ExperimentCommands() = default;

// To be asked before run(), which takes anything but a parsed merge to be an experiment.
bool ExperimentCommands::chosen() const { return options_->experiment->parsed() || options_->merge->parsed(); }

namespace {

// Refuses outputs that end at an input (the model, a part) or at each
// other, or that cannot be written (a folder, a missing folder): before
// the work, not after it.
void checkOutputs(const std::vector<std::string>& inputs, const AskedOutputs& outputs, bool parts = false) {
    // Each input is compared with the full list of outputs, so a clash among the outputs
    // themselves also shows up, as soon as there is one input.
    for (const std::string& in : inputs)
        if (auto conflict = outputNameConflict(in, outputs.list())) {
            std::string message = *conflict;
            // The conflict message speaks of a model file, which is wrong for a merge, so the end
            // of it is replaced. This depends on the exact words " is the model file" in the
            // message: change them there and here together.
            if (const auto at = message.find(" is the model file"); at != std::string::npos && parts)
                message = message.substr(0, at) + " is one of the parts; name another file for the output";
            throw UsageError(message);
        }
}

// Whether path names one of this process's streams ("-", /dev/stdout,
// /dev/fd/N, ...), which a Slurm job would take for its own log or a file
// named "-" in its folder.
bool jobStream(const std::string& path) {
    if (path == files::kStandardOutput) return true;
    std::error_code ec;
    // The path is made absolute and tidied as text only. Following links would turn /dev/stdout
    // into whatever it points to at the moment, and the comparison by name would miss it.
    const std::string p = std::filesystem::absolute(path, ec).lexically_normal().string();
    for (const char* stream : {"/dev/stdout", "/dev/stderr", "/dev/stdin", "/dev/fd/", "/proc/self/fd/"})
        if (p == stream || (std::string_view(stream).ends_with('/') && p.starts_with(stream))) return true;
    return false;
}

// Whether path names this process's standard output ("-", /dev/stdout,
// /dev/fd/1, or the file or pipe it goes to).
bool standardOutput(const std::string& path) {
    if (path == files::kStandardOutput) return true;
    struct stat named {
    }, stream{};
    // The same device and inode mean the same file, whatever its name: with "--csv pm.csv >
    // pm.csv" both calls find one file. A path that doesn't exist yet fails stat and so isn't
    // standard output.
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &stream) == 0 && named.st_dev == stream.st_dev &&
           named.st_ino == stream.st_ino;
}

// Writes every output asked for, in the table's order (one that cannot be
// written keeps none of the others from it), then prints the summary
// unless told not to or an output goes to standard output. The exit
// status of the result; the failed outputs named in one failure.
int finish(const ex::ExperimentResult& result, const AskedOutputs& outputs, const ReportFacts& facts, bool summary) {
    ExperimentProducts products;
    products.result = &result;
    products.facts = facts;
    const std::span<const OutputRow> table = outputTable();
    OutputFailures failed;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // outputs.paths runs parallel to outputTable(): entry i of one belongs to entry i of the
        // other. An empty path means that output wasn't asked for.
        if (outputs.paths[i].empty() || !table[i].experimentWriter) continue;
        // Turned off so that the table doesn't land in the middle of a JSON or CSV stream that
        // another program reads, as with "--csv -".
        if (standardOutput(outputs.paths[i])) summary = false;
        try {
            // A writer may return no text, and then no file is written for its row.
            if (const std::optional<std::string> text = table[i].experimentWriter(products))
                files::writeOutputFile(outputs.paths[i], *text);
        } catch (const files::OutputError& e) {
            // Only failures to write are collected, so that the outputs after this one are still
            // tried. Other exceptions end the loop and go up to run().
            failed.add(e.what());
        }
    }
    if (summary) std::fputs(ex::summaryText(result).c_str(), stdout);
    std::fflush(stdout);
    // Thrown only after the remaining outputs and the summary are out, so a full disk for one file
    // doesn't cost the user the rest. run() turns it into exit status 1.
    if (failed.any()) throw std::runtime_error(failed.line());
    // Failed replications don't stop the outputs from being written, but they do show in the exit
    // status.
    return result.complete() ? 0 : exitFailure;
}

// --compare BASE names a scenario, or the command line is wrong.
// The scenarios asked for (all without --scenario), in the model's order,
// each with the values --set gives.
ex::Declarations chosenScenarios(ex::Declarations d, const std::vector<std::string>& names,
                                 const std::vector<std::string>& sets) {
    for (const std::string& name : names)
        if (std::find(d.scenarios.begin(), d.scenarios.end(), name) == d.scenarios.end())
            throw UsageError("--scenario: the model has no scenario '" + bounded(name) + "'" +
                             closeNamesHint(name, d.scenarios));
    if (!names.empty()) {
        ex::Declarations kept = d;
        kept.scenarios.clear();
        kept.settings.clear();
        // Walking the model's list rather than the names given keeps the model's order and makes a
        // scenario named twice count once. Scenarios and settings are parallel vectors, so both
        // are rebuilt in the same step.
        for (std::size_t s = 0; s < d.scenarios.size(); ++s)
            if (std::find(names.begin(), names.end(), d.scenarios[s]) != names.end()) {
                kept.scenarios.push_back(d.scenarios[s]);
                // The settings list may be shorter than the scenarios; a scenario beyond its end
                // gets an empty one.
                kept.settings.push_back(s < d.settings.size() ? d.settings[s] : std::vector<ex::Setting>{});
            }
        d = std::move(kept);
    }
    // From here on every scenario has a settings list, which the --set loop relies on to reach
    // each scenario.
    d.settings.resize(d.scenarios.size());
    for (const std::string& set : sets) {
        // Split at the first equals sign, so that the value may hold more of them: "rule=a=b" sets
        // rule to "a=b".
        const std::size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError("--set needs NAME=VALUE, a scenario value and what it is, not '" + bounded(set) + "'");
        const std::string name = set.substr(0, eq), text = set.substr(eq + 1);
        ex::SettingValue value = text;
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        // A value becomes a number only when the whole text is a finite one: "12" is a number,
        // while "12 h", "inf" and an empty value stay text.
        if (!text.empty() && end && *end == '\0' && std::isfinite(number)) value = number;
        for (std::vector<ex::Setting>& list : d.settings) {
            const auto it =
                std::find_if(list.begin(), list.end(), [&](const ex::Setting& s) { return s.name == name; });
            // An existing setting is overwritten in place and a new one appended, so a later --set
            // of the same name wins over an earlier one.
            if (it != list.end())
                it->value = value;
            else
                list.push_back({name, value});
        }
    }
    return d;
}

void checkCompare(const std::string& base, const std::vector<std::string>& scenarios) {
    if (base.empty()) return;
    // Tested before the name, because with a single scenario there is nothing to compare even if
    // the name is right.
    if (scenarios.size() < 2)
        throw UsageError("--compare needs a model of two scenarios or more: this one declares only '" +
                         (scenarios.empty() ? std::string(ex::baseScenario) : scenarios[0]) + "'");
    if (std::find(scenarios.begin(), scenarios.end(), base) != scenarios.end()) return;
    const std::string shown = base.size() <= 60 ? base : base.substr(0, 57) + "...";
    throw UsageError("--compare: the model has no scenario '" + shown + "'" + closeNamesHint(base, scenarios));
}

// Refuses a measure an option names that the model does not have; an
// empty name names none.
void checkMeasure(const char* option, const std::string& measure, const std::vector<std::string>& measures) {
    // Callers can pass an option's text as it is, since an empty one passes. warmupStudy depends
    // on this check having been made for --warmup-measure.
    if (!measure.empty() && std::find(measures.begin(), measures.end(), measure) == measures.end())
        throw UsageError(std::string(option) + ": the model has no measure '" + bounded(measure) + "'" +
                         closeNamesHint(measure, measures));
}

struct WelchSettings {
    int periods = 50, window = 5;
};

WelchSettings welchSettings(const std::string& periods, const std::string& window, bool plot) {
    WelchSettings w;
    // A setting without its plot is an error rather than ignored, and the message names the option
    // actually given, the periods first if both are.
    if ((!periods.empty() || !window.empty()) && !plot)
        throw UsageError(std::string(periods.empty() ? "--warmup-window" : "--warmup-periods") +
                         " goes with --warmup-plot FILE.svg");
    if (!periods.empty()) {
        // parseCount refuses 0 and anything above 100000, which leaves only the lower bound of 4
        // to test here.
        const auto n = parseCount(periods, 100000);
        if (!n || *n < 4)
            throw UsageError("--warmup-periods needs a count of periods from 4 to 100000, not '" + bounded(periods) +
                             "'");
        w.periods = static_cast<int>(*n);
    }
    // The widest average of 2 W + 1 periods must fit in the run: 50 periods allow a half-window of
    // 24, as 2 * 24 + 1 = 49.
    const int most = (w.periods - 1) / 2;
    if (!window.empty()) {
        // Zero is a valid half-window, meaning no smoothing, but parseCount starts at 1, so "0"
        // gets a case of its own.
        const auto n = window == "0" ? std::optional<long long>(0) : parseCount(window, 100000);
        if (!n || *n > most)
            throw UsageError("--warmup-window needs a half-window from 0 to " + std::to_string(most) + " for " +
                             std::to_string(w.periods) + " periods, not '" + bounded(window) + "'");
        w.window = static_cast<int>(*n);
    } else {
        // The default of 5 is lowered to fit a small number of periods instead of being refused,
        // as the user didn't ask for it: 4 periods allow only 1.
        w.window = std::min(w.window, most);
    }
    return w;
}

// "suggested warm-up: T" for each measure of the study with a cut.
void printSuggestions(const ex::WarmupStudy& w) {
    for (std::size_t m = 0; m < w.measures.size(); ++m) {
        const auto& cut = w.suggested[m];
        // A measure may have no suggested cut; it is passed over without a word.
        if (!cut) continue;
        // The cut is counted in periods and turned into model time here: 6 periods of length 20
        // print as 120.
        std::printf("suggested warm-up: %s for '%s' (MSER-5 on the means of %d replications over %d periods%s)\n",
                    files::readableNumber(cut->periods * w.periodLength()).c_str(), w.measures[m].c_str(),
                    w.replications, w.periods, cut->atLimit ? "; at half the run: the run may be too short" : "");
    }
}

// The study of the result's series: every measure, or the one named.
ex::WarmupStudy warmupStudy(const ex::ExperimentResult& r, const std::string& measure) {
    // Needs a result with a warm-up series, which is dereferenced unchecked; callers get here only
    // after adding or finding one.
    ex::WarmupStudy w = ex::warmupStudyOf(*r.warmupSeries, r.measures);
    if (!measure.empty()) {
        // The name must be one checkMeasure accepted, otherwise the index would be one past the
        // end.
        const auto at =
            static_cast<std::size_t>(std::find(w.measures.begin(), w.measures.end(), measure) - w.measures.begin());
        // measures, means and suggested are parallel, so all three are cut down to the same entry.
        w.measures = {w.measures[at]};
        w.means = {w.means[at]};
        w.suggested = {w.suggested[at]};
    }
    return w;
}

std::string warmupSvg(const ex::ExperimentResult& r, const std::string& measure) {
    return warmupPlotSvg(warmupStudy(r, measure), "Warm-up: " + r.modelFile);
}

// The parse holds a part's values at about this many times its bytes.
constexpr std::uintmax_t kPartMemoryFactor = 16;
// The ceiling of 1 GiB for one part, which holds even when the memory budget would allow more or
// none is set.
constexpr std::uintmax_t kMaxPartBytes = std::uintmax_t{1} << 30;

// A part's text, refused before it is read when it is larger than a part
// may be or than the memory budget allows for its values; read in pieces
// so that a stop signal ends it at once.
std::string readPart(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    const std::uintmax_t budget = kavrin::memoryBudget();
    // A budget of 2 GiB divided by 16 allows a part of 128 MiB. A budget of 0 means no limit was
    // set, so the fixed ceiling applies.
    const std::uintmax_t most = budget == 0 ? kMaxPartBytes : std::min(kMaxPartBytes, budget / kPartMemoryFactor);
    if (!ec && size > most)
        throw std::runtime_error("part " + path + " is " + kavrin::formatBytes(size) + ", more than merge reads (" +
                                 kavrin::formatBytes(most) +
                                 (most < kMaxPartBytes ? " within the memory budget of " + kavrin::formatBytes(budget)
                                                       : std::string(" at most")) +
                                 ")");
    // A path that is no regular file, such as a pipe, or that is missing, goes to readFile, which
    // has the messages for a missing file and a folder.
    if (!std::filesystem::is_regular_file(path, ec)) return readFile(path, "part");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read part " + path);
    std::string text;
    char piece[1 << 16];
    // The last piece is usually short: read then reports failure though bytes arrived, so gcount
    // is needed to keep them. The next pass gets 0 bytes and ends the loop.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        // Looked at once per 64 KiB piece. The exception carries the signal, from which run()
        // takes the exit status.
        if (const int signal = files::stopSignal())
            throw files::Interrupted(signal, "interrupted while reading " + path + "; nothing was written");
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// Refuses an output that is the model the parts ran, as an experiment
// refuses its model: the parts name its file and its text's digest.
void checkModelNotAnOutput(const AskedOutputs& outputs, const ex::ExperimentResult& merged) {
    constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t{64} << 20;
    for (const auto& [option, path] : outputs.list()) {
        std::error_code ec;
        // A path that doesn't exist yet can't be the model, and something other than a regular
        // file isn't compared.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        // The same file name is enough to refuse, even in another folder, because the merged
        // result knows the model by name and digest but not by path.
        bool model = std::filesystem::path(path).filename() == merged.modelFile;
        // A model that was renamed is found by the digest of its text. Files above 64 MiB aren't
        // read for this, which keeps the check cheap when an old, large result is about to be
        // replaced.
        if (!model && std::filesystem::file_size(path, ec) <= kMaxModelBytes && !ec)
            model = ex::digestOf(readFile(path, "output")) == merged.modelDigest;
        if (model)
            throw UsageError(option + " " + path + " is the model file the parts ran (" + merged.modelFile +
                             "); name another file for the output");
    }
}

int runMerge(const std::vector<std::string>& parts, const AskedOutputs& outputs, const std::string& compare,
             const std::string& warmupMeasure, bool warningsAsErrors, bool summary) {
    const std::string& out = outputs.of("--out");
    const std::string& warmupPlot = outputs.of("--warmup-plot");
    // Made before any part is read, so an output that would overwrite a part is refused while the
    // part is still whole.
    checkOutputs(parts, outputs, true);
    if (!warmupMeasure.empty() && warmupPlot.empty())
        throw UsageError("--warmup-measure goes with --warmup-plot FILE.svg");
    std::vector<std::pair<std::string, ex::ExperimentResult>> results;
    // Each result is paired with its path, under which the part was parsed, and the whole list
    // goes to merge at once.
    for (const std::string& p : parts) results.emplace_back(p, ex::fromJson(readPart(p), p));
    ex::ExperimentResult merged = ex::merge(results);
    // Can only be told now, since whether losses were run is known from the parts and not from the
    // command line.
    if (!outputs.of("--losses-chart").empty() && !merged.losses)
        throw UsageError("--losses-chart: the parts ran without --losses");
    // Has to stand after the merge, which gives the model's name and digest, and before finish,
    // which writes the files.
    checkModelNotAnOutput(outputs, merged);
    // Told once, as the experiment of all the parts' replications tells them.
    for (const checks::Warning& w : experiment::allWarnings(merged)) checks::warn(w.key, w.text);
    // The names are checked against the merged result, as a merge never loads the model itself.
    if (!compare.empty()) {
        checkCompare(compare, merged.scenarios);
        merged.compareTo = compare;
    }
    checkMeasure("--warmup-measure", warmupMeasure, merged.measures);
    ReportFacts facts;
    // As in an experiment, the result stands without the plot.
    const bool noSeries = !warmupPlot.empty() && !merged.warmupSeries;
    if (noSeries) {
        printError(
            "--warmup-plot: not every part holds a warm-up series (each slice needs --warmup-plot, and its "
            "warm-up runs must not fail); the rest is written without it");
    } else if (!warmupPlot.empty()) {
        facts.warmupSvg = warmupSvg(merged, warmupMeasure);
    }
    // finish throws when an output couldn't be written, so the lines below run only when the files
    // asked for are in place.
    int status = finish(merged, outputs, facts, summary);
    if (summary && !facts.warmupSvg.empty()) printSuggestions(warmupStudy(merged, warmupMeasure));
    if (status != 0)
        printError("the merged result is incomplete: some replications failed (see \"failures\" in " + out + ")");
    // Set after the message about failed replications, so that a missing plot alone gives status 1
    // without claiming that replications failed.
    if (noSeries) status = exitFailure;
    // A failure is the one thing to tell.
    if (status == 0 && tellWarnings() && warningsAsErrors) status = exitFailure;
    // In the condition above tellWarnings stands before the flag, so warnings are printed whether
    // or not they count as errors, and the flag only changes the status.
    return status;
}

}  // namespace

namespace {

// The plan and the replications: --replications, --until, --warmup,
// --seed, --jobs.
ex::ExperimentOptions readPlan(const ExperimentLine& o) {
    // The result names the model's file, which slices and Slurm jobs read again.
    if (o.model == "-")
        throw UsageError(
            "an experiment's result names its model's file, which its slices and Slurm jobs read, "
            "so it cannot come from standard input; name the model's file");
    ex::ExperimentOptions options;
    options.plan.model = o.model;
    // last doubles as the size of a round when the replications go by precision; readTarget
    // refuses a range there, so first is then 1.
    const auto [first, last] = parseReplications(o.replications);
    options.first = first;
    options.last = last;
    if (!o.until.empty()) {
        options.plan.until = parseTime(o.until);
        // parseTime accepts 0, which suits a warm-up but not a run length, so it is refused here.
        // Left empty, the plan holds no run length and the default applies later.
        if (!options.plan.until || *options.plan.until <= 0)
            throw UsageError("--until needs a model time above 0, not '" + o.until + "'");
    }
    if (!o.warmup.empty()) {
        options.plan.warmup = parseTime(o.warmup);
        if (!options.plan.warmup) throw UsageError("--warmup needs a model time of 0 or more, not '" + o.warmup + "'");
    }
    const std::optional<std::uint64_t> seed = parseSeed(o.seed);
    if (!seed) throw UsageError(std::string(kSeedRule) + ", not '" + o.seed + "'");
    options.plan.seed = *seed;
    // Set even when --jobs is absent, so jobs has a value before readWorkerLimits divides the
    // memory by it.
    options.jobs = ex::availableCores();
    if (!o.jobs.empty()) {
        const auto j = parseCount(o.jobs, 4096);
        if (!j) throw UsageError("--jobs needs a number of worker processes from 1 to 4096, not '" + o.jobs + "'");
        options.jobs = static_cast<int>(*j);
    }
    return options;
}

// --max-replications and --min-replications of a target; round is the
// size of a round.
void readReplicationBounds(const ExperimentLine& o, int round, ex::PrecisionTarget& target) {
    if (!o.maxReplications.empty()) {
        const auto cap = parseCount(o.maxReplications, maxReplications);
        // A cap below one round could never be kept, as the first round already runs that many
        // replications.
        if (!cap || *cap < round)
            throw UsageError("--max-replications needs a count from the round's " + std::to_string(round) + " to " +
                             std::to_string(maxReplications) + ", not '" + bounded(o.maxReplications) + "'");
        target.cap = static_cast<int>(*cap);
    }
    // Without --max-replications the default cap may lie below the round: with --replications 1500
    // and a cap of 1000 it becomes 1500. The minimum below is then tested against this final cap.
    target.cap = std::max(target.cap, round);
    if (!o.minReplications.empty()) {
        const auto least = parseCount(o.minReplications, maxReplications);
        if (!least || *least < 2 || *least > target.cap)
            throw UsageError("--min-replications needs a count from 2 to the cap of " + std::to_string(target.cap) +
                             ", not '" + bounded(o.minReplications) + "'");
        target.minimum = static_cast<int>(*least);
    }
}

// --precision and --half-width: replications by precision, or none.
std::optional<ex::PrecisionTarget> readTarget(const ExperimentLine& o, int round) {
    // Bounds without a target would have no effect, so they are refused, and the message names the
    // one that was given. No target at all means a fixed number of replications.
    if (o.precision.empty() && o.halfWidths.empty()) {
        if (!o.maxReplications.empty() || !o.minReplications.empty())
            throw UsageError(std::string(o.maxReplications.empty() ? "--min-replications" : "--max-replications") +
                             " goes with --precision or --half-width");
        return std::nullopt;
    }
    ex::PrecisionTarget target;
    if (!o.precision.empty()) {
        target.relative = parsePositive(o.precision);
        if (!target.relative)
            throw UsageError("--precision needs a relative half-width above 0 such as 0.01, not '" +
                             bounded(o.precision) + "'");
    }
    for (const std::string& h : o.halfWidths) {
        // Split at the last equals sign, unlike --set, because here the name may hold one and the
        // number can't: "a=b=0.5" asks 0.5 of measure "a=b".
        const std::size_t eq = h.rfind('=');
        const auto v = eq == std::string::npos ? std::nullopt : parsePositive(h.substr(eq + 1));
        // An equals sign at the start means an empty measure name, which is refused along with a
        // bad number. Whether the model has the measure is checked later by checkNames.
        if (!v || eq == 0)
            throw UsageError("--half-width needs MEASURE=H with a half-width H above 0, not '" + bounded(h) + "'");
        target.halfWidths.emplace_back(h.substr(0, eq), *v);
    }
    // Looks at the text for a dash, as a range such as "1-10" would look like a plain 10 once
    // parsed.
    if (o.replications.find('-') != std::string::npos)
        throw UsageError("--precision and --half-width take --replications N, the size of a round, not a slice");
    // An interval needs a spread, and one replication has none.
    if (round < 2)
        throw UsageError("--precision and --half-width need rounds of 2 replications or more (--replications N)");
    readReplicationBounds(o, round, target);
    return target;
}

// The Slurm options that go with --slurm (or the driver's --slurm-rounds);
// the number of slices.
int readSlurmTasks(const ExperimentLine& o, bool byPrecision) {
    const bool slurm = o.slurm || o.slurmDryRun;
    // The driver job is let through here: it has --slurm-rounds instead of --slurm and needs the
    // tasks and options for each round it submits.
    if (!slurm && o.slurmRounds.empty() && (!o.slurmTasks.empty() || !o.slurmOptions.empty()))
        throw UsageError("--slurm-tasks and --slurm-options go with --slurm or --slurm-dry-run");
    if (!o.slurmRounds.empty() && (slurm || !byPrecision))
        throw UsageError(
            "--slurm-rounds is what the driver job of --slurm with --precision or --half-width runs; "
            "give it --precision or --half-width, and not --slurm");
    // The default is returned for local runs as well, where runReplications makes no use of it.
    if (o.slurmTasks.empty()) return 4;
    const auto k = parseCount(o.slurmTasks, 100000);
    if (!k) throw UsageError("--slurm-tasks needs a number of slices from 1 to 100000, not '" + o.slurmTasks + "'");
    return static_cast<int>(*k);
}

// The scenario and measures the options name are the model's.
void checkNames(const ExperimentLine& o, const std::optional<ex::PrecisionTarget>& target,
                const ex::Declarations& declarations) {
    // Expects the declarations after --scenario was applied, so a base that the selection left out
    // is refused like one the model never had.
    checkCompare(o.compare, declarations.scenarios);
    if (target)
        for (const auto& [measure, h] : target->halfWidths)
            checkMeasure("--half-width", measure, declarations.measures);
    checkMeasure("--warmup-measure", o.warmupMeasure, declarations.measures);
}

// The outputs a Slurm job can write: none in the jobs' folder, none to a
// stream of this command.
void checkSlurmOutputs(const AskedOutputs& outputs) {
    if (outputs.of("--out").empty()) throw UsageError("--slurm needs --out FILE.json: where the merged result goes");
    // Where the jobs' folder will be: beside --out's own name, not its link's target.
    std::error_code ec;
    // For --out /a/pm.json the folder is /a/pm.json.slurm. The suffix is added before links are
    // followed, so a link at pm.json doesn't move the folder to its target.
    const std::string folder =
        files::resolvedPath(std::filesystem::absolute(outputs.of("--out"), ec).lexically_normal().string() + ".slurm");
    for (const auto& [option, path] : outputs.list()) {
        const std::string resolved = files::resolvedPath(path);
        // The slash in the prefix keeps neighbours apart: pm.json.slurm2/x.csv doesn't lie in
        // pm.json.slurm. --out is exempt from this test, since the folder is named after it, but
        // not from the stream test below.
        if (option != "--out" && (resolved == folder || resolved.starts_with(folder + "/")))
            throw UsageError("--slurm: " + option + " " + path + " is in " + folder +
                             ", the folder of the jobs' scripts, logs and parts; name a file outside it");
        if (jobStream(path))
            throw UsageError("--slurm: " + option + " " + path +
                             " is a stream of this command, which the job that writes the outputs does not "
                             "have; name a file");
    }
}

int submit(const ExperimentLine& o, const ex::ExperimentOptions& options, const WelchSettings& welch,
           const std::optional<ex::PrecisionTarget>& target, int tasks) {
    SlurmRequest request;
    request.options = options;
    request.outputs = o.outputs;
    request.warmupMeasure = o.warmupMeasure;
    request.warmupPeriods = welch.periods;
    request.warmupWindow = welch.window;
    request.compare = o.compare;
    request.target = target;
    request.losses = o.losses;
    request.scenarioNames = o.scenarioNames;
    request.sets = o.sets;
    // The model is loaded here only when an option names something in it or changes its scenarios.
    // Then mistakes show now instead of in a job that has waited in the queue.
    if (!o.compare.empty() || target || !o.warmupMeasure.empty() || o.losses || !o.scenarioNames.empty() ||
        !o.sets.empty()) {
        std::vector<std::string> breaks;
        // The selection is made just to check it: the request carries the names and --set texts as
        // given, not the declarations built here.
        checkNames(o, target, chosenScenarios(ex::declarationsOf(options, nullptr, &breaks), o.scenarioNames, o.sets));
        if (o.losses && breaks.empty()) throw UsageError("--losses: the model has no break to switch off");
    }
    request.sbatchOptions = o.slurmOptions;
    request.dryRun = o.slurmDryRun;
    request.warningsAsErrors = o.warningsAsErrors;
    request.tasks = tasks;
    // The last check before submission. A dry run goes through it too, so the scripts it prints
    // are for outputs that were accepted.
    checkSlurmOutputs(o.outputs);
    return submitToSlurm(request);
}

// The replications here, or, in the driver job, each round a job array
// waited for.
ex::ExperimentResult runReplications(const ExperimentLine& o, const ex::ExperimentOptions& options,
                                     const ex::Declarations& declarations,
                                     const std::optional<ex::PrecisionTarget>& target, int tasks) {
    // The driver job alone takes this path: runByPrecision decides how many replications are
    // needed, and the callback has each slice run as a job array.
    if (target && !o.slurmRounds.empty()) {
        const SlurmRounds rounds{o.slurmRounds, o.slurmOptions, tasks};
        // Raised before each use, so rounds are numbered from 1. The callback holds it by
        // reference, which is fine as it is used only during this call.
        int round = 0;
        return ex::runByPrecision(options, *target, [&](const ex::ExperimentOptions& slice) {
            return runSlurmRound(rounds, ++round, slice);
        });
    }
    return target ? ex::runByPrecision(options, declarations, *target, {})
                  : ex::runExperiment(options, declarations, {});
}

// The warm-up series for --warmup-plot, through the replications the result
// holds, of the base of the comparison or else the first scenario. False
// (told) when it failed: the result stands without the plot.
bool addWarmupPlot(const ExperimentLine& o, const ex::ExperimentOptions& options, const ex::Declarations& declarations,
                   const ex::RunSettings& runSettings, const WelchSettings& welch, ex::ExperimentResult& result,
                   ReportFacts& facts) {
    try {
        // Works on a copy, because the range of replications changes for the study only.
        ex::ExperimentOptions study = options;
        // Taken from the result and not from the options: by precision, how many replications ran
        // is known only afterwards.
        study.first = result.first;
        study.last = result.last;
        std::size_t scenario = 0;
        // checkNames has already found the base among these scenarios, so the search can't run to
        // the end and give an index out of range.
        if (!o.compare.empty())
            scenario = static_cast<std::size_t>(
                std::find(declarations.scenarios.begin(), declarations.scenarios.end(), o.compare) -
                declarations.scenarios.begin());
        result.warmupSeries =
            ex::runWarmupSeries(study, declarations, scenario, runSettings, welch.periods, welch.window);
        facts.warmupSvg = warmupSvg(result, o.warmupMeasure);
        return true;
    } catch (const ex::Interrupted&) {
        // A stop must end the whole command. This clause has to precede the general one, which
        // would report the stop as a failed plot and carry on.
        throw;
    } catch (const std::exception& e) {
        // The series may be there already when drawing the plot fails; dropping it keeps the
        // result from holding a series while the command reports the plot as failed.
        result.warmupSeries.reset();
        printError(std::string("--warmup-plot: ") + e.what());
        return false;
    }
}

// The model's text, read once: every replication runs it, whatever becomes
// of the file.
std::string readModel(const std::string& model) {
    std::error_code modelError;
    // A missing file and a folder are left to readFile, which has the messages for both.
    if (std::filesystem::exists(model, modelError) && !std::filesystem::is_directory(model, modelError)) {
        // Refused before opening, since reading a FIFO could block for ever.
        if (!std::filesystem::is_regular_file(model, modelError))
            throw std::runtime_error("model file " + model +
                                     " is not a regular file (a FIFO or device cannot be a model)");
        // Checked by size, so an oversized file is turned away without being loaded.
        if (std::filesystem::file_size(model, modelError) > script::kMaxScriptBytes)
            throw std::runtime_error("model file " + model + " is larger than a model script may be (" +
                                     kavrin::formatBytes(script::kMaxScriptBytes) + ")");
    }
    return readFile(model, "model file");
}

int runExperimentCommand(const ExperimentLine& o) {
    // Comes first because the next line divides the memory limit by the number of workers set
    // here.
    ex::ExperimentOptions options = readPlan(o);
    readWorkerLimits(o.memoryLimit, o.replicationTimeout, o.slurm || o.slurmDryRun, options);
    // What the script's onexperimentend may use here.
    if (options.memoryLimit) setMemoryBudget(*options.memoryLimit);
    options.plan.source = readModel(o.model);
    const std::string& warmupPlot = o.outputs.of("--warmup-plot");
    // Stands before any replication runs, so a model named as an output is never overwritten and a
    // bad folder doesn't waste hours of work.
    checkOutputs({o.model}, o.outputs);
    if (!o.warmupMeasure.empty() && warmupPlot.empty())
        throw UsageError("--warmup-measure goes with --warmup-plot FILE.svg");
    const WelchSettings welch = welchSettings(o.warmupPeriods, o.warmupWindow, !warmupPlot.empty());
    // options.last is the N of --replications here, the size of one round.
    const std::optional<ex::PrecisionTarget> target = readTarget(o, options.last);
    const int tasks = readSlurmTasks(o, target.has_value());
    if (!o.outputs.of("--losses-chart").empty() && !o.losses) throw UsageError("--losses-chart goes with --losses");
    // Leaves before the settings of a local run are made; submit does its own check of names
    // against the model.
    if (o.slurm || o.slurmDryRun) return submit(o, options, welch, target, tasks);

    ex::RunSettings runSettings;
    std::vector<std::string> breaks;
    // One call fills three things: the declarations, runSettings for the report and the warm-up
    // series, and the list of breaks for --losses.
    const ex::Declarations declarations =
        chosenScenarios(ex::declarationsOf(options, &runSettings, &breaks), o.scenarioNames, o.sets);
    // Progress is shown only when standard error is a terminal, and never by the driver job.
    options.progress = ::isatty(STDERR_FILENO) == 1 && o.slurmRounds.empty();
    checkNames(o, target, declarations);
    if (o.losses) {
        if (breaks.empty()) throw UsageError("--losses: the model has no break to switch off");
        options.lossBreaks = breaks;
        // at(0) is the first scenario left after --scenario, not the model's first. An empty list
        // would throw here rather than read past the end.
        options.lossBase = o.compare.empty() ? declarations.scenarios.at(0) : o.compare;
    }
    ex::ExperimentResult result = runReplications(o, options, declarations, target, tasks);
    result.compareTo = o.compare;
    // Missing the target after the cap is a warning and not a failure: the result is complete,
    // only less precise than asked. An incomplete one is left to the failure message below.
    if (target && result.complete() && !result.precision->met)
        checks::warn("precision", *ex::missedTarget(result, *target) + " after the cap of " +
                                      std::to_string(target->cap) + " replications (--max-replications)");
    ReportFacts facts;
    facts.run = runSettings;
    // The plot comes before finish because its SVG goes through facts to the writers, and the
    // series into the result they write.
    const bool warmupFailed =
        !warmupPlot.empty() && !addWarmupPlot(o, options, declarations, runSettings, welch, result, facts);
    // Throws when an output can't be written, in which case finishExperiment below isn't reached.
    int status = finish(result, o.outputs, facts, !o.noReport);
    if (!o.noReport && !facts.warmupSvg.empty()) printSuggestions(warmupStudy(result, o.warmupMeasure));
    // Applied after finish, so the other outputs exist even though the command then ends with
    // status 1.
    if (warmupFailed) status = exitFailure;
    ex::finishExperiment(options.plan, result);
    std::fflush(stdout);
    if (status != 0) printError("the experiment is incomplete: some replications failed (reported above)");
    // A failure is the one thing to tell.
    if (status == 0 && tellWarnings() && o.warningsAsErrors) status = exitFailure;
    return status;
}

}  // namespace

int ExperimentCommands::run() {
    const Options& o = *options_;
    try {
        // The budget must be in place before runMerge, since readPart takes the largest size of a
        // part from it. An experiment sets its own in runExperimentCommand.
        if (o.merge->parsed() && !o.mergeMemoryLimit.empty()) {
            const std::optional<std::size_t> limit = parseSize(o.mergeMemoryLimit);
            if (!limit)
                throw UsageError("--memory-limit needs a size above 0 such as 512M or 4G, not '" +
                                 bounded(o.mergeMemoryLimit) + "'");
            setMemoryBudget(*limit);
        }
        if (o.merge->parsed())
            return runMerge(o.parts, o.mergeOutputs, o.mergeCompare, o.mergeWarmupMeasure, o.mergeWarningsAsErrors,
                            !o.mergeNoReport);
        return runExperimentCommand(o);
    } catch (const UsageError& e) {
        // UsageError is a runtime_error, so its clause must stay above the one for std::exception,
        // or a wrong command line would end with status 1 instead of 2.
        printError(e.what());
        return exitUsage;
    } catch (const ex::Interrupted&) {
        printError("interrupted: the workers are stopped and no result was written");
        // The status comes from the signal that was caught, so the caller can tell a stop from a
        // failure.
        return files::stopStatus(files::stopSignal());
    } catch (const files::Interrupted& e) {
        printError(e.what());
        return e.status();
    } catch (const std::exception& e) {
        // Script code broken into by the stop fails with its own words.
        if (const int signal = files::stopSignal()) {
            printError("interrupted: no result was written");
            return files::stopStatus(signal);
        }
        // Reached when no stop was asked for: the exception's own words are then the true cause.
        printError(e.what());
        return exitFailure;
    }
}

}  // namespace kavrin::cli
