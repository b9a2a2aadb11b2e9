// --scenario runs a subset of the scenarios, --set a value in every one.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// Runs the command line on a model of three scenarios whose measures report the scenario values
// themselves, so the result file shows what each scenario ran with. No scenario gives spares, and
// its fallback is 0, so any other number must come from --set. The test first runs a subset, then
// looks at how a dry run prints the same options, and last at the messages for bad arguments.
const char* threeScenarios = R"lua(
setBreakManagerTotolTime(10)
addscenario("Slow", {speed = 1, crew = "day"})
addscenario("Fast", {speed = 3, crew = "day"})
addscenario("Faster", {speed = 5, crew = "day"})
addmeasure("speed", "return scenariovalue('speed', 0)")
addmeasure("spares", "return scenariovalue('spares', 0)")
addmeasure("night", "if scenariovalue('crew', '') == 'night' then return 1 end return 0")
)lua";

class VaryTest : public cli_test::CommandLineTest {};

TEST_F(VaryTest, AChosenSubsetWithAValueSetInEach) {
    model("m.lua", threeScenarios);
    // The scenarios are asked for in the reverse of the model's order, so the order check below
    // can tell the two apart. crew=night replaces a value each scenario has; spares=4 adds one
    // that none has.
    const Result r = kavrin(
        "experiment m.lua --replications 2 --scenario Faster --scenario Slow --set spares=4 "
        "--set crew=night --out r.json");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(readFile(dir / "r.json"));
    EXPECT_EQ(j["scenarios"], Json({"Slow", "Faster"})) << "in the model's order";
    for (const Json& row : j["results"]) {
        const double speed = row["scenario"] == "Slow" ? 1 : 5;
        // For Faster this expects speed 5, spares 4 and night 1; only speed differs between the
        // two scenarios.
        const double expected = row["measure"] == "speed" ? speed : row["measure"] == "spares" ? 4 : 1;
        EXPECT_EQ(row["summary"]["mean"].get<double>(), expected) << row["measure"] << " " << row["scenario"];
    }
    // The value holds a space, so the script has to quote it to keep it one argument.
    const Result dry = kavrin("experiment m.lua --scenario Fast --set 'crew=night shift' --out s.json --slurm-dry-run");
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find(" --scenario 'Fast' --set 'crew=night shift'"), std::string::npos) << dry.out;

    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--scenario Fastr", "--scenario: the model has no scenario 'Fastr'; did you mean 'Fast'"},
        {"--set speed", "--set needs NAME=VALUE, a scenario value and what it is, not 'speed'"},
        {"--set =3", "--set needs NAME=VALUE"},
        {"--scenario Slow --compare Fast", "--compare needs a model of two scenarios or more"},
    };
    // Status 2 goes with each refusal. In the last case the model has three scenarios, but
    // --scenario leaves one, and the comparison counts what is left.
    for (const auto& c : cases) {
        const Result bad = kavrin(std::string("experiment m.lua ") + c.args);
        EXPECT_EQ(bad.status, 2) << c.args << ": " << bad.err;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.args << ": " << bad.err;
    }
}

}  // namespace
