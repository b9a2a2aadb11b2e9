// The summary statistics and the result file, without running a model.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <vector>

#include "kavrin/experiment/Results.h"
#include "kavrin/experiment/Statistics.h"

namespace {

using namespace kavrin::experiment;

// Checks Student t quantiles against tabulated values, summaries of ordinary and extreme samples,
// and the result file's round trip, merging and rejection of damaged text. The file tests build
// their results by hand with slice(), so a whole range and its parts come from the same formulas
// and can be compared as text, byte for byte. Numbers are compared exactly where the arithmetic
// must not drift and within a tolerance where rounding is expected.
TEST(StatisticsTest, StudentQuantilesMatchTheTables) {
    const struct {
        int df;
        double t;
    } table[] = {{1, 12.706204736},   {2, 4.302652730},    {3, 3.182446305},     {4, 2.776445105},
                 {9, 2.262157163},    {19, 2.093024054},   {30, 2.042272456},    {100, 1.983971519},
                 {1999, 1.961151420}, {2001, 1.961150233}, {100000, 1.959987708}};
    // Both sides of 2000, where the series gives way to the expansion.
    for (const auto& row : table) EXPECT_NEAR(studentT95(row.df), row.t, 2e-9) << "df " << row.df;
}

TEST(StatisticsTest, StudentQuantilesAtOtherConfidences) {
    // The Bonferroni levels of a comparison: 1 - 0.05 / k.
    const struct {
        int df;
        double confidence, t;
    } table[] = {{19, 0.975, 2.433440211},
                 {10, 0.99, 3.169272673},
                 {3, 0.9, 2.353363435},
                 {1, 0.99, 63.65674116},
                 {5000, 0.99, 2.576813}};
    // The expected value above 2000 degrees of freedom has only six decimals, so it gets the wider
    // 1e-5; the others must agree to 2e-8.
    for (const auto& row : table)
        EXPECT_NEAR(studentT(row.df, row.confidence), row.t, row.df > 2000 ? 1e-5 : 2e-8)
            << row.df << " " << row.confidence;
    // Full confidence would need an infinite quantile, and zero degrees of freedom have no
    // distribution: both must answer NaN, not a number that looks usable.
    EXPECT_TRUE(std::isnan(studentT(5, 1.0)));
    EXPECT_TRUE(std::isnan(studentT(0, 0.95)));
}

TEST(StatisticsTest, SummaryOfSamples) {
    // The samples add up to 40, so the mean is 5; the squared deviations add up to 32, and
    // dividing by n - 1 = 7 gives sd = sqrt(32 / 7), about 2.138.
    const Summary s = summarize({2, 4, 4, 4, 5, 5, 7, 9});
    EXPECT_EQ(s.count, 8);
    EXPECT_DOUBLE_EQ(*s.mean, 5);
    EXPECT_NEAR(*s.sd, 2.138089935, 1e-9);
    // 2.364624252 is the 95% quantile for 7 degrees of freedom, so the half-width is t * sd /
    // sqrt(n), about 1.787.
    EXPECT_NEAR(*s.halfWidth, 2.364624252 * 2.138089935 / std::sqrt(8.0), 1e-8);

    // One sample has a mean but no spread to estimate, so sd and halfWidth stay empty; with no
    // samples the mean is empty too.
    const Summary one = summarize({3});
    EXPECT_EQ(*one.mean, 3);
    EXPECT_FALSE(one.sd || one.halfWidth);
    EXPECT_FALSE(summarize({}).mean);
}

TEST(StatisticsTest, ExtremeSamplesGiveFiniteSummariesOrSaySo) {
    // Two values of big already add up to more than a double holds, so a plain sum would turn the
    // mean infinite.
    constexpr double big = 1.7e308, tiny = 4e-320;  // tiny is subnormal
    const struct {
        std::vector<double> samples;
        double mean, sd;  // NAN: left out
        bool beyondRange;
    } table[] = {
        // A constant spreads by nothing, exactly.
        {{0.1, 0.1, 0.1}, 0.1, 0, false},
        {{0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7}, 0.7, 0, false},
        {{big, big, big}, big, 0, false},
        {{-big, -big}, -big, 0, false},
        {{tiny, tiny, tiny}, tiny, 0, false},
        {{big, big / 2}, 0.75 * big, std::sqrt(2.0) / 4 * big, true},  // the interval's upper end overflows
        {{big, -big}, 0, NAN, true},
    };
    for (const auto& row : table) {
        const Summary s = summarize(row.samples);
        ASSERT_TRUE(s.mean) << row.samples[0];
        EXPECT_DOUBLE_EQ(*s.mean, row.mean) << row.samples[0];
        EXPECT_EQ(s.beyondRange, row.beyondRange) << row.samples[0];
        // NAN marks a row whose deviation itself is out of range: for big and -big it is sqrt(2) *
        // 1.7e308, about 2.4e308, so sd must be left empty.
        if (std::isnan(row.sd)) {
            EXPECT_FALSE(s.sd);
        } else {
            ASSERT_TRUE(s.sd);
            if (row.sd == 0) {
                EXPECT_EQ(*s.sd, 0) << row.samples[0];
                EXPECT_EQ(*s.halfWidth, 0);
            } else {
                // The ratio makes this a relative tolerance; an absolute one would mean nothing
                // for deviations near 6e307.
                EXPECT_NEAR(*s.sd / row.sd, 1, 1e-12);
            }
        }
        // A half-width may be given only if both ends of the interval are finite.
        if (s.halfWidth) {
            EXPECT_TRUE(std::isfinite(*s.mean + *s.halfWidth) && std::isfinite(*s.mean - *s.halfWidth));
        }
        EXPECT_EQ(s.halfWidth.has_value(), !row.beyondRange);
    }
    // EXPECT_DOUBLE_EQ in the loop lets a few units in the last place pass; this demands the very
    // same value.
    EXPECT_EQ(*summarize({big, big, big}).mean, big);
    // An ordinary mean is still the plain loop's, bit for bit.
    const std::vector<double> ordinary{0.1, 0.2, 0.7, 1e-3, 13.25};
    double sum = 0;
    for (double v : ordinary) sum += v;
    EXPECT_EQ(*summarize(ordinary).mean, sum / 5);
}

// A hand-made result for replications first to last of two scenarios. Values depend on the
// replication number alone, so slices 1-3 and 4-5 hold together what 1-5 holds. Replication 3 of B
// fails, and products such as 3 * 0.1 need all their digits to read back unchanged.
ExperimentResult slice(int first, int last) {
    ExperimentResult r;
    r.modelFile = "m.lua";
    r.modelDigest = "0123";
    r.seed = 7;
    r.first = first;
    r.last = last;
    r.scenarios = {"A", "B"};
    r.measures = {"x"};
    r.outcomes.assign(2, {});
    for (int i = first; i <= last; ++i) {
        r.outcomes[0].push_back({true, {i * 0.1}, ""});
        r.outcomes[1].push_back(i == 3 ? Outcome{false, {}, "boom"} : Outcome{true, {i * 1e300}, ""});
    }
    return r;
}

TEST(StatisticsTest, FileReadsBackToTheSameBytesAndSlicesJoin) {
    const std::string whole = toJson(slice(1, 5));
    EXPECT_EQ(toJson(fromJson(whole, "w.json")), whole);
    // The later slice is given first, so merge has to put replications in order itself.
    const ExperimentResult joined = merge({{"b", slice(4, 5)}, {"a", slice(1, 3)}});
    EXPECT_EQ(toJson(joined), whole);
}

TEST(StatisticsTest, BrokenFilesAreReportedAsData) {
    // The edits below rely on the exact spelling and spacing toJson writes: if find() misses its
    // text, replace() throws std::out_of_range before fromJson is reached.
    const std::string good = toJson(slice(1, 2));
    const std::string broken[] = {
        "",
        "[]",
        "{\"format\": \"kavrin experiment\"}",
        good.substr(0, good.size() / 2),
        std::string(good).replace(good.find("\"last\": 2"), 9, "\"last\": 9"),
        std::string(good).replace(good.find("\"first\": 1"), 10, "\"first\": -1"),
        std::string(good).replace(good.find("\"seed\": 7"), 9, "\"seed\": \"7\""),
        std::string(good).replace(good.find("\"last\": 2"), 9, "\"last\": 1000000000"),
        // Scenario B renamed A throughout: a list that names A twice.
        std::regex_replace(good, std::regex("\"B\""), "\"A\""),
    };
    for (const std::string& text : broken) EXPECT_THROW(fromJson(text, "p.json"), ResultError) << text;
}

}  // namespace
