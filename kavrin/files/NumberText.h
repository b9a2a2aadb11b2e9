// Numbers as text: the one rule for every figure a person reads (the
// console, the HTML page, the charts), and the round-trip form for what a
// program reads back (CSV, JSON, command lines).
//
// The rule for a person:
// - exactly 0 is "0" (-0 too); not a number is "nan", infinities "inf" and
//   "-inf";
// - a figure has `digits` significant digits, never fewer than its whole
//   part holds (1202400, not 1.2024e+06), and no trailing zeros;
// - no exponent from 1e-4 up to 1e12; outside that, "1.5e-05", "2.5e+13";
// - figures read together (a mean and its interval) are rounded at one
//   place, the one the largest of them gets, so they show the same digits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::files {

// Significant digits of a figure: a mean, a deviation, an interval's bound.
inline constexpr int figureDigits = 6;

// maxDecimals caps the digits after the point (a model time's).
std::string readableNumber(double v, int digits = figureDigits, int maxDecimals = 15);

// Each of values, all rounded at the place the largest (by magnitude) gets.
std::vector<std::string> readableTogether(const std::vector<double>& values, int digits = figureDigits);

// A mean and its interval's bounds, read together; "-" for what is not
// known (no mean, or no half-width for the bounds).
struct IntervalText {
    std::string mean, low, high;
};
IntervalText intervalText(std::optional<double> mean, std::optional<double> halfWidth);

// A model time or count: the rule with 13 significant digits and at most
// 7 decimals (the schedule's 1e-7 separations); a time is exact to 1e-7,
// so below 1e15 it takes no exponent (1e-8 is "0", 1e14 whole).
std::string formatNumber(double v);

// A share of a whole, as a percentage with one decimal: "86.9%".
std::string shareText(double fraction);

// A confidence level given as a fraction: "95 %", "97.5 %", "98.33 %".
std::string confidenceText(double level);

// The shortest text that reads back as the same double.
std::string roundTripNumber(double v);

}  // namespace kavrin::files
