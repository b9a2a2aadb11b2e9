// "kavrin experiment" and "kavrin merge": their options on the program's
// command line and what they do.
#pragma once

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace kavrin::cli {

class ExperimentCommands {
public:
    // Adds both subcommands to app.
    explicit ExperimentCommands(CLI::App& app);
    ~ExperimentCommands();
    ExperimentCommands(const ExperimentCommands&) = delete;
    ExperimentCommands& operator=(const ExperimentCommands&) = delete;

    static bool names(const std::string& command) { return command == "experiment" || command == "merge"; }
    // After parsing: whether one of them was chosen, and running it (the
    // program's exit status).
    bool chosen() const;
    int run();

private:
    struct Options;
    std::unique_ptr<Options> options_;
};

}  // namespace kavrin::cli
