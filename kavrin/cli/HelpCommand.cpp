/*
 * Answers help requests from two sources, the program's own subcommands and the entries of the
 * built-in reference. Without names it prints the command list; otherwise the texts for the names
 * are gathered in one string and printed together. The first unknown name ends the request with an
 * error and, if one is near enough, a suggestion. addHelpCommand has to run before the command
 * line is parsed and printHelp after it, since printHelp also reads the arguments that the parser
 * left over.
 */
#include "kavrin/cli/HelpCommand.h"

#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "kavrin/cli/CloseNames.h"
#include "kavrin/cli/CommandLine.h"
#include "kavrin/cli/ReferenceEntries.h"

namespace kavrin::cli {

extern const unsigned char referenceText[];  // made from docs/reference.md by the build

namespace {

std::string lastName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A class answers to its full path or to the part after the last slash, so one name can match
// several entries; the other kinds need the full name.
bool names(const ReferenceEntry& e, const std::string& name) {
    if (e.kind == EntryKind::Subcommand) return false;  // the command's own help serves
    if (e.name == name) return true;
    return e.kind == EntryKind::Class && lastName(e.name) == name;
}

std::string commandList(CLI::App& app) {
    std::string text = "Commands of kavrin:\n";
    // The empty filter yields every subcommand; a call without an argument would yield only those
    // parsed.
    for (const CLI::App* sub : app.get_subcommands({})) {
        std::string name = sub->get_name();
        // Pads to 13 columns but leaves at least two spaces: "merge" gets 8 of them, a name of 12
        // letters gets 2.
        name.resize(std::max<std::size_t>(name.size() + 2, 13), ' ');
        text += "  " + name + sub->get_description() + "\n";
    }
    text +=
        "\nkavrin help COMMAND prints a command's options (as kavrin COMMAND --help);\n"
        "kavrin help NAME the reference of a script function, module command,\n"
        "class or class variable, e.g. kavrin help exponential, kavrin help MeanTimeBreak.\n";
    return text;
}

CLI::App* subcommand(CLI::App& app, const std::string& name) {
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

}  // namespace

// The text is a global array, so the pointer stays valid throughout and the caller must not free
// it.
const char* referenceMarkdown() { return reinterpret_cast<const char*>(referenceText); }

// The option writes into names during parsing, so the vector must outlive it.
CLI::App* addHelpCommand(CLI::App& app, std::vector<std::string>& names) {
    CLI::App* help = app.add_subcommand(
        "help", "List the commands, or print a command's help or the reference of a function, class or variable");
    help->add_option("names", names, "A command, script function, module command, class, variable or option")
        ->type_name("NAME ...");
    // An option's name (kavrin help --until) is a name to look up here.
    help->allow_extras();
    help->footer(
        "Examples:\n"
        "  kavrin help run\n"
        "  kavrin help exponential\n"
        "  kavrin help MeanTimeBreak\n"
        "  kavrin help upTimePercent\n");
    return help;
}

int printHelp(CLI::App& app, const std::vector<std::string>& given) {
    std::vector<std::string> asked = given;
    // Leftover arguments are put after the plain names, whatever order they were typed in.
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == "help")
            for (const std::string& extra : sub->remaining()) asked.push_back(extra);
    if (asked.empty()) {
        std::cout << commandList(app);
        return 0;
    }
    // Parsed on the first request that names something and kept for later calls.
    static const Reference reference = readReference(referenceMarkdown());
    std::string out;
    for (const std::string& name : asked) {
        if (!out.empty()) out += "\n";
        // A command takes precedence over a reference entry of the same name.
        if (const CLI::App* sub = subcommand(app, name)) {
            out += sub->help(app.get_name());
            continue;
        }
        std::string found;
        for (const ReferenceEntry& e : reference.entries)
            if (names(e, name)) found += (found.empty() ? "" : "\n") + e.text;
        if (found.empty()) {
            std::vector<std::string> candidates;
            for (const CLI::App* sub : app.get_subcommands({})) candidates.push_back(sub->get_name());
            for (const ReferenceEntry& e : reference.entries)
                if (e.kind != EntryKind::Subcommand)
                    candidates.push_back(e.kind == EntryKind::Class ? lastName(e.name) : e.name);
            std::string best;
            // A close name differs in a third of its letters at most, and
            // not in all of them.
            std::size_t bestDistance = std::min(std::max<std::size_t>(2, name.size() / 3) + 1, name.size());
            // The starting bound must be undercut: a name of 12 letters starts at 5 and accepts up
            // to 4 differences, one of 2 letters accepts 1. Of equally close names the first
            // stays, so commands win over reference entries.
            for (const std::string& c : candidates) {
                const std::size_t d = nameDistance(name, c);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            // Help already found for earlier names is still printed, and flushed so that it comes
            // before the error.
            std::cout << out << std::flush;
            printError(
                "no help for '" + name +
                "': it is no command of the program and no function, class, "
                "variable or option of the reference" +
                (best.empty() ? std::string(" (kavrin help lists the commands)") : " (did you mean " + best + "?)"));
            return 2;
        }
        out += found;
    }
    std::cout << out;
    return 0;
}

}  // namespace kavrin::cli
