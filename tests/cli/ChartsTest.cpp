// The Gantt chart's colours, marks and up shares, and the states chart and
// CSV, as kavrin run writes them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using cli_test::readFile;
using cli_test::Result;

// The fill of the legend swatch before the break's name.
std::string legendColour(const std::string& svg, const std::string& name) {
    const auto at = svg.find(">" + name + "</text>");
    if (at == std::string::npos) return "";
    const auto fill = svg.rfind("fill=\"#", at);
    return svg.substr(fill + 6, 7);
}

const char* machineLua = R"lua(
local function machine(name, cycle)
  local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, name)
  if cycle then setvarnum(m, "cycletime", cycle) end
  return m
end
local function fixedBreak(name, first, up, down, members)
  local b = createMeanTimeBreak(); setname(b, name)
  setvarcode(b, "firstFailureTime", "return " .. first)
  setvarcode(b, "upTime", "return " .. up)
  setvarcode(b, "downTime", "return " .. down)
  for _, m in ipairs(members) do addBreakMember(b, m) end
end
)lua";

class ChartsTest : public cli_test::CommandLineTest {};

TEST_F(ChartsTest, GanttColoursFollowTheBreakNameAndMarksWhatTakesNoTime) {
    model("a.lua", std::string(machineLua) + R"lua(
local m = machine("Saw", 2)
fixedBreak("Failures", 20, 1000, 10, {m})
fixedBreak("Cleaning", 60.25, 1000, 0.5, {m})
setBreakManagerTotolTime(100)
setwarmuptime(50)
)lua");
    model("b.lua", std::string(machineLua) + R"lua(
local m = machine("Drill", 2)
fixedBreak("Cleaning", 40, 1000, 5, {m})
setBreakManagerTotolTime(100)
)lua");
    ASSERT_EQ(kavrin("run a.lua --no-report --gantt a.svg").status, 0);
    ASSERT_EQ(kavrin("run b.lua --no-report --gantt b.svg").status, 0);
    const std::string a = readFile(dir / "a.svg"), b = readFile(dir / "b.svg");
    // Cleaning is break 2 of one model and break 1 of the other: one colour.
    EXPECT_FALSE(legendColour(a, "Cleaning").empty());
    EXPECT_EQ(legendColour(a, "Cleaning"), legendColour(b, "Cleaning"));
    EXPECT_NE(legendColour(a, "Cleaning"), legendColour(a, "Failures"));
    EXPECT_EQ(a.find("rank"), std::string::npos);
    // The stop of no length is marked, with its exact time.
    EXPECT_NE(a.find("<title>Saw: Cleaning, a zero-length stop at 60.25 (at 60) to 60.75 (at 60)</title>"),
              std::string::npos)
        << a;
    EXPECT_NE(a.find(">zero-length stop</text>"), std::string::npos);
    EXPECT_EQ(b.find("zero-length stop"), std::string::npos);
    // Down 20 to 30 lies in the warm-up (to 50): 100% up after it, where
    // the statistics since the reset say 90%.
    EXPECT_NE(a.find(">100.0% up</text>"), std::string::npos) << a;
    EXPECT_NE(b.find(">95.0% up</text>"), std::string::npos) << b;
    // The same run draws the same bytes.
    ASSERT_EQ(kavrin("run a.lua --no-report --gantt again.svg").status, 0);
    EXPECT_EQ(readFile(dir / "again.svg"), a);
}

TEST_F(ChartsTest, StatesAddUpToTheRunAndFollowTheLine) {
    // A source every 4 feeding a Machine of cycle 2 into a slow one of
    // cycle 6 through no buffer: the first is blocked, the second starved
    // at first; an unconnected Machine without a cycle time is idle.
    model("line.lua", std::string(machineLua) + R"lua(
local src = createinstance(node("/Kavrin/Source", library()), model()); setname(src, "Src")
setvarnum(src, "interarrivaltime", 4)
local fast, slow = machine("Fast", 2), machine("Slow", 6)
local snk = createinstance(node("/Kavrin/Sink", library()), model()); setname(snk, "Snk")
connect(src, fast); connect(fast, slow); connect(slow, snk)
local spare = machine("Spare")
fixedBreak("Failures", 30, 1000, 20, {slow})
setBreakManagerTotolTime(200)
)lua");
    const Result r = kavrin("run line.lua --no-report --states s.svg --states-csv s.csv --gantt g.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream csv(readFile(dir / "s.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(
        line,
        "station,working,starved,blocked,down,idle,working_share,starved_share,blocked_share,down_share,idle_share");
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        std::istringstream cells(line);
        std::string name, cell;
        std::getline(cells, name, ',');
        double sum = 0, shares = 0, v[10];
        for (int i = 0; i < 10; ++i) {
            std::getline(cells, cell, ',');
            v[i] = std::stod(cell);
            (i < 5 ? sum : shares) += v[i];
        }
        EXPECT_DOUBLE_EQ(sum, 200) << line;
        EXPECT_NEAR(shares, 1, 1e-12) << line;
        if (name == "Spare") {
            EXPECT_EQ(v[4], 200) << "idle all the run: " << line;
        } else if (name == "Slow") {
            EXPECT_EQ(v[3], 20) << "down 30 to 50: " << line;
            EXPECT_GT(v[1], 0) << "starved: " << line;
        } else {
            EXPECT_GT(v[2], 0) << "blocked behind Slow: " << line;
        }
    }
    EXPECT_EQ(rows, 3);
    const std::string svg = readFile(dir / "s.svg");
    EXPECT_NE(svg.find("<title>Slow: down 20 of 200 (10.0%)</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>Spare: idle 200 of 200 (100.0%)</title>"), std::string::npos);
    // The Gantt chart draws Slow's starved time along its lane.
    const std::string gantt = readFile(dir / "g.svg");
    EXPECT_TRUE(std::regex_search(gantt, std::regex("<title>Slow: starved [0-9.]+ to [0-9.]+</title>"))) << gantt;
    EXPECT_NE(gantt.find(">starved (waiting for a part)</text>"), std::string::npos);

    const Result bad = kavrin("run line.lua --states line.lua");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--states line.lua is the model file"), std::string::npos) << bad.err;
}

}  // namespace
