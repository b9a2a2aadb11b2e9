#include "kavrin/cli/OpenCommand.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "kavrin/checks/RunChecks.h"
#include "kavrin/cli/OutputNames.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/files/StopSignals.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/script/Script.h"

namespace kavrin::cli {

std::optional<std::string> openOutputConflict(const OpenOptions& options) {
    const auto outputs = options.run.outputs.list();
    for (const std::string& script : options.scripts)
        if (auto conflict = outputNameConflict(script, outputs)) return conflict;
    auto others = outputs;
    std::erase_if(others, [](const auto& o) { return o.first == "--save"; });
    if (auto conflict = outputNameConflict(options.file, others)) return conflict;
    if (const std::string& save = options.run.outputs.of("--save"); !save.empty()) {
        for (const auto& [option, path] : others)
            if (files::sameFile(path, save))
                return option + " and --save both name " + path + "; each output needs a file of its own";
        if (auto fault = files::outputFault(save)) return fault;
    }
    return std::nullopt;
}

namespace {

// A saved model is a JSON object; anything else given to open is most
// likely a script meant for run.
void requireSavedModel(const std::string& path) {
    if (path == "-") return;
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c) && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {}
    if (in && c != '{' && (path.ends_with(".lua") || c == '-' || std::isalpha(static_cast<unsigned char>(c))))
        throw RunFailure("cannot open " + path + ": it is a model script, not a saved model; run it with kavrin run " +
                         path);
}

}  // namespace

void openModel(const OpenOptions& options) {
    requireSavedModel(options.file);
    Session session;
    startSession(options.run);
    persist::RunSettings saved;
    try {
        saved = persist::openModelFile(options.file);
    } catch (const persist::ModelFileError& e) {
        throw RunFailure(e.what());
    }
    // The model runs with the seed it was saved with, unless --seed says
    // otherwise; the run length asked when it was saved stands for --until.
    if (!options.run.seed && saved.seed) random::setseed(*saved.seed);
    RunOptions run = options.run;
    if (!run.until) run.until = saved.until;
    RunContext context{options.file == "-" ? std::string("stdin")
                                           : std::filesystem::path(options.file).filename().string()};
    bool ran = false;
    try {
        for (const std::string& script : options.scripts) script::runFile(script);
        // A script that ran the model is in charge of its runs, as in "run".
        // Otherwise --until or --seed resets and runs it (to --until, else
        // the run length it was saved with, else the break manager's total
        // time); without either the model stays as it was saved.
        ran = script::runmodelCalled();
        if (!ran && (options.run.until || options.run.seed)) ran = runUnlessScriptDid(run, context);
    } catch (const script::ScriptError& e) {
        finishFailedRun(run, e.what(), context);
    } catch (const RunError& e) {
        finishFailedRun(run, e.what(), context);
    }
    // A script may have caught the stop's error and gone on.
    if (files::stopSignal()) finishFailedRun(run, "interrupted", context);
    if (ran) checks::checkRun(kavrin::time());
    finishRun(run, ran, context);
}

}  // namespace kavrin::cli
