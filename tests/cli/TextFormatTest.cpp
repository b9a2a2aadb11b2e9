// How the reports and CSV files print numbers.
#include <gtest/gtest.h>

#include <limits>

#include "kavrin/outputs/TextFormat.h"

namespace {

TEST(TextFormat, NumbersPrintAtTheirMeaningfulPrecision) {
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
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(kavrin::cli::formatNumber(c.value), c.text) << c.value;
}

}  // namespace
