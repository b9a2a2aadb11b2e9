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

// The one line for a command line the parser refused, pointing at the
// command's own --help: an unknown command or option names the close ones.
std::string unknownCommandMessage(CLI::App& app, const std::string& given);
std::string usageErrorMessage(CLI::App& app, const std::string& parserMessage, int argc, char** argv);

// Adds "--version" to the program and the examples of every command it has
// at the time of the call, as the footer of each command's --help.
void addUsage(CLI::App& app);

}  // namespace kavrin::cli
