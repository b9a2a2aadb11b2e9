/*
 * Prints the program's error and warning lines and reads times and seeds from option text. The two
 * parsers give nothing for text they refuse and leave the message to the caller.
 */
#include "kavrin/cli/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "kavrin/checks/Warnings.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/files/PrintableText.h"

namespace kavrin::cli {

void printError(const std::string& message) {
    // Without the flush, buffered output could appear after the error it came before.
    std::fflush(stdout);
    // Whatever a message quotes, one line of a readable length, safe on a
    // terminal.
    std::cerr << "kavrin: " + files::terminalText(boundedText(message, 16 * kMessageTextLimit)) << std::endl;
}

bool tellWarnings() {
    const auto warnings = checks::takeWarnings();
    for (const checks::Warning& w : warnings) printError("warning: " + w.text);
    return !warnings.empty();
}

std::optional<double> parseTime(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // errno catches a number out of range, such as 1e999, and the end test catches trailing text,
    // such as "10s".
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseSeed(const std::string& text) {
    // Signs must be refused before strtoull, which would take "-1" and wrap it to a huge value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace kavrin::cli
