/*
 * Registers a command's output options by walking the output table and keeping the rows whose
 * commands mask has the command's bit. The Gantt chart's settings follow for run and open alone.
 */
#include "kavrin/cli/OutputOptions.h"

#include <CLI/CLI.hpp>

namespace kavrin::cli {

void addOutputOptions(CLI::App& app, OutputCommand command, AskedOutputs& asked) {
    const std::span<const OutputRow> table = outputTable();
    // Row i stores into asked.paths[i], so the two stay in step by index, and asked must outlive
    // the parsing.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].commands & command)
            app.add_option(table[i].option, asked.paths[i], table[i].help)->type_name(table[i].typeName);
    if (command & (runCommand | openCommand)) {
        app.add_option("--gantt-from", asked.gantt.from, "Draw the Gantt chart from this model time (default 0)")
            ->type_name("T");
        app.add_option("--gantt-to", asked.gantt.to, "Draw the Gantt chart to this model time (default the run's end)")
            ->type_name("T");
        app.add_flag_callback(
            "--gantt-no-flow", [&asked] { asked.gantt.flow = false; },
            "Leave the starved and blocked strips out of the Gantt chart");
    }
}

}  // namespace kavrin::cli
