// How numbers read: a model time, a figure for a person, figures read
// together, shares and confidence levels, and the round-trip form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "kavrin/files/NumberText.h"

namespace {

using namespace kavrin::files;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NumberText, ModelTimesPrintAtTheirMeaningfulPrecision) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {480, "480"},
        {1e14, "100000000000000"},
        {2.5, "2.5"},
        {95.0000001, "95.0000001"},          // a pushed-back start keeps its separation
        {123456.0000001, "123456.0000001"},  // up to 13 significant digits
        {17081000.0000002, "17081000"},      // a long sum's rounding is not shown
        {1234567.891, "1234567.891"},
        {-3.25, "-3.25"},
        {1e-8, "0"},
        {inf, "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(NumberText, FiguresForAPersonFollowOneRule) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1202400, "1202400"},  // the whole part is never cut to an exponent
        {1028808.37, "1028808"},
        {0.1234567, "0.123457"},
        {2.5, "2.5"},
        {-12.345678, "-12.3457"},
        {99.99999999, "100"},
        {1e-4, "0.0001"},             // the fixed range starts here
        {0.000012345, "1.2345e-05"},  // and ends below it
        {999999999999.0, "999999999999"},
        {1e12, "1e+12"},
        {2.5e13, "2.5e+13"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(readableNumber(c.value), c.text) << c.value;
}

TEST(NumberText, AMeanAndItsIntervalShowTheSameDigits) {
    const struct {
        double mean, halfWidth;
        const char *textMean, *low, *high;
    } cases[] = {
        // A six-figure mean: the bounds whole too, no exponent beside it.
        {1028808.3, 11658.1, "1028808", "1017150", "1040466"},
        {12.345678, 0.25, "12.3457", "12.0957", "12.5957"},
        // A difference that is 0 up to rounding reads 0 at the bounds' place.
        {1e-17, 0.5, "0", "-0.5", "0.5"},
        {3e-7, 2e-7, "3e-07", "1e-07", "5e-07"},
    };
    for (const auto& c : cases) {
        const IntervalText t = intervalText(c.mean, c.halfWidth);
        EXPECT_EQ(t.mean, c.textMean) << c.mean;
        EXPECT_EQ(t.low, c.low) << c.mean;
        EXPECT_EQ(t.high, c.high) << c.mean;
    }
    const IntervalText alone = intervalText(2.5, std::nullopt);
    EXPECT_EQ(alone.mean + alone.low + alone.high, "2.5--");
    EXPECT_EQ(intervalText(std::nullopt, 1.0).mean, "-");
}

TEST(NumberText, SharesAndConfidenceLevels) {
    EXPECT_EQ(shareText(0.869), "86.9%");
    EXPECT_EQ(shareText(1), "100.0%");
    const struct {
        double level;
        const char* text;
    } levels[] = {{0.95, "95 %"}, {0.975, "97.5 %"}, {1 - 0.05 / 3, "98.33 %"}, {0.99, "99 %"}};
    for (const auto& c : levels) EXPECT_EQ(confidenceText(c.level), c.text) << c.level;
}

TEST(NumberText, RoundTripTextsReadBackAsTheSameNumber) {
    for (double v : {0.1, 1.0 / 3, 1e-300, 123456789.123456789, -2.5e17, 95.0000001}) {
        const std::string text = roundTripNumber(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(roundTripNumber(0.1), "0.1");
}

}  // namespace
