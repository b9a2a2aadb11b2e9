// The experiment chart of many scenarios with long names: every name
// inside the picture, a colour of its own for each of 12 scenarios,
// "holds 0" drawn hollow rather than in a colour, a row of differences
// beside each row of means, the axes titled and the base marked.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CommandLineFixture.h"

namespace {

using cli_test::readFile;
using cli_test::Result;

// Scenario i repairs in 10 + i (the base and "Same" alike: their
// difference holds 0), with names of up to 70 characters.
std::string manyScenarios() {
    std::string s = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Lathe")
setvarnum(m, "cycletime", 4)
local b = createMeanTimeBreak(); setname(b, "Breakdowns")
setvarcode(b, "firstFailureTime", "return exponential(0, 100, 1)")
setvarcode(b, "upTime", "return exponential(0, 100, 1)")
local repair = scenariovalue("repair", 10)
setvarcode(b, "downTime", "return uniform(" .. repair * 0.5 .. ", " .. repair * 1.5 .. ", 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(960)
addmeasure("parts", 'return getvarnum(node("/Lathe"), "stats_parts")')
addscenario("Today", {repair = 10})
addscenario("Same", {repair = 10})
)lua";
    for (int i = 2; i < 12; ++i)
        s += "addscenario(\"Scenario " + std::to_string(i) + " with a long name that says what it changes" +
             std::string(static_cast<std::size_t>(i), '!') + "\", {repair = " + std::to_string(10 + 3 * i) + "})\n";
    return s;
}

class ExperimentChartTest : public cli_test::CommandLineTest {};

TEST_F(ExperimentChartTest, TwelveScenariosWithLongNamesFitAndStayApart) {
    model("m.lua", manyScenarios());
    const Result r = kavrin("experiment m.lua --replications 6 --compare Today --losses --chart c.svg --no-report");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir / "c.svg");

    // Right-aligned labels: each line's start (about 7.2 px a character
    // at 13 px) inside the picture.
    const std::regex label(
        "<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"end\"[^>]*><title>[^<]*</title>([^<]*)</text>");
    int labels = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it, ++labels)
        EXPECT_GE(std::stod((*it)[1]) - 7.2 * static_cast<double>((*it)[2].length()), 0) << (*it)[2];
    EXPECT_GE(labels, 13);  // 13 scenarios (12 and the loss of the one break), some in two lines

    // The means: a colour each for the first 12, none of them grey.
    const std::regex mean("<circle [^>]*fill=\"(#[0-9a-f]{6})\" stroke=\"#ffffff\"");
    std::vector<std::string> fills;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mean); it != std::sregex_iterator(); ++it)
        fills.push_back((*it)[1]);
    ASSERT_GE(fills.size(), 12u);
    EXPECT_EQ(std::set<std::string>(fills.begin(), fills.begin() + 12).size(), 12u);
    for (const char* grey : {"#8a8f96", "#bab0ac"})
        EXPECT_EQ(svg.find(std::string("fill=\"") + grey), std::string::npos);
    // "Same" holds 0: a hollow mark in its own colour.
    EXPECT_NE(svg.find("fill=\"#ffffff\" stroke=\"" + fills[1] + "\" stroke-width=\"2\"><title>Same - Today"),
              std::string::npos);

    EXPECT_NE(svg.find(">parts (mean of the replications)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">parts: scenario - Today</text>"), std::string::npos);
    EXPECT_NE(svg.find("font-size=\"10\" fill=\"#555\">base</text>"), std::string::npos)
        << "the base in the means' panel";
}

// A measure's unit labels it in the console table, the chart's title and
// axes; a measure without one reads as before.
TEST_F(ExperimentChartTest, AMeasuresUnitLabelsTheTableAndTheChart) {
    model("m.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Lathe")
setvarnum(m, "cycletime", 4)
setunit("minute")
addmeasure("output", 'return getvarnum(node("/Lathe"), "stats_parts") / getRunTime() * 60', "parts/h")
addmeasure("parts", 'return getvarnum(node("/Lathe"), "stats_parts")')
addscenario("A", {})
addscenario("B", {})
)lua");
    const Result r = kavrin("experiment m.lua --replications 2 --until 480 --compare A --chart c.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\noutput (parts/h)  A         15"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nparts             A         120"), std::string::npos) << r.out;
    const std::string svg = readFile(dir / "c.svg");
    for (const char* text : {">output (parts/h)</text>", ">output in parts/h (mean of the replications)</text>",
                             ">output in parts/h: scenario - A</text>", ">parts (mean of the replications)</text>"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
}

}  // namespace
