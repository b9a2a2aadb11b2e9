#include "kavrin/cli/OutputOptions.h"

#include <CLI/CLI.hpp>

namespace kavrin::cli {

void addOutputOptions(CLI::App& app, OutputCommand command, AskedOutputs& asked) {
    const std::span<const OutputRow> table = outputTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].commands & command)
            app.add_option(table[i].option, asked.paths[i], table[i].help)->type_name(table[i].typeName);
}

}  // namespace kavrin::cli
