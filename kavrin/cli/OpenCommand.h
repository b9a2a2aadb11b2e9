// "kavrin open": opens a saved model, runs scripts in it, runs it when
// asked, then reports and writes the files asked for as "kavrin run" does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavrin/cli/RunCommand.h"

namespace kavrin::cli {

struct OpenOptions {
    std::string file;                  // the saved model
    std::vector<std::string> scripts;  // run in order, in the opened model
    RunOptions run;                    // --until, --seed and the outputs; run.model is unused
};

// Why the outputs cannot be written as asked (see outputNameConflict): one
// that ends at a script or, but for --save, at the opened file, or two at
// the same file. Saving over the opened file is what --save is for.
std::optional<std::string> openOutputConflict(const OpenOptions& options);

// Throws RunFailure (or any std::exception); leaves the engine empty.
void openModel(const OpenOptions& options);

}  // namespace kavrin::cli
