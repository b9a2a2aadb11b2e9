#include "kavrin/cli/OpenCommand.h"

#include <filesystem>

#include "kavrin/cli/OutputNames.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/script/Script.h"

namespace kavrin::cli {

std::optional<std::string> openOutputConflict(const OpenOptions& options) {
    const auto outputs = outputsOf(options.run);
    for (const std::string& script : options.scripts)
        if (auto conflict = outputNameConflict(script, outputs)) return conflict;
    auto others = outputs;
    std::erase_if(others, [](const auto& o) { return o.first == "--save"; });
    if (auto conflict = outputNameConflict(options.file, others)) return conflict;
    if (!options.run.save.empty())
        for (const auto& [option, path] : others)
            if (files::sameFile(path, options.run.save))
                return option + " and --save both name " + path + "; each output needs a file of its own";
    return std::nullopt;
}

void openModel(const OpenOptions& options) {
    Session session;
    startSession(options.run);
    try {
        persist::openModelFile(options.file);
    } catch (const persist::ModelFileError& e) {
        throw RunFailure(e.what());
    }
    const std::string title = std::filesystem::path(options.file).filename().string();
    bool ran = false;
    try {
        for (const std::string& script : options.scripts) script::runFile(script);
        // A script that ran the model is in charge of its runs, as in "run";
        // otherwise --until resets and runs it, and without it the model
        // stays as it was saved.
        ran = script::runmodelCalled();
        if (!ran && options.run.until) {
            resetmodel();
            runmodel(*options.run.until);
            ran = true;
        }
    } catch (const script::ScriptError& e) {
        finishFailedRun(options.run, e.what(), title);
    } catch (const RunError& e) {
        finishFailedRun(options.run, e.what(), title);
    }
    finishRun(options.run, ran, title);
}

}  // namespace kavrin::cli
