#include "kavrin/cli/RunCommand.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/KavrinEventHandler.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/checks/RunChecks.h"
#include "kavrin/cli/ProgressBar.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/experiment/Replication.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/files/StopSignals.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/outputs/CrewReport.h"
#include "kavrin/outputs/MemberReport.h"
#include "kavrin/outputs/MergeReport.h"
#include "kavrin/outputs/OutputTable.h"
#include "kavrin/outputs/RunSummary.h"
#include "kavrin/outputs/TextFormat.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/script/Experimenter.h"
#include "kavrin/script/Script.h"

namespace kavrin::cli {

namespace {

// The first byte of a file that is not white space, or 0.
char firstByte(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    return 0;
}

// The outputs but the ones drawn from the model itself: after a failure
// or a stop, a save could replace a good model with a broken one.
RunOptions withoutSave(const RunOptions& options) {
    RunOptions kept = options;
    const std::span<const OutputRow> table = outputTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].needs & needsModel) kept.outputs.paths[i].clear();
    return kept;
}

void requireReadable(const std::string& path) {
    if (path == "-") return;  // standard input
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw RunFailure("model file " + path + " does not exist");
    if (std::filesystem::is_directory(path, ec)) throw RunFailure("model file " + path + " is a folder");
    // A FIFO or a device could block the read or never end.
    if (!std::filesystem::is_regular_file(path, ec))
        throw RunFailure("model file " + path + " is not a regular file (a FIFO or device cannot be a model)");
    if (std::filesystem::file_size(path, ec) > script::kMaxScriptBytes)
        throw RunFailure("model file " + path + " is larger than a model script may be (" +
                         formatBytes(script::kMaxScriptBytes) + ")");
    if (!std::ifstream(path)) throw RunFailure("cannot read model file " + path);
    // No Lua chunk starts with '{'; a saved model does.
    if (firstByte(path) == '{')
        throw RunFailure("model file " + path + " is a saved model, not a script: open it with kavrin open " + path);
}

}  // namespace

bool runUnlessScriptDid(const RunOptions& options, RunContext& run) {
    if (script::runmodelCalled()) return false;
    // A model the save would refuse is refused before the run, not after it.
    if (options.outputs.needs() & needsModel)
        if (const std::optional<std::string> fault = persist::saveFault()) throw RunFailure(*fault);
    double stopTime = 0;
    if (options.until) {
        stopTime = *options.until;
    } else if (const checks::BreakManagerView view; view.exists()) {
        stopTime = view.totalTime();
        if (!(stopTime > 0)) return false;
    } else {
        return false;
    }
    hostRun(options, stopTime, run);
    return true;
}

namespace {

// The report's first line when the model has a warm-up: what the
// statistics cover.
std::string warmupLine(const RunSummary& summary, double warmupCut) {
    if (warmupCut > 0)
        return "statistics from the warm-up at " + formatNumber(warmupCut) + " to " + formatNumber(summary.endTime) +
               "\n";
    return "statistics from 0 to " + formatNumber(summary.endTime) +
           ": the script ran the model itself, so the warm-up at " + formatNumber(summary.warmup) + " is not cut off\n";
}

// The scenario of that name as the model declares it; an empty name stands
// for its only one.
experiment::Scenario declaredScenario(const experiment::Declarations& d, const std::string& name) {
    std::string names;
    for (const std::string& s : d.scenarios) names += (names.empty() ? "" : ", ") + s;
    if (name.empty()) {
        if (d.scenarios.size() != 1)
            throw RunUsageFailure("the model declares the scenarios " + names + ": name one with --scenario");
        return {d.scenarios[0], d.settings[0], {}};
    }
    const auto it = std::find(d.scenarios.begin(), d.scenarios.end(), name);
    if (it == d.scenarios.end())
        throw RunUsageFailure("the model declares no scenario '" + files::printableText(name) + "'; it declares " +
                              names);
    return {name, d.settings[static_cast<std::size_t>(it - d.scenarios.begin())], {}};
}

// "run --scenario S --replication R": that replication as the experiment
// runs it (its seed from --seed as the experiment's, the scenario's
// values as the model declared them, the script loaded under it, then
// the model reset and run), with the outputs of run, then its measures.
void runOneReplication(const RunOptions& options, RunContext& run) {
    const experiment::Plan plan{options.model, script::readScript(options.model), options.until, options.warmup,
                                options.seed.value_or(1)};
    const experiment::Probe probe = experiment::probe(plan);
    if (!probe.error.empty()) throw RunFailure(probe.error);
    const experiment::Scenario scenario = declaredScenario(probe.declarations, options.scenario);

    RunOptions unseeded = options;
    unseeded.seed.reset();  // the replication's own seed comes from it
    Session session;
    startSession(unseeded);
    ProgressBar progress;
    experiment::LoadedReplication loaded;
    try {
        loaded = experiment::loadReplication(plan, scenario, options.replication);
        run.warmupCut = loaded.warmup;
        experiment::runLoaded(loaded);
    } catch (const RunError& e) {
        finishFailedRun(options, e.what(), run);
    } catch (const std::runtime_error& e) {
        finishFailedRun(options, e.what(), run);
    }
    checks::checkRun(loaded.length);
    finishRun(options, true, run);
    std::vector<std::vector<std::string>> rows{{"scenario", "replication", "measure", "value"}};
    for (std::size_t m = 0; m < loaded.measures.size(); ++m) {
        double value = 0;
        try {
            value = experiment::measureValue(m);
        } catch (const std::exception& e) {
            throw RunFailure(e.what());
        }
        rows.push_back({files::printableText(scenario.name), std::to_string(options.replication),
                        files::printableText(loaded.measures[m]), files::roundTripNumber(value)});
    }
    consoleWrite(alignedTable(rows, 3));
}

// Every output asked for, in the table's order, from what the run left.
void writeOutputs(const RunOptions& options, const RunSummary* summary, const RunContext& run) {
    const RunProducts products{summary, run.title, run.warmupCut, options.until, options.outputs.gantt};
    const std::span<const OutputRow> table = outputTable();
    // One that cannot be written does not keep the others from being written.
    OutputFailures failed;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& path = options.outputs.paths[i];
        if (path.empty() || !table[i].runWriter) continue;
        try {
            if (const std::optional<std::string> text = table[i].runWriter(products))
                files::writeOutputFile(path, *text);
        } catch (const files::OutputError& e) {
            failed.add(e.what());
        } catch (const persist::ModelFileError& e) {
            failed.add(e.what());
        }
    }
    if (failed.any()) throw RunFailure(failed.line());
}

}  // namespace

