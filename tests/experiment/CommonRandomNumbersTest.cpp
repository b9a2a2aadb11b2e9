// Common random numbers whatever the streams: members that share a
// stream, scenarios that change one member only, or add a member or a
// break; every replication of the untouched member is the same in every
// scenario.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// A Lathe and a Mill, up times of both on stream 1, repairs on stream 2.
// setup is Lua run after both are members of Breakdowns, with the
// scenario's values in scope.
std::string lineModel(const std::string& breaksCode, const std::string& scenarios) {
    return R"lua(
local cls = node("/Kavrin/Machine", library())
local function machine(name)
  local m = createinstance(cls, model())
  setname(m, name)
  setvarnum(m, "cycletime", 4)
  return m
end
local lathe, mill = machine("Lathe"), machine("Mill")
)lua" + scenarios +
           R"lua(
local repair = scenariovalue("repair", 15)
local extra = scenariovalue("extra", 0)
)lua" + breaksCode +
           R"lua(
setBreakManagerTotolTime(960)
addmeasure("mill down", 'return getvarnum(node("/Mill"), "stats_timedown")')
addmeasure("lathe down", 'return getvarnum(node("/Lathe"), "stats_timedown")')
)lua";
}

// One break for both, its repair read per member.
const std::string oneBreak = R"lua(
local b = createMeanTimeBreak()
setname(b, "Breakdowns")
setvarcode(b, "firstFailureTime", "return exponential(0, 100, 1)")
setvarcode(b, "upTime", "return exponential(0, 100, 1)")
setvarcode(b, "downTime", string.format(
  "if getname(param(1)) == 'Lathe' then return uniform(0.5, 1.5, 2) * %g end return uniform(5, 25, 2)", repair))
if extra > 0 then
  local drill = createinstance(cls, model())
  setname(drill, "Drill")
end
addBreakMember(b, lathe)
if extra > 0 then addBreakMember(b, node("/Drill")) end
addBreakMember(b, mill)
if extra > 0 then
  local cleaning = createFrequencyBreak()
  setname(cleaning, "Cleaning")
  setvarcode(cleaning, "frequency", "return duniform(1, 6, 1)")
  setvarcode(cleaning, "downTime", "return uniform(1, 9, 2)")
  addBreakMember(cleaning, lathe)
end
)lua";

// A break each, both on the same two streams.
const std::string twoBreaks = R"lua(
local function breaks(name, member, down)
  local b = createMeanTimeBreak()
  setname(b, name)
  setvarcode(b, "firstFailureTime", "return exponential(0, 100, 1)")
  setvarcode(b, "upTime", "return exponential(0, 100, 1)")
  setvarcode(b, "downTime", down)
  addBreakMember(b, member)
end
breaks("LatheBreakdowns", lathe, string.format("return uniform(0.5, 1.5, 2) * %g", repair))
breaks("MillBreakdowns", mill, "return uniform(5, 25, 2)")
)lua";

class CommonRandomNumbersTest : public cli_test::CommandLineTest {};

TEST_F(CommonRandomNumbersTest, TheUntouchedMemberIsTheSameInEveryReplicationOfEveryScenario) {
    struct Case {
        const char* name;
        std::string breaks, scenarios;
    };
    const std::string slower = R"lua(
addscenario("Today", {repair = 15})
addscenario("SlowRepair", {repair = 30})
addscenario("FastRepair", {repair = 5})
)lua";
    const std::vector<Case> cases{
        {"one break, two members", oneBreak, slower},
        {"a break per member", twoBreaks, slower},
        {"a member and a break more", oneBreak,
         "addscenario(\"Today\", {repair = 15})\naddscenario(\"More\", {repair = 30, extra = 1})\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model("line.lua", lineModel(c.breaks, c.scenarios));
        const Result r = kavrin("experiment line.lua --replications 30 --out r.json");
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = Json::parse(readFile(dir / "r.json"));
        std::vector<std::vector<double>> mill, lathe;
        for (const Json& e : j["results"])
            (e["measure"] == "mill down" ? mill : lathe).push_back(e["samples"].get<std::vector<double>>());
        ASSERT_GE(mill.size(), 2u);
        for (std::size_t s = 1; s < mill.size(); ++s) {
            EXPECT_EQ(mill[s], mill[0]) << "scenario " << s;
            // The Lathe did change: the scenarios are not one run thrice.
            EXPECT_NE(lathe[s], lathe[0]) << "scenario " << s;
        }
    }
}

}  // namespace
