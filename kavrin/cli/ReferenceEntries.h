// The entries of the reference (docs/reference.md), read back from its
// text: the page kavrin help prints from and the test suite holds to the
// program.
//
// The page's form, which this reader relies on:
//   "## Functions: ...", "## Distributions"   script functions
//   "## Module commands"                      the module's commands
//   "## Hooks"                                functions a model defines
//   "## Classes"                              classes and their variables
//   "## Command line"                         the program's commands and options
// Any other "## " section is prose. Inside these sections every entry
// starts "### `NAME...`": a function's heading is its call form
// ("### `exponential(location, mean, stream)`"), a class's its path
// ("### `/Ostrelle/PercentBreak`"), a command's "kavrin COMMAND" ("kavrin"
// alone for the program's own options). A class's variables are the rows
// of its table whose first cell is "`name`"; a command's options are the
// "--name" words of the first cell of each row of its table. An entry's
// example is its first ```lua block, and the fenced block after a line
// "Output:" is what the example prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrin::cli {

enum class EntryKind { Function, Command, Hook, Class, Variable, Subcommand, Option };

struct ReferenceEntry {
    EntryKind kind = EntryKind::Function;
    std::string name;     // "exponential", "/Kavrin/Machine", "upTime", "run", "--until"
    std::string owner;    // a variable's class, an option's command ("" for the program's)
    std::string heading;  // as written: "exponential(location, mean, stream)", "| `upTime` | ..."
    int line = 0;         // 1-based line of the heading or row
    std::string text;     // the entry as kavrin help prints it
    std::string example;  // the Lua example, "" when there is none
    bool hasOutput = false;
    std::string output;  // what the example prints
};

struct Reference {
    std::vector<ReferenceEntry> entries;
    std::vector<std::string> problems;  // "line N: ..." for text the reader cannot place
};

Reference readReference(std::string_view markdown);

// "function", "module command", ...
const char* kindName(EntryKind kind);

}  // namespace kavrin::cli
