/*
 * Formats doubles with snprintf, in fixed or exponent form, and strips the trailing zeros. special
 * comes first in the figure functions, because decimalsFor takes a log10 that is not finite for
 * zero, infinities or nan. roundTripNumber and shareText go their own way, without special or
 * trimming.
 */
#include "kavrin/files/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kavrin::files {

namespace {

constexpr double fixedFrom = 1e-4, fixedBelow = 1e12;

bool special(double v, std::string& text) {
    if (std::isnan(v))
        text = "nan";
    else if (std::isinf(v))
        text = v > 0 ? "inf" : "-inf";
    else if (v == 0)
        text = "0";
    else
        return false;
    return true;
}

void trimZeros(std::string& s, std::size_t end) {
    // With no point before end the zeros belong to the whole part, so "1200" stays. For an
    // exponent, end is the index of 'e': "1.50000e-05" becomes "1.5e-05".
    if (s.find('.') >= end) return;
    std::size_t last = end;
    while (s[last - 1] == '0') --last;
    if (s[last - 1] == '.') --last;
    s.erase(last, end - last);
}

std::string fixed(double v, int decimals) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    trimZeros(s, s.size());
    // A small negative rounded away is trimmed to "-0": -1e-9 at 5 decimals.
    return s == "-0" ? "0" : s;
}

std::string exponent(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", std::max(digits, 1) - 1, v);
    std::string s = buf;
    trimZeros(s, s.find('e'));
    return s;
}

// The decimals that give a of magnitude within the fixed range its digits.
int decimalsFor(double a, int digits) {
    // At 6 digits, 1234.5 has place 3 and gets 2 decimals; 1202400 has place 6, and the -1 is
    // raised to 0.
    const int place = static_cast<int>(std::floor(std::log10(a)));
    return std::max(0, digits - 1 - place);
}

bool fixedRange(double a) { return a >= fixedFrom && a < fixedBelow; }

}  // namespace

std::string readableNumber(double v, int digits, int maxDecimals) {
    std::string text;
    if (special(v, text)) return text;
    const double a = std::fabs(v);
    if (!fixedRange(a)) return exponent(v, digits);
    return fixed(v, std::min(decimalsFor(a, digits), maxDecimals));
}

std::vector<std::string> readableTogether(const std::vector<double>& values, int digits) {
    // Sets the place for all: 1234.5 beside 0.0123 gives 2 decimals, so "1234.5" and "0.01".
    // Infinities and nan are left out.
    double largest = 0;
    for (double v : values)
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    std::vector<std::string> out;
    for (double v : values) {
        std::string text;
        if (special(v, text))
            out.push_back(text);
        else if (!fixedRange(largest))
            out.push_back(readableNumber(v, digits));
        else
            out.push_back(fixed(v, decimalsFor(largest, digits)));
    }
    return out;
}

IntervalText intervalText(std::optional<double> mean, std::optional<double> halfWidth) {
    if (!mean) return {"-", "-", "-"};
    if (!halfWidth) return {readableNumber(*mean), "-", "-"};
    // The bound farther from zero can set the place: 9.5 ± 1 reaches 10.5, so all three get 4
    // decimals, not 5.
    const auto f = readableTogether({*mean, *mean - *halfWidth, *mean + *halfWidth});
    return {f[0], f[1], f[2]};
}

std::string formatNumber(double v) {
    constexpr int digits = 13, decimals = 7;
    std::string text;
    if (special(v, text)) return text;
    const double a = std::fabs(v);
    // The cap of 7 decimals takes effect below 1e5; 123456789.5 has place 8 and gets 4.
    return a < 1e15 ? fixed(v, std::min(decimalsFor(a, digits), decimals)) : exponent(v, digits);
}

std::string shareText(double fraction) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", fraction * 100.0);
    return buf;
}

std::string confidenceText(double level) { return readableNumber(level * 100, 4) + " %"; }

std::string roundTripNumber(double v) {
    char buf[32];
    // to_chars writes no terminating null, so the string is built up to end; the longest shortest
    // form of a double, 24 characters, fits buf.
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

}  // namespace kavrin::files
