// The warm-up study: each period's value is the measure over that period
// alone, the periods and window as asked, and MSER-5's suggestion.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/experiment/Truncation.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// A part every 4 from the start, so 0.25 a time unit in any period; the
// first 200 make parts twice as slow.
const char* steadyLine = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarcode(m, "cycletime", "if time() < 200 then return 8 end return 4")
setBreakManagerTotolTime(2000)
setwarmuptime(300)
addmeasure("throughput", 'return getvarnum(node("/M"), "stats_parts") / getRunTime()')
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("clock", "return time()")
)lua";

class WarmupSeriesTest : public cli_test::CommandLineTest {};

TEST_F(WarmupSeriesTest, EachPeriodHoldsTheMeasureOfThatPeriodAlone) {
    model("m.lua", steadyLine);
    // Twenty periods over the 2000 time units make 100 each. They start at time 0 although the
    // model sets a warm-up of 300, since the study needs to see the start that a warm-up would
    // hide.
    const Result r = kavrin(
        "experiment m.lua --replications 2 --warmup-plot w.svg --warmup-periods 20 --warmup-window 3 --out r.json");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json w = Json::parse(readFile(dir / "r.json"))["warmup_series"];
    EXPECT_EQ(w["periods"], 20);
    EXPECT_EQ(w["window"], 3);
    for (const Json& replication : w["values"]) {
        // Indexing a const Json array past its end is undefined, so the size must hold before the
        // loop reads it.
        ASSERT_EQ(replication.size(), 20u);
        for (std::size_t p = 0; p < 20; ++p) {
            const double start = 100.0 * static_cast<double>(p);
            // The first two periods make a part every 8 time units, the rest one every 4.
            const double rate = start < 200 ? 0.125 : 0.25;
            // A part in progress at a period's start ends in it: one part.
            EXPECT_NEAR(replication[p][0].get<double>(), rate, 0.0101) << "period " << p;
            // One part more or less is allowed: 12.5 expected in a slow period means 12 or 13 are
            // counted. Counts that ran on from period to period would be near 475 by the last one
            // and fail.
            EXPECT_NEAR(replication[p][1].get<double>(), rate * 100, 1.01) << "period " << p;
            // The clock is compared exactly: the measure is taken at the period's end, 100 for the
            // first and 2000 for the last.
            EXPECT_EQ(replication[p][2].get<double>(), start + 100) << "period " << p;
        }
    }
    // The slow start is cut, the rest of the run is not: 200 or 300.
    const std::regex suggestion(
        "suggested warm-up: ([0-9]+) for 'throughput' \\(MSER-5 on the means of 2 replications "
        "over 20 periods\\)\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(r.out, found, suggestion)) << r.out;
    // The slow start lasts 200, the least that must go. MSER-5 works in batches of five periods,
    // 500 time units here, so cutting the whole first batch is the most accepted.
    EXPECT_GE(std::stoi(found[1]), 200);
    EXPECT_LE(std::stoi(found[1]), 500);
    const std::string svg = readFile(dir / "w.svg");
    EXPECT_NE(svg.find("suggested warm-up " + std::string(found[1]) + " (MSER-5)</text>"), std::string::npos);
    // The window is a half-window: 3 periods on each side and the one in the middle make 7.
    EXPECT_NE(svg.find("moving average over 7 periods"), std::string::npos);

    // Merged slices keep the periods and the window, and suggest the same.
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-1 --warmup-plot a.svg --warmup-periods 20 --warmup-window 3 "
                     "--out a.json")
                  .status,
              0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 2-2 --warmup-plot b.svg --warmup-periods 20 --warmup-window 3 "
                     "--out b.json")
                  .status,
              0);
    // merge is given neither periods nor window, so both must come from the slices' files.
    const Result merged = kavrin("merge a.json b.json --out m.json --warmup-plot m.svg");
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The same bytes as the plot of the single run, so its curves, labels and suggestion all
    // survive the split.
    EXPECT_EQ(readFile(dir / "m.svg"), svg);
    // found[0] is the whole suggestion line, including its count of 2 replications, which neither
    // slice has alone.
    EXPECT_NE(merged.out.find(found[0]), std::string::npos) << merged.out;
}

TEST_F(WarmupSeriesTest, BadPeriodsAndWindowsSayWhy) {
    model("m.lua", steadyLine);
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--warmup-periods 20", "--warmup-periods goes with --warmup-plot FILE.svg"},
        {"--warmup-window 2", "--warmup-window goes with --warmup-plot FILE.svg"},
        {"--warmup-plot w.svg --warmup-periods 3",
         "--warmup-periods needs a count of periods from 4 to 100000, not '3'"},
        {"--warmup-plot w.svg --warmup-window 25",
         "--warmup-window needs a half-window from 0 to 24 for 50 periods, not '25'"},
        {"--warmup-plot w.svg --warmup-periods 10 --warmup-window -1", "from 0 to 4 for 10 periods, not '-1'"},
    };
    // The widest half-window depends on the periods: 24 on each side spans 49 of 50, and 4 spans 9
    // of 10. The case with window 25 names no periods, so its message also shows the default of
    // 50.
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("experiment m.lua --replications 2 ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Mser5Test, CutsTheTransientAndNoMore) {
    using kavrin::experiment::mser5;
    // Builds a series that holds high for the first transient periods and 1 after, plus a steady
    // slope and a sine as noise, which is the same on every run.
    const auto series = [](int transient, double high, int periods, double slope, double noise = 0) {
        std::vector<double> s;
        for (int i = 0; i < periods; ++i)
            s.push_back((i < transient ? high : 1.0) + slope * i + noise * std::sin(1.7 * i));
        return s;
    };
    // Cuts fall on batches of five, so seven high periods cost ten. A constant series scores the
    // same at every cut and must lose nothing. A series that keeps rising is cut at 25 of its 50
    // periods, with atLimit set to say the search ended there. The series with NAN has 20 values,
    // one more than the one that is too short.
    const struct {
        const char* name;
        std::vector<double> values;
        std::optional<int> periods;
        bool atLimit;
    } cases[] = {
        {"flat", series(0, 0, 50, 0, 0.01), 0, false},
        {"constant", series(0, 0, 50, 0), 0, false},
        {"ten high periods", series(10, 5, 50, 0), 10, false},
        {"seven high periods: the batch they end in", series(7, 5, 50, 0), 10, false},
        {"still rising: the search's limit", series(0, 0, 50, 0.5), 25, true},
        {"too short", series(0, 0, 19, 0), std::nullopt, false},
        {"not a number",
         {1, 2, NAN, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        const auto cut = mser5(c.values);
        // Both must be present or both absent; after this check a cut that exists makes reading
        // *c.periods valid.
        ASSERT_EQ(cut.has_value(), c.periods.has_value()) << c.name;
        if (!cut) continue;
        EXPECT_EQ(cut->periods, *c.periods) << c.name;
        EXPECT_EQ(cut->atLimit, c.atLimit) << c.name;
    }
}

}  // namespace
