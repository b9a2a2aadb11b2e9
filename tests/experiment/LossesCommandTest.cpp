// kavrin experiment --losses as a user runs it: a scenario per break
// switched off and one with all off, each break's loss with its interval,
// in the table, the JSON, the CSV, the chart, and through merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// A part a time unit; three breaks whose down times are known: A 2 x 10,
// B 3 x 5 (evenly spaced), C at 100, 420 and 740 for 20 each.
const char* knownStops = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarnum(m, "cycletime", 1)
local function frequency(name, count, down)
  local b = createFrequencyBreak(); setname(b, name)
  setvarcode(b, "frequency", "return " .. count); setvarcode(b, "downTime", "return " .. down)
  addBreakMember(b, m)
end
frequency("A", 2, 10)
frequency("B", 3, 5)
local c = createMeanTimeBreak(); setname(c, "C")
setvarcode(c, "firstFailureTime", "return 100"); setvarcode(c, "upTime", "return 300"); setvarcode(c, "downTime", "return 20")
addBreakMember(c, m)
setBreakManagerTotolTime(1000)
addscenario("Today", {})
addscenario("Other", {})
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
)lua";

// Returns the first entry that matches both keys, as a reference into the caller's JSON, so the
// document passed in must outlive the result.
const Json& lossOf(const Json& losses, const std::string& brk, const std::string& measure) {
    for (const Json& l : losses)
        if (l["break"] == brk && l["measure"] == measure) return l;
    // Throwing ends the calling test with the missing break and measure named, where a default
    // value would let the checks carry on with a wrong figure.
    throw std::runtime_error("no loss " + brk + "/" + measure);
}

class LossesCommandTest : public cli_test::CommandLineTest {};

