// What --help and --version say beyond the options themselves: the
// program's version and, per command, an example a user can copy.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace kavrin::cli {

// "kavrin <version>" and the modules it loads by default.
std::string versionText();

// Adds "--version" to the program and the examples of every command it has
// at the time of the call, as the footer of each command's --help.
void addUsage(CLI::App& app);

}  // namespace kavrin::cli
