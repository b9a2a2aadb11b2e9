// kavrin: the command-line host.
//
//   kavrin run MODEL.lua [--until T] [--seed N] [--schedule-csv FILE]
//                        [--trace FILE] [--gantt FILE] [--merge-report FILE]
//                        [--report|--no-report] [--save FILE] [--memory-limit SIZE]
//                        [--warmup W] [--scenario NAME] [--replication R]
//                        [--warnings-as-errors]
//   kavrin open FILE [SCRIPT.lua ...] [the options of run but the model]
//   kavrin experiment MODEL.lua [--replications N|A-B] [--jobs J] ... (ExperimentCommand.h)
//   kavrin merge PART.json ... --out FILE.json
//   kavrin help [COMMAND | NAME ...]
//   kavrin --version
//
// Exit status: 0 done (warnings are told on standard error and change it
// only under --warnings-as-errors), 1 the model, a module or an output
// failed, 2 the command line is wrong (an experiment: 1 also when a
// replication failed), 128 + the signal when stopped by one (130 for
// Ctrl-C; StopSignals.h). Every failure is one line on standard error,
// starting "kavrin: ".
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "kavrin/cli/CommandLine.h"
#include "kavrin/cli/ExperimentCommand.h"
#include "kavrin/cli/HelpCommand.h"
#include "kavrin/cli/MemoryLimitOption.h"
#include "kavrin/cli/OpenCommand.h"
#include "kavrin/cli/OutputNames.h"
#include "kavrin/cli/OutputOptions.h"
#include "kavrin/cli/RunCommand.h"
#include "kavrin/cli/Usage.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/experiment/Results.h"
#include "kavrin/files/StackOverflow.h"
#include "kavrin/files/StopSignals.h"
#include "kavrin/script/Script.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

using kavrin::cli::parseSeed;
using kavrin::cli::parseTime;
using kavrin::cli::printError;

// Serves both run and open: the caller passes the chosen command's options and texts. An option
// that was not given leaves its field as it was; a text that does not parse prints one error and
// returns false, and the caller exits with the usage status.
bool readTimeAndSeed(const CLI::Option* untilOption, const std::string& until, const CLI::Option* seedOption,
                     const std::string& seed, kavrin::cli::RunOptions& options) {
    // count() tells an option that was not given from one given with an empty text, which the text
    // alone could not.
    if (untilOption->count() > 0) {
        options.until = parseTime(until);
        if (!options.until) {
            printError("--until needs a model time of 0 or more, not '" + until + "'");
            return false;
        }
    }
    if (seedOption->count() > 0) {
        options.seed = parseSeed(seed);
        if (!options.seed) {
            printError(std::string(kavrin::cli::kSeedRule) + ", not '" + seed + "'");
            return false;
        }
    }
    return true;
}

// run's --warmup, --scenario and --replication.
bool readReplicationOptions(const CLI::Option* warmupOption, const std::string& warmup,
                            const CLI::Option* scenarioOption, const CLI::Option* replicationOption,
                            const std::string& replication, kavrin::cli::RunOptions& options) {
    if (warmupOption->count() > 0) {
        options.warmup = parseTime(warmup);
        if (!options.warmup) {
            printError("--warmup needs a model time of 0 or more, not '" + warmup + "'");
            return false;
        }
    }
    options.oneReplication = scenarioOption->count() > 0 || replicationOption->count() > 0;
    if (options.oneReplication && options.model == "-") {
        printError(
            "one replication reads its model twice, as an experiment does, so it cannot come from standard "
            "input; name the model's file");
        return false;
    }
    if (replicationOption->count() > 0) {
        const std::optional<std::uint64_t> r = parseSeed(replication);
        constexpr auto most = static_cast<std::uint64_t>(kavrin::experiment::maxReplications);
        if (!r || *r < 1 || *r > most) {
            printError("--replication needs a replication number from 1 to " + std::to_string(most) + ", not '" +
                       replication + "'");
            return false;
        }
        options.replication = static_cast<int>(*r);
    }
    return true;
}

