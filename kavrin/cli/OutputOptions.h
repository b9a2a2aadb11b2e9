// The output options of a command, declared from the output table
// (outputs/OutputTable.h): the same option, type and help text for every
// command that offers the output.
#pragma once

#include "kavrin/outputs/OutputTable.h"

namespace CLI {
class App;
}

namespace kavrin::cli {

// Adds to app an option for each output that command (an OutputCommand)
// offers, its path going to asked.
void addOutputOptions(CLI::App& app, OutputCommand command, AskedOutputs& asked);

}  // namespace kavrin::cli
