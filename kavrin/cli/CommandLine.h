// What every command of the program shares on the command line: how a
// failure is told and how option values are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrin::cli {

// Writes "kavrin: <message>" as one line on standard error, after what
// standard output holds so far. Line ends and other control characters
// (from a model's error text) are shown escaped.
void printError(const std::string& message);

// Writes every warning the command met (checks/Warnings.h) as a line
// "kavrin: warning: <text>" on standard error; true when there was one.
// Only a command that succeeded otherwise tells them.
bool tellWarnings();

// A model time for --until or --warmup: a finite number of 0 or more.
std::optional<double> parseTime(const std::string& text);

// A seed for --seed: any 64-bit whole number, digits only.
std::optional<std::uint64_t> parseSeed(const std::string& text);
inline constexpr const char* kSeedRule = "--seed needs a whole number from 0 to 18446744073709551615";
// --until of the commands that run a model once (run, open).
inline constexpr const char* kUntilHelp = "Reset and run the model to this time (when no script runs it)";

}  // namespace kavrin::cli
