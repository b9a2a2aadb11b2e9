#include "kavrin/cli/RunCommand.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "host/KavrinEventHandler.h"
#include "kavrin/cli/GanttChart.h"
#include "kavrin/cli/MemberReport.h"
#include "kavrin/cli/MergeReport.h"
#include "kavrin/cli/ProgressBar.h"
#include "kavrin/cli/RunFiles.h"
#include "kavrin/cli/RunSummary.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/persist/ModelFile.h"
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

bool runUnlessScriptDid(const RunOptions& options) {
    if (script::runmodelCalled()) return false;
    double stopTime = 0;
    if (options.until) {
        stopTime = *options.until;
    } else if (TreeNode* manager = findBreakManager()) {
        stopTime = api::get(getvarnode(manager, "totalTime"));
        if (!(stopTime > 0)) return false;
    } else {
        return false;
    }
    resetmodel();
    runmodel(stopTime);
    return true;
}

namespace {

void writeOutputs(const RunOptions& options, const RunSummary& summary, const std::string& title) {
    auto write = [](const std::string& path, const std::string& text) {
        try {
            files::writeOutputFile(path, text);
        } catch (const std::exception& e) {
            throw RunFailure(e.what());
        }
    };
    if (!options.scheduleCsv.empty()) write(options.scheduleCsv, scheduleCsv(summary));
    if (!options.trace.empty()) write(options.trace, traceCsv(content::machineTrace(), summary));
    if (!options.mergeReport.empty()) write(options.mergeReport, mergeReportCsv(mergeRows(summary)));
    if (!options.gantt.empty()) write(options.gantt, ganttSvg(summary, title));
    if (!options.save.empty()) {
        std::string text;
        try {
            text = persist::saveModelText({}, options.until);
        } catch (const persist::ModelFileError& e) {
            throw RunFailure(e.what());
        }
        write(options.save, text);
    }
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
    content::setMachineTraceEnabled(!options.trace.empty());
    if (options.seed) random::setseed(*options.seed);
}

void finishRun(const RunOptions& options, bool ran, const std::string& title) {
    if (ran) updatestates();
    // The summary reads every member's schedule: only for what shows it.
    if (!options.report && options.scheduleCsv.empty() && options.gantt.empty() && options.trace.empty() &&
        options.mergeReport.empty()) {
        writeOutputs(options, RunSummary{}, title);
        return;
    }
    const RunSummary summary = summarizeRun();
    if (options.report) {
        // Through the console, so it follows the script's own output in order.
        std::string report = memberReport(summary);
        const std::string merge = mergeReport(mergeRows(summary));
        if (!merge.empty()) report += "\n" + merge;
        if (!report.empty()) consoleWrite(report);
    }
    writeOutputs(options, summary, title);
}

void finishFailedRun(const RunOptions& options, const std::string& failure, const std::string& title) {
    if (!modelWasReset()) throw RunFailure(failure);
    // The report and files show what happened up to the failure; a save of
    // a model that failed could replace a good one, so none is made.
    RunOptions kept = options;
    kept.save.clear();
    try {
        finishRun(kept, true, title);
    } catch (const RunFailure&) {
        // The failure of the run is the one to tell.
    }
    throw RunFailure(failure);
}

void runModel(const RunOptions& options) {
    requireReadable(options.model);
    Session session;
    startSession(options);
    // Each run takes it off the screen when it returns, before the script or
    // the report prints again.
    ProgressBar progress;
    const std::string title =
        options.model == "-" ? std::string("stdin") : std::filesystem::path(options.model).filename().string();
    try {
        script::runFile(options.model);
        runUnlessScriptDid(options);
    } catch (const script::ScriptError& e) {
        finishFailedRun(options, e.what(), title);
    } catch (const RunError& e) {
        finishFailedRun(options, e.what(), title);
    }
    finishRun(options, true, title);
}

}  // namespace kavrin::cli
