// kavrin: the command-line host.
//
//   kavrin run MODEL.lua [--until T] [--seed N] [--schedule-csv FILE]
//                        [--trace FILE] [--gantt FILE] [--report|--no-report]
//
// Exit status: 0 done, 1 the model, a module or an output failed, 2 the
// command line is wrong. Every failure is one line on standard error,
// starting "kavrin: ".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "kavrin/cli/RunCommand.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

void printError(const std::string& message) {
    std::fflush(stdout);
    std::cerr << "kavrin: " << message << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kavrin: runs simulation models with the modules built beside it", "kavrin"};
    app.require_subcommand(1);

    kavrin::cli::RunOptions options;
    double until = 0;
    std::uint64_t seed = 0;
    CLI::App* run = app.add_subcommand("run", "Run a model script, then report on the break manager's members");
    run->add_option("model", options.model, "The model script (Lua)")->required();
    CLI::Option* untilOption =
        run->add_option("--until", until, "Reset and run the model to this time (when the script does not run it)")
            ->check(CLI::NonNegativeNumber);
    CLI::Option* seedOption = run->add_option("--seed", seed, "Model seed of the random streams");
    run->add_option("--schedule-csv", options.scheduleCsv, "Write the member schedules as CSV to FILE");
    run->add_option("--trace", options.trace, "Write every down and resume as CSV to FILE");
    run->add_option("--gantt", options.gantt, "Write a Gantt chart of the down intervals as SVG to FILE");
    run->add_flag("--report,!--no-report", options.report, "Print the member report (default) or not");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        printError(std::string(e.what()) + " (see kavrin run --help)");
        return exitUsage;
    }
    if (untilOption->count() > 0) options.until = until;
    if (seedOption->count() > 0) options.seed = seed;

    try {
        kavrin::cli::runModel(options);
    } catch (const std::exception& e) {
        printError(e.what());
        return exitFailure;
    } catch (...) {
        printError("the run failed for an unknown reason");
        return exitFailure;
    }
    std::fflush(stdout);
    return 0;
}