// Down times are fixed by the model, so the expected losses are exact numbers worked out by hand.
// One run with all outputs is checked first, then a merge of two slices is held against it, then
// the Slurm script.
TEST_F(LossesCommandTest, EachBreaksLossAndTheirInteraction) {
    model("m.lua", knownStops);
    const Result r = kavrin(
        "experiment m.lua --replications 4 --losses --compare Today --out r.json --csv r.csv "
        "--losses-chart l.svg --report r.html");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(readFile(dir / "r.json"));
    // The order counts: declared scenarios first, then one per break in the order the model
    // creates them, then the one without any break.
    EXPECT_EQ(j["scenarios"], Json({"Today", "Other", "without A", "without B", "without C", "without all breaks"}));
    EXPECT_EQ(j["loss_base"], "Today");
    const Json& losses = j["losses"];
    ASSERT_EQ(losses.size(), 8u);  // (3 breaks + all) x 2 measures
    // Down time within the 1000 units: A 2 x 10 = 20, B 3 x 5 = 15. C stops at 100, again 20 + 300
    // later at 420 and at 740; the next would be 1060, past the end, so 3 x 20 = 60. Together they
    // give 95.
    const struct {
        const char* brk;
        double down;
    } cases[] = {{"A", 20}, {"B", 15}, {"C", 60}, {"all breaks", 95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brk);
        const Json& down = lossOf(losses, c.brk, "down");
        // A loss is the run without the break minus the base run, hence the sign: without A the
        // machine is down 75 instead of 95, so the figure is -20.
        EXPECT_DOUBLE_EQ(down["mean"].get<double>(), -c.down);
        EXPECT_EQ(down["pairs"], 4);
        // A measure has four losses, which share the 5 % risk: 1 - 0.05 / 4 = 0.9875 for each
        // interval.
        EXPECT_DOUBLE_EQ(down["confidence"].get<double>(), 1 - 0.05 / 4);
        // One part a time unit turns regained time into as many parts, so the sign is positive
        // here. Parts are whole and a stop can cut a cycle, so the count may be off by one.
        EXPECT_NEAR(lossOf(losses, c.brk, "parts")["mean"].get<double>(), c.down, 1.0);
        EXPECT_EQ(down["scenario"], std::string("without ") + c.brk);
    }
    // Entries follow the order of the measures, so index 1 is "down". The stops do not overlap:
    // -20 - 15 - 60 = -95 equals the loss without all breaks, which leaves an interaction of 0.
    const Json& interaction = j["loss_interactions"][1];
    EXPECT_EQ(interaction["measure"], "down");
    EXPECT_DOUBLE_EQ(interaction["sum_of_single_losses"].get<double>(), -95);
    EXPECT_DOUBLE_EQ(interaction["interaction"].get<double>(), 0);
    // The comparison to Today holds the declared scenario only.
    ASSERT_EQ(j["comparison"]["differences"].size(), 2u);
    // Were the generated "without ..." scenarios counted as comparisons, the intervals of the
    // declared ones would widen for no reason.
    EXPECT_EQ(j["comparison"]["comparisons"], 1);

    EXPECT_NE(r.out.find("loss by cause: each break switched off in Today"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("so that the 4 losses of a measure hold together at 95 %"), std::string::npos) << r.out;
    const std::string csv = readFile(dir / "r.csv");
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(csv.find("\ndown,without C,"), std::string::npos) << csv;
    // Replications do not differ in down time, so the interval has no width and -60 stands three
    // times.
    EXPECT_NE(csv.find(",Today,-60,-60,-60,0.9875,yes\n"), std::string::npos) << csv;
    const std::string svg = readFile(dir / "l.svg");
    EXPECT_NE(svg.find(">all breaks</text>"), std::string::npos);
    EXPECT_NE(svg.find("parts: loss without each break - Today"), std::string::npos);
    EXPECT_NE(readFile(dir / "r.html").find("<table id=\"losses\">"), std::string::npos);

    // Slices merged give the losses of the whole run, and its chart.
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-1 --losses --compare Today --out a.json").status, 0);
    // The split is uneven on purpose of the check: a slice of one replication has no spread of its
    // own, so the merge must work from the samples and not from the intervals of the parts.
    ASSERT_EQ(kavrin("experiment m.lua --replications 2-4 --losses --compare Today --out b.json").status, 0);
    const Result merged = kavrin("merge a.json b.json --out m.json --compare Today --losses-chart ml.svg");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(Json::parse(readFile(dir / "m.json"))["losses"], losses);
    EXPECT_EQ(readFile(dir / "ml.svg"), svg);
    // Each Slurm slice runs them too, for the merge job to join.
    const Result dry = kavrin("experiment m.lua --replications 4 --losses --out s.json --slurm-dry-run");
    ASSERT_EQ(dry.status, 0) << dry.err;
    // No --seed was given above, so the 1 is the default spelled out in the slice's command.
    EXPECT_NE(dry.out.find(" --seed 1 --losses --jobs "), std::string::npos) << dry.out;
}

// Status 2 goes with options that do not fit the model or each other, status 1 with a model that
// declares a name the generated scenarios need.
TEST_F(LossesCommandTest, BadLossesSayWhy) {
    model("m.lua", knownStops);
    model("none.lua", "setBreakManagerTotolTime(10)\naddmeasure('x', 'return 1')\n");
    // Break A makes the command generate a scenario "without A", which this extra line already
    // declares.
    model("clash.lua", std::string(knownStops) + "addscenario(\"without A\", {})\n");
    // Run without --losses, this result is the part that the merge case below must refuse, so it
    // has to exist before the loop.
    ASSERT_EQ(kavrin("experiment m.lua --replications 2 --out plain.json").status, 0);
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"experiment none.lua --losses", 2, "--losses: the model has no break to switch off"},
        {"experiment m.lua --losses-chart l.svg", 2, "--losses-chart goes with --losses"},
        {"merge plain.json --out m.json --losses-chart l.svg", 2, "--losses-chart: the parts ran without --losses"},
        {"experiment clash.lua --losses", 1, "--losses: the model declares a scenario 'without A' already"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        // Messages are matched as substrings, so text around them may change without breaking the
        // test.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace
