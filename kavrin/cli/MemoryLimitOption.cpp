/*
 * Defines the memory limit option, turns its text into a byte count and checks that count against
 * a least value. The option only stores text during parsing; readMemoryLimit has to be called
 * afterwards to fill the run options.
 */
#include "kavrin/cli/MemoryLimitOption.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kavrin::cli {

CLI::Option* addMemoryLimitOption(CLI::App& command, std::string& text) {
    return command
        .add_option("--memory-limit", text,
                    "Stop a reset or run whose memory would pass SIZE (e.g. 512M, 4G; default half the machine's "
                    "memory)")
        ->type_name("SIZE");
}

std::optional<std::size_t> parseSize(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Refuses text without a leading number, values out of range for a double, infinities, NaN,
    // zero and negatives.
    if (text.empty() || end == text.c_str() || errno != 0 || !std::isfinite(v) || !(v > 0)) return std::nullopt;
    std::string unit(end);
    // "GiB" loses its B, then its i, and leaves "G". A lone "B" is kept and refused below as an
    // unknown unit.
    if (unit.size() > 1 && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
    if (unit.size() > 1 && unit.back() == 'i') unit.pop_back();
    double scale = 1;
    if (unit.size() == 1) {
        const std::string units = "kmgt";
        const auto p = units.find(static_cast<char>(std::tolower(static_cast<unsigned char>(unit[0]))));
        if (p == std::string::npos) return std::nullopt;
        // The position gives the power: g is at 2, so 1.5G is 1.5 * 1024^3 = 1610612736.
        scale = std::pow(1024.0, static_cast<double>(p + 1));
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    const double bytes = v * scale;
    // The upper bound keeps the conversion within a 64-bit size; a fraction of a byte is dropped.
    if (bytes < 1 || bytes > 9.0e18) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

std::optional<std::string> readMemoryLimit(const CLI::Option* option, const std::string& text, RunOptions& options) {
    if (option->count() == 0) return std::nullopt;
    options.memoryLimit = parseSize(text);
    if (!options.memoryLimit) return "--memory-limit needs a size above 0 such as 512M or 4G, not '" + text + "'";
    // The process holds several megabytes before a model adds anything; a
    // budget below that would stop every model at its first checkpoint.
    constexpr std::size_t kLeast = std::size_t{16} << 20;
    // A value that is too small stays in options, so the caller has to heed the returned message.
    if (*options.memoryLimit < kLeast)
        return "--memory-limit needs 16M or more (the host itself takes most of that before a model adds "
               "anything), not '" +
               text + "'";
    return std::nullopt;
}

}  // namespace kavrin::cli