Session::~Session() {
    // Finalizers are model code: they run while the model still stands.
    script::shutdown();
    if (!OSTRELLE_ADDRESS_SANITIZER) {
        // The process ends next and gets its memory back at once; taking a
        // model of a million objects apart node by node cost seconds. The
        // modules are told that the process ends, and stay mapped to the end.
        loader::processEnding();
        return;
    }
    // Under the sanitizers every destructor runs, so that their checks see it.
    clearModel();
    content::clearMachineTrace();
    content::setMachineTraceEnabled(false);
    loader::unloadAll();
}

void startSession(const RunOptions& options) {
    setMemoryBudget(options.memoryLimit ? *options.memoryLimit : defaultMemoryBudget());
    try {
        loader::loadDefaultModules();
    } catch (const loader::LoadError& e) {
        throw RunFailure(e.what());
    }
    script::install();
    content::setMachineTraceEnabled((options.outputs.needs() & needsTrace) != 0);
    if (options.seed) random::setseed(*options.seed);
}

void hostRun(const RunOptions& options, double stopTime, RunContext& run) {
    double warmup = 0;
    try {
        if (options.warmup) experiment::setWarmup(*options.warmup);
        warmup = experiment::readDeclarations().warmup.value_or(0);
        if (warmup > 0) experiment::checkWarmup(stopTime, warmup);
    } catch (const std::runtime_error& e) {
        throw RunFailure(e.what());
    }
    experiment::resetAndRun(stopTime, warmup);
    run.warmupCut = warmup;
}

void finishRun(const RunOptions& options, bool ran, const RunContext& run) {
    if (ran) updatestates();
    // The summary reads every member's schedule: only for what shows it.
    if (!options.report && (options.outputs.needs() & needsSummary) == 0) {
        writeOutputs(options, nullptr, run);
        return;
    }
    const RunSummary summary = summarizeRun();
    if (options.report) {
        // Through the console, so it follows the script's own output in order.
        // The member report says what its statistics cover.
        std::string report = memberReport(summary);
        const bool modelRan = run.warmupCut > 0 || script::runmodelCalled();
        if (!report.empty() && ran && modelRan && summary.warmup > 0)
            report = warmupLine(summary, run.warmupCut) + report;
        const std::string merge = mergeReport(mergeRows(summary));
        if (!merge.empty()) report += "\n" + merge;
        if (const std::string crews = crewReport(summary); !crews.empty()) report += "\n" + crews;
        if (!report.empty()) consoleWrite(report);
    }
    writeOutputs(options, &summary, run);
}

namespace {

// The report and files of what ran before a stop signal (no save: the
// model stopped halfway), then the line saying where it stopped.
[[noreturn]] void finishInterruptedRun(const RunOptions& options, int signal, const RunContext& run) {
    if (!modelWasReset()) throw files::Interrupted(signal, "interrupted before the model ran");
    const std::string where = "interrupted at time " + formatNumber(kavrin::time());
    const RunOptions kept = withoutSave(options);
    try {
        files::WritingAfterStop writing;
        finishRun(kept, true, run);
    } catch (const RunFailure&) {
        // The stop is the one to tell.
    }
    throw files::Interrupted(signal, where + (options.outputs.needs() & needsModel ? "; nothing was saved" : ""));
}

}  // namespace

void finishFailedRun(const RunOptions& options, const std::string& failure, const RunContext& run) {
    if (const int signal = files::stopSignal()) finishInterruptedRun(options, signal, run);
    if (!modelWasReset()) throw RunFailure(failure);
    // The report and files show what happened up to the failure; a save of
    // a model that failed could replace a good one, so none is made.
    const RunOptions kept = withoutSave(options);
    try {
        finishRun(kept, true, run);
    } catch (const RunFailure&) {
        // The failure of the run is the one to tell.
    }
    throw RunFailure(failure);
}

void runModel(const RunOptions& options) {
    requireReadable(options.model);
    if (options.oneReplication) {
        RunContext run{std::filesystem::path(options.model).filename().string()};
        runOneReplication(options, run);
        return;
    }
    Session session;
    startSession(options);
    // Each run takes it off the screen when it returns, before the script or
    // the report prints again.
    ProgressBar progress;
    RunContext run{options.model == "-" ? std::string("stdin")
                                        : std::filesystem::path(options.model).filename().string()};
    try {
        script::runFile(options.model);
        runUnlessScriptDid(options, run);
    } catch (const script::ScriptError& e) {
        finishFailedRun(options, e.what(), run);
    } catch (const RunError& e) {
        finishFailedRun(options, e.what(), run);
    }
    // A script may have caught the stop's error and gone on.
    if (const int signal = files::stopSignal()) finishInterruptedRun(options, signal, run);
    checks::checkRun(kavrin::time());
    finishRun(options, true, run);
}

}  // namespace kavrin::cli