// run's command line: the options and the texts they read.
struct RunLine {
    CLI::App* command = nullptr;
    kavrin::cli::RunOptions options;
    std::string until, seed, memoryLimit, warmup, replication;
    CLI::Option *untilOption = nullptr, *seedOption = nullptr, *warmupOption = nullptr, *scenarioOption = nullptr,
                *replicationOption = nullptr;
    const CLI::Option* memoryOption = nullptr;
};

// open's.
struct OpenLine {
    CLI::App* command = nullptr;
    kavrin::cli::OpenOptions open;
    std::string until, seed, memoryLimit;
    CLI::Option *untilOption = nullptr, *seedOption = nullptr;
    const CLI::Option* memoryOption = nullptr;
};

void addRunCommand(CLI::App& app, RunLine& l) {
    CLI::App* run = l.command =
        app.add_subcommand("run", "Run a model script, then report on the break manager's members");
    kavrin::cli::RunOptions& options = l.options;
    run->add_option("model", options.model, "The model script (Lua)")->required()->type_name("FILE.lua");
    l.untilOption = run->add_option("--until", l.until, kavrin::cli::kUntilHelp)->type_name("T");
    l.seedOption = run->add_option("--seed", l.seed, "Model seed of the random streams")->type_name("N");
    kavrin::cli::addOutputOptions(*run, kavrin::cli::runCommand, options.outputs);
    run->add_flag_callback(
        "--report", [&options] { options.report = true; }, "Print the member report (the default)");
    run->add_flag_callback(
        "--no-report", [&options] { options.report = false; }, "Print no member report");
    run->add_flag("--warnings-as-errors", options.warningsAsErrors, "Exit with status 1 when the run gave a warning");
    l.memoryOption = kavrin::cli::addMemoryLimitOption(*run, l.memoryLimit);
    l.warmupOption = run->add_option("--warmup", l.warmup,
                                     "Cut this warm-up off the host's run (default: the model's setwarmuptime)")
                         ->type_name("W");
    l.scenarioOption =
        run->add_option("--scenario", options.scenario, "Run one replication of the experiment: of this scenario")
            ->type_name("NAME");
    l.replicationOption =
        run->add_option("--replication", l.replication, "Run one replication of the experiment: this one (default 1)")
            ->type_name("R");
}

void addOpenCommand(CLI::App& app, OpenLine& l) {
    CLI::App* open = l.command = app.add_subcommand("open", "Open a saved model, run scripts in it, optionally run it");
    kavrin::cli::RunOptions& run = l.open.run;
    open->add_option("file", l.open.file, "The saved model")->required()->type_name("FILE");
    open->add_option("scripts", l.open.scripts, "Scripts run in the opened model, in order")->type_name("SCRIPT.lua");
    l.untilOption = open->add_option("--until", l.until, kavrin::cli::kUntilHelp)->type_name("T");
    l.seedOption = open->add_option("--seed", l.seed, "Model seed of the random streams")->type_name("N");
    kavrin::cli::addOutputOptions(*open, kavrin::cli::openCommand, run.outputs);
    open->add_flag_callback(
        "--report", [&run] { run.report = true; }, "Print the member report (the default)");
    open->add_flag_callback(
        "--no-report", [&run] { run.report = false; }, "Print no member report");
    open->add_flag("--warnings-as-errors", run.warningsAsErrors, "Exit with status 1 when the run gave a warning");
    l.memoryOption = kavrin::cli::addMemoryLimitOption(*open, l.memoryLimit);
}

// The one command there is; anything else gets a plain answer before the
// parser's more general ones. 0 when the first word may be parsed.
int refuseFirstWord(CLI::App& app, int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first.empty()) {
        printError("no command given: use kavrin run MODEL.lua [options] (kavrin run --help lists them)");
        return exitUsage;
    }
    if (first[0] != '-' && first != "run" && first != "open" && first != "help" &&
        !kavrin::cli::ExperimentCommands::names(first)) {
        printError(kavrin::cli::unknownCommandMessage(app, first));
        return exitUsage;
    }
    return 0;
}

