/*
 * Compares the parsed reference with the names the program registers, in both directions, and
 * gathers each mismatch as a line of text. The first pass walks the entries, faults those that are
 * repeated, misplaced or name nothing registered, and records what it saw in maps. The later loops
 * walk the registered names and look them up in those maps, so they must run after the first pass
 * has filled them.
 */
#include "tests/reference/ReferenceCheck.h"

namespace reference_test {

using kavrin::cli::EntryKind;
using kavrin::cli::ReferenceEntry;

namespace {

std::string at(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// The empty key holds the program's own options, so it is shown as plain "kavrin", while "run"
// becomes "kavrin run".
std::string commandLabel(const std::string& sub) { return sub.empty() ? "kavrin" : "kavrin " + sub; }

}  // namespace

// Nothing stops at the first fault, and an empty result means that reference and program agree.
// Faults from the entries come in document order, those for missing names in sorted order within
// each loop.
std::vector<std::string> checkReference(const kavrin::cli::Reference& reference, const Registered& registered,
                                        const std::string& file) {
    std::vector<std::string> faults;
    for (const std::string& p : reference.problems) faults.push_back(file + ": " + p);

    // The pointers lead into reference.entries, which stays unchanged during the call. On a
    // repeated name emplace keeps the first entry, so later line numbers refer to that one.
    std::map<std::string, const ReferenceEntry*> callables, classes, subcommands;
    // Keyed by owner first, so two classes or two commands may each have a row of the same name.
    std::map<std::string, std::set<std::string>> variables, options;
    for (const ReferenceEntry& e : reference.entries) {
        switch (e.kind) {
        case EntryKind::Function:
        case EntryKind::Command: {
            // Functions and commands share one map, so a name described once as each counts as a
            // duplicate.
            if (!callables.emplace(e.name, &e).second)
                faults.push_back(at(file, e.line) + "a second entry for '" + e.name + "': keep one");
            // A name registered as both is treated as a command. The chain below reports at most
            // one of unknown, misplaced command or misplaced function.
            const bool isCommand = registered.commands.count(e.name) > 0;
            if (!isCommand && !registered.functions.count(e.name) && !registered.luaOwn.count(e.name))
                faults.push_back(at(file, e.line) + "the entry '### `" + e.heading +
                                 "`' names no script function or module command the program has: remove it, or "
                                 "correct its name");
            else if (isCommand && e.kind != EntryKind::Command)
                faults.push_back(at(file, e.line) + "'" + e.name +
                                 "' is a command of a module: move its entry under '## Module commands'");
            else if (!isCommand && e.kind == EntryKind::Command)
                faults.push_back(at(file, e.line) + "'" + e.name +
                                 "' is no command of a module: move its entry under a '## Functions: ...' section");
            if (e.example.empty())
                faults.push_back(at(file, e.line) + "the entry of '" + e.name +
                                 "' has no example: add a ```lua block that calls it");
            break;
        }
        case EntryKind::Hook: break;  // defined by models, called by the host
        case EntryKind::Class:
            if (!classes.emplace(e.name, &e).second)
                faults.push_back(at(file, e.line) + "a second entry for the class '" + e.name + "': keep one");
            if (!registered.classes.count(e.name))
                faults.push_back(at(file, e.line) + "the entry '### `" + e.name +
                                 "`' names no class of the library: remove it, or correct the path");
            break;
        case EntryKind::Variable: {
            if (!variables[e.owner].insert(e.name).second)
                faults.push_back(at(file, e.line) + "a second row for the variable '" + e.name + "' of '" + e.owner +
                                 "': keep one");
            // Rows of an unregistered class add no fault here, as the lookup finds no set to
            // compare with.
            const auto cls = registered.classes.find(e.owner);
            if (cls != registered.classes.end() && !cls->second.count(e.name))
                faults.push_back(at(file, e.line) + "the class '" + e.owner + "' has no variable '" + e.name +
                                 "': remove the row, or correct its name");
            break;
        }
        case EntryKind::Subcommand:
            if (!subcommands.emplace(e.name, &e).second)
                faults.push_back(at(file, e.line) + "a second entry for '" + commandLabel(e.name) + "': keep one");
            if (!registered.subcommands.count(e.name))
                faults.push_back(at(file, e.line) + "the entry '### `" + e.heading +
                                 "`' names no command of the program: remove it, or correct its name");
            break;
        case EntryKind::Option: {
            // Unlike a variable, an option named in two rows is accepted: the set just absorbs the
            // repeat.
            options[e.owner].insert(e.name);
            const auto sub = registered.subcommands.find(e.owner);
            // A row may name --help under any command, even where the registered options leave it
            // out.
            if (sub != registered.subcommands.end() && !sub->second.count(e.name) && e.name != "--help")
                faults.push_back(at(file, e.line) + "'" + commandLabel(e.owner) + "' has no option " + e.name +
                                 ": remove it from the row, or correct its name");
            break;
        }
        }
    }

    // The map holds entries of either kind, so a function described in the wrong section is
    // reported as misplaced above and not again as missing.
    for (const std::string& name : registered.functions)
        if (!callables.count(name))
            faults.push_back(file + ": no entry for the script function '" + name + "': add '### `" + name +
                             "(parameters)`' under a '## Functions: ...' section, with its result, its errors and a "
                             "```lua example (and the Output: it prints)");
    for (const std::string& name : registered.commands)
        if (!callables.count(name))
            faults.push_back(file + ": no entry for the module command '" + name + "': add '### `" + name +
                             "(parameters)`' under '## Module commands', with its result, its errors and a ```lua "
                             "example (and the Output: it prints)");
    for (const auto& [path, names] : registered.classes) {
        // A class without an entry gives one fault instead of one per variable. The continue also
        // guards classes[path]->line below, where indexing an absent path would insert a null
        // pointer.
        if (!classes.count(path)) {
            faults.push_back(file + ": no entry for the class '" + path + "': add '### `" + path +
                             "`' under '## Classes', with a table | variable | type | default | range | meaning |");
            continue;
        }
        // With variables a and b registered and a row for a only, b gives one fault, placed at the
        // line of the class entry since there is no row to point at.
        for (const std::string& name : names)
            if (!variables[path].count(name))
                faults.push_back(at(file, classes[path]->line) + "the class '" + path + "' has the variable '" + name +
                                 "' without a row: add '| `" + name +
                                 "` | type | default | range | meaning |' to the table under '### `" + path + "`'");
    }
    for (const auto& [sub, names] : registered.subcommands) {
        // Skipping here keeps subcommands[sub] below from yielding a null pointer, as with the
        // classes.
        if (!subcommands.count(sub)) {
            faults.push_back(file + ": no entry for '" + commandLabel(sub) + "': add '### `" + commandLabel(sub) +
                             "`' under '## Command line', with a table | option | meaning |");
            continue;
        }
        for (const std::string& name : names)
            if (!options[sub].count(name))
                faults.push_back(at(file, subcommands[sub]->line) + "'" + commandLabel(sub) + "' has the option " +
                                 name + " without a row: add '| `" + name + " VALUE` | meaning |' (no VALUE for a " +
                                 "flag) to the table under '### `" + commandLabel(sub) + "`'");
    }
    return faults;
}

}  // namespace reference_test
