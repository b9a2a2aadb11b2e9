/*
 * Gives the CLI11 app its help texts and version, and words the errors for a command line that is
 * rejected. Both message functions read the names from the app itself, so their suggestions follow
 * the registered commands and options. addUsage attaches footers only to subcommands that exist
 * when it runs, so it has to come after they are added.
 */
#include "kavrin/cli/Usage.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kavrin/cli/CloseNames.h"

#ifndef KAVRIN_VERSION
// Used when the build sets no version; a value set there must be quoted text, as versionText
// appends it to a string.
#define KAVRIN_VERSION "0.0"
#endif

namespace kavrin::cli {

namespace {

// One or more copyable lines per command; commands missing here get none.
const std::map<std::string, std::string>& examples() {
    // Built once, on the first call. A key has to match a subcommand's name exactly, or its text
    // is not shown.
    static const std::map<std::string, std::string> text = {
        {"run",
         "Examples:\n"
         "  kavrin run examples/serial_line.lua\n"
         "      runs the line to the break manager's run length and prints the reports\n"
         "  kavrin run examples/serial_line.lua --until 2000 --seed 7 --gantt line.svg\n"
         "  kavrin run examples/workshop.lua --merge-report merge.csv --trace trace.csv\n"
         "  kavrin run examples/workshop.lua --seed 7 --save workshop.json\n"
         "\n"
         "The merge report shows, per member and break, the entries of the merged\n"
         "schedule and what the overlap handling did to them. An entry counts as\n"
         "pushed back when it starts exactly 0.0000001 after the end of the entry\n"
         "before it, the gap the overlap handling leaves. The push is its start\n"
         "minus the start its break planned, which is known for evenly spaced\n"
         "breaks and for mean-time breaks whose times are fixed numbers (\"?\"\n"
         "otherwise); an entry pushed to the run length lost what it planned beyond\n"
         "it (known when its down time is a fixed number). Down time is what the\n"
         "down and resume events take: whole-number times within the run length.\n"
         "\n"
         "Environment:\n"
         "  KAVRIN_MODULE_PATH   colon-separated folders of further modules to load\n"},
        {"open",
         "Examples:\n"
         "  kavrin open workshop.json\n"
         "      prints the member report of the model as it was saved\n"
         "  kavrin open workshop.json change.lua --seed 7 --until 480 --save workshop.json\n"
         "      runs change.lua in the opened model, runs it and saves it again\n"},
    };
    return text;
}

}  // namespace

std::string unknownCommandMessage(CLI::App& app, const std::string& given) {
    std::vector<std::string> commands;
    // The empty filter makes CLI11 return every registered subcommand; without an argument it
    // would return only those parsed.
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    // The hint lists the commands when none is close.
    const bool close = !closeNames(given, commands).empty();
    return "unknown command '" + given + "'" + closeNamesHint(given, commands) +
           (close ? " (kavrin help lists the commands)" : "");
}

std::string usageErrorMessage(CLI::App& app, const std::string& parserMessage, int argc, char** argv) {
    CLI::App* command = nullptr;
    if (argc > 1) {
        for (CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == argv[1]) command = sub;
    }
    // The command is looked for in argv[1] alone, so when a global option stands in front of it,
    // the general help is named.
    if (!command) return parserMessage + " (see kavrin --help)";
    const std::string help = " (see kavrin " + command->get_name() + " --help)";
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        // These names can be short or long; one-letter ones are dropped, since only words with two
        // dashes are compared below.
        for (const std::string& name : option->get_fnames())
            if (name.size() > 1) names.push_back("--" + name);
    }
    std::sort(names.begin(), names.end());
    // unique drops neighbouring duplicates only, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The first word that looks like an option and is none of the command's.
    for (int i = 2; i < argc; ++i) {
        std::string_view word = argv[i];
        // Words after a bare -- are positional arguments, not options.
        if (word == "--") break;
        if (!word.starts_with("--")) continue;
        // --sed=7 is looked up as --sed, so the value is no part of the comparison or the message.
        const std::string name(word.substr(0, word.find('=')));
        bool known = false;
        for (const std::string& n : names) known = known || n == name;
        if (!known) return "no option " + name + " for " + command->get_name() + closeNamesHint(name, names) + help;
    }
    // No unknown long option was found, so the trouble is something else, such as a bad value, and
    // the parser's own words are kept.
    return parserMessage + help;
}

std::string versionText() { return std::string("kavrin ") + KAVRIN_VERSION + " (modules: Ostrelle)"; }

void addUsage(CLI::App& app) {
    app.set_version_flag("--version", versionText(), "Print the program's version and exit");
    app.footer("Examples:\n  kavrin run examples/serial_line.lua\n  kavrin run --help\n  kavrin --version");
    for (CLI::App* sub : app.get_subcommands({})) {
        const auto it = examples().find(sub->get_name());
        if (it != examples().end()) sub->footer(it->second);
    }
}

}  // namespace kavrin::cli
