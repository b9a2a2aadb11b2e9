// kavrin help [NAME ...]: the program's commands, a command's help, or the
// entry of the reference (docs/reference.md, carried in the program as it
// was at build time) for a function, class, variable or option.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kavrin::cli {

// Adds the help command to the program; its names go to `names`.
CLI::App* addHelpCommand(CLI::App& app, std::vector<std::string>& names);

// Prints the help asked for on standard output. 0, or 2 when a name is
// neither a command nor in the reference (one line on standard error,
// with the closest names).
int printHelp(CLI::App& app, const std::vector<std::string>& names);

// The reference's text.
const char* referenceMarkdown();

}  // namespace kavrin::cli
