// Holds the reference (docs/reference.md) to what the program has: every
// registered script function, module command, class variable, command of
// the program and option has an entry, and every entry names one of them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kavrin/cli/ReferenceEntries.h"

namespace reference_test {

struct Registered {
    std::set<std::string> functions;  // the host's script functions, its own commands among them
    std::set<std::string> commands;   // the commands of the loaded modules
    std::set<std::string> luaOwn;     // Lua's own globals: an entry may describe one, none is needed
    std::map<std::string, std::set<std::string>> classes;      // path -> variables
    std::map<std::string, std::set<std::string>> subcommands;  // "run" -> options; "" the program's own
};

// One line per fault, each saying what to add, move or remove and where.
std::vector<std::string> checkReference(const kavrin::cli::Reference& reference, const Registered& registered,
                                        const std::string& file = "docs/reference.md");

}  // namespace reference_test
