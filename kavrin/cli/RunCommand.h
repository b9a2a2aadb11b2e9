// "kavrin run": loads the modules, runs a model script, runs the model when
// the script did not, reports, and writes the files asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "kavrin/outputs/OutputTable.h"

namespace kavrin::cli {

struct RunOptions {
    std::string model;                  // the model script
    std::optional<double> until;        // run to this time
    std::optional<std::uint64_t> seed;  // model seed
    AskedOutputs outputs;               // the files to write (a save among them)
    bool report = true;
    bool warningsAsErrors = false;           // a warning makes the exit status 1
    std::optional<std::size_t> memoryLimit;  // bytes; default a share of the machine's
    // The warm-up the host's run cuts off; else the model's setwarmuptime.
    std::optional<double> warmup;
    // Run one replication of the experiment (both set, or neither):
    // scenario empty stands for the model's only one.
    bool oneReplication = false;
    std::string scenario;
    int replication = 1;
};

// Thrown for failures the user has to fix (missing file, script error, load
// error, unwritable output); what() is the message without "kavrin: ".
class RunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A RunFailure that is the command line's: the model has no such scenario.
class RunUsageFailure : public RunFailure {
public:
    using RunFailure::RunFailure;
};

// Returns when the run and its outputs are done; throws RunFailure (or any
// std::exception) otherwise. The process is to end after it (see Session).
void runModel(const RunOptions& options);

// Ends a command of the program on every way out: closes the script state
// (it refers to model nodes) and tells the modules that the process ends.
// The model and the modules are left to the process's end; under the
// sanitizers they are taken apart as well: the model (its objects belong to
// modules), then the modules.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
};

// What a command's run leaves for its report and its outputs besides the
// model.
struct RunContext {
    std::string title;     // the model's name, heading the charts
    double warmupCut = 0;  // the warm-up the host's run cut off; 0: none
};

// The run the host makes after a script that made none: to --until, else
// to the break manager's run length, its warm-up cut off (hostRun); none
// without either. Whether it ran.
bool runUnlessScriptDid(const RunOptions& options, RunContext& run);

// Loads the modules and installs the script state, seeded when asked.
void startSession(const RunOptions& options);

// The run the host makes: resets the model and runs it to stopTime, the
// warm-up (options.warmup, else the model's setwarmuptime) cut off as an
// experiment cuts it off: the statistics count again from there.
void hostRun(const RunOptions& options, double stopTime, RunContext& run);

// After the scripts and the run: brings the statistics up to date when the
// model ran (a model opened and not run keeps the ones it was saved with),
// prints the report, writes the files asked for and the save.
void finishRun(const RunOptions& options, bool ran, const RunContext& run);

// After a script, reset or run that failed with message failure: when the
// model was reset, reports and writes what happened up to the failure as
// finishRun does (no save). Then throws RunFailure(failure). After a stop
// signal the same, and throws files::Interrupted saying where it stopped
// ("interrupted at time 512").
[[noreturn]] void finishFailedRun(const RunOptions& options, const std::string& failure, const RunContext& run);

}  // namespace kavrin::cli
