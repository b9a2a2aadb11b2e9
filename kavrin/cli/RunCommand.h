// "kavrin run": loads the modules, runs a model script, runs the model when
// the script did not, reports, and writes the files asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavrin::cli {

struct RunOptions {
    std::string model;                       // the model script
    std::optional<double> until;             // run to this time
    std::optional<std::uint64_t> seed;       // model seed
    std::string scheduleCsv, trace, gantt;  // files to write; empty: none
    std::string mergeReport;
    bool report = true;
};

// Thrown for failures the user has to fix (missing file, script error, load
// error, unwritable output); what() is the message without "kavrin: ".
class RunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns when the run and its outputs are done; throws RunFailure (or any
// std::exception) otherwise. Leaves the engine empty either way.
void runModel(const RunOptions& options);

}  // namespace kavrin::cli