// The values of run's or open's options, and the outputs' names checked;
// false (told) when the command line is wrong.
bool readRunLine(RunLine& l) {
    if (!readTimeAndSeed(l.untilOption, l.until, l.seedOption, l.seed, l.options)) return false;
    if (auto error = kavrin::cli::readMemoryLimit(l.memoryOption, l.memoryLimit, l.options)) {
        printError(*error);
        return false;
    }
    if (!readReplicationOptions(l.warmupOption, l.warmup, l.scenarioOption, l.replicationOption, l.replication,
                                l.options))
        return false;
    if (auto conflict = kavrin::cli::outputNameConflict(l.options.model, l.options.outputs.list())) {
        printError(*conflict);
        return false;
    }
    return true;
}

bool readOpenLine(OpenLine& l) {
    if (!readTimeAndSeed(l.untilOption, l.until, l.seedOption, l.seed, l.open.run)) return false;
    if (auto error = kavrin::cli::readMemoryLimit(l.memoryOption, l.memoryLimit, l.open.run)) {
        printError(*error);
        return false;
    }
    if (auto conflict = kavrin::cli::openOutputConflict(l.open)) {
        printError(*conflict);
        return false;
    }
    return true;
}

// Runs the command; its exit status, every failure told in one line.
template <class Command>
int statusOf(Command command) {
    try {
        command();
        return 0;
    } catch (const kavrin::cli::RunUsageFailure& e) {
        printError(e.what());
        return exitUsage;
    } catch (const kavrin::files::Interrupted& e) {
        printError(e.what());
        return e.status();
    } catch (const std::exception& e) {
        printError(e.what());
        return exitFailure;
    } catch (...) {
        printError("the run failed for an unknown reason");
        return exitFailure;
    }
}

// The warnings, then standard output: a write to it that failed fails the
// program.
int finalStatus(int status, bool warningsAsErrors) {
    // A failure is the one thing to tell.
    if (status == 0 && kavrin::cli::tellWarnings() && warningsAsErrors) status = exitFailure;
    std::cout.flush();
    const int outputError =
        std::cout.fail() && kavrin::standardOutputError() == 0 ? EIO : kavrin::standardOutputError();
    if (outputError != 0) {
        if (status == 0) printError(std::string("cannot write standard output: ") + std::strerror(outputError));
        return exitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is a write error to report, not a
    // signal that ends the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    kavrin::files::installStopSignals();
    kavrin::files::installStackOverflowReport();
    kavrin::watchStopFlag(kavrin::files::stopFlag());
    kavrin::files::setStopCallback(&kavrin::script::interruptScripts);
    CLI::App app{"kavrin: runs simulation models with the modules built beside it", "kavrin"};
    app.require_subcommand(1);
    RunLine run;
    addRunCommand(app, run);
    OpenLine open;
    addOpenCommand(app, open);
    kavrin::cli::ExperimentCommands experiments(app);
    std::vector<std::string> helpNames;
    CLI::App* help = kavrin::cli::addHelpCommand(app, helpNames);
    kavrin::cli::addUsage(app);

    if (const int refused = refuseFirstWord(app, argc, argv)) return refused;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        printError(kavrin::cli::usageErrorMessage(app, e.what(), argc, argv));
        return exitUsage;
    }
    if (help->parsed()) return kavrin::cli::printHelp(app, helpNames);
    if (experiments.chosen()) return experiments.run();
    if (open.command->parsed()) {
        if (!readOpenLine(open)) return exitUsage;
        return finalStatus(statusOf([&] { kavrin::cli::openModel(open.open); }), open.open.run.warningsAsErrors);
    }
    if (!readRunLine(run)) return exitUsage;
    return finalStatus(statusOf([&] { kavrin::cli::runModel(run.options); }), run.options.warningsAsErrors);
}
