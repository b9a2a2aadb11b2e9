// kavrin run with a warm-up, and run --scenario S --replication R: one
// replication of an experiment on its own, giving what the experiment's
// JSON holds for it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;
using Json = nlohmann::json;

// A machine with random breakdowns whose repair time the scenario sets,
// measured after a warm-up of 10.
const char* experimentModel = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarnum(m, "cycletime", 3)
local b = createMeanTimeBreak()
setvarcode(b, "firstFailureTime", "return uniform(5, 15, 1)")
setvarcode(b, "upTime", "return exponential(0, 20, 1)")
setvarcode(b, "downTime", "return uniform(0.5, 1.5, 2) * " .. scenariovalue("repair", 10))
addBreakMember(b, m)
setBreakManagerTotolTime(200)
setwarmuptime(10)
addscenario("Quick", {repair = 4})
addscenario("Slow", {repair = 9})
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
)lua";

// The measure table run prints last: measure -> value, as printed.
std::map<std::string, double> measuresPrinted(const std::string& out, const std::string& scenario, int replication) {
    std::map<std::string, double> values;
    std::istringstream lines(out.substr(out.rfind("scenario ")));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string s, measure;
        int r = 0;
        double v = 0;
        fields >> s >> r >> measure >> v;
        EXPECT_EQ(s, scenario);
        EXPECT_EQ(r, replication);
        values[measure] = v;
    }
    return values;
}

class RunReplicationTest : public CommandLineTest {};

TEST_F(RunReplicationTest, GivesTheMeasuresOfThatReplicationInTheExperiment) {
    model("m.lua", experimentModel);
    const Result e = kavrin("experiment m.lua --replications 3 --seed 7 --jobs 2 --out e.json");
    ASSERT_EQ(e.status, 0) << e.err;
    const Json j = Json::parse(readFile(dir / "e.json"));
    std::vector<double> downs;
    for (const Json& row : j["results"]) {
        const std::string scenario = row["scenario"];
        for (int r = 1; r <= 3; ++r) {
            // Every output of run goes with it; the trace is written.
            const Result one = kavrin("run m.lua --seed 7 --scenario " + scenario + " --replication " +
                                      std::to_string(r) + " --trace t.csv --gantt g.svg");
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(one.out.rfind("statistics from the warm-up at 10 to 200\n", 0), 0u) << one.out;
            EXPECT_TRUE(fs::exists(dir / "t.csv") && fs::exists(dir / "g.svg"));
            const double expected = row["samples"][r - 1];
            const auto printed = measuresPrinted(one.out, scenario, r);
            ASSERT_EQ(printed.count(row["measure"]), 1u) << one.out;
            EXPECT_EQ(printed.at(row["measure"]), expected) << scenario << " " << r << " " << row["measure"];
            if (row["measure"] == "down") downs.push_back(expected);
        }
    }
    // Replications and scenarios differ: the run did not just repeat one.
    ASSERT_EQ(downs.size(), 6u);
    EXPECT_NE(downs[0], downs[1]);
    EXPECT_NE(downs[0], downs[3]);
}

TEST_F(RunReplicationTest, ScenarioAndReplicationMistakes) {
    model("m.lua", experimentModel);
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    for (const Case& c : {
             Case{"m.lua --scenario Fast", 2, "the model declares no scenario 'Fast'; it declares Quick, Slow"},
             Case{"m.lua --replication 2", 2, "the model declares the scenarios Quick, Slow: name one with --scenario"},
             Case{"m.lua --scenario Quick --replication 0", 2,
                  "--replication needs a replication number from 1 to 1000000, not '0'"},
             Case{"m.lua --scenario Quick --until 5", 1, "the warm-up (10) must be shorter than the run (5)"},
             Case{"- --scenario Quick", 2,
                  "one replication reads its model twice, as an experiment does, so it cannot come from standard "
                  "input; name the model's file"},
         }) {
        const Result r = kavrin(std::string("run ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, std::string("kavrin: ") + c.message + "\n") << c.args;
    }
}

// A machine of cycle time 2 down from 30 to 40; a warm-up of 20 on a run
// to 100 leaves 70 up, 10 down and 35 parts.
const char* warmupModel = R"lua(
local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')
setvarnum(m, 'cycletime', 2)
local b = createFrequencyBreak(); setname(b, 'Cleaning')
setvarcode(b, 'frequency', 'return 1')
setvarcode(b, 'evenDistribution', 'return 1')
setvarcode(b, 'downTime', 'return 10')
addBreakMember(b, m)
setBreakManagerTotolTime(100)
setwarmuptime(20)
)lua";

TEST_F(RunReplicationTest, RunCutsTheWarmupOffAsAnExperimentDoes) {
    model("m.lua", warmupModel);
    struct Case {
        const char* args;
        const char* firstLine;  // empty: the member table comes first
        const char* saw;        // the member report's row
    };
    for (const Case& c : {
             Case{"", "statistics from the warm-up at 20 to 100", "Saw 1 1 10 70 87.5% 35"},
             Case{"--warmup 50", "statistics from the warm-up at 50 to 100", "Saw 0 0 0 50 100.0% 25"},
             Case{"--warmup 0", "", "Saw 1 1 10 90 90.0% 45"},
         }) {
        const Result r = kavrin(std::string("run m.lua ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string squeezed;  // the report with its columns' padding gone
        for (char ch : r.out)
            if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
        const std::string first = squeezed.substr(0, squeezed.find('\n'));
        if (*c.firstLine)
            EXPECT_EQ(first, c.firstLine) << c.args;
        else
            EXPECT_EQ(first.rfind("member ", 0), 0u) << r.out;
        EXPECT_NE(squeezed.find(std::string("\n") + c.saw + "\n"), std::string::npos) << c.args << "\n" << r.out;
    }
    // A script in charge of its runs keeps its whole run, and the report says so.
    model("own.lua", std::string(warmupModel) + "resetmodel() runmodel(100)\n");
    const Result own = kavrin("run own.lua");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out.substr(0, own.out.find('\n')),
              "statistics from 0 to 100: the script ran the model itself, so the warm-up at 20 is not cut off");
    const Result tooLong = kavrin("run m.lua --until 20");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "kavrin: the warm-up (20) must be shorter than the run (20)\n");
}

}  // namespace
