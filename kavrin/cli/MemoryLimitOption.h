// --memory-limit SIZE of the commands that run a model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "kavrin/cli/RunCommand.h"

namespace kavrin::cli {

CLI::Option* addMemoryLimitOption(CLI::App& command, std::string& text);

// "512M", "2G", "1.5GiB", "100000000": a byte count above 0 (K, M, G and
// T are powers of 1024).
std::optional<std::size_t> parseSize(const std::string& text);

// Sets options.memoryLimit when the option was given; the message for a
// bad size otherwise.
std::optional<std::string> readMemoryLimit(const CLI::Option* option, const std::string& text, RunOptions& options);

}  // namespace kavrin::cli
