// The workers of kavrin experiment as a user meets them: each replication
// starts as in a fresh process though a worker runs many, the model is the
// text read at the start, and what a worker cannot do reaches the user
// with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

class WorkersCommandTest : public cli_test::CommandLineTest {
protected:
    Json json(const std::string& name) { return Json::parse(readFile(dir / name)); }
};

const Json& row(const Json& result, const std::string& measure, const std::string& scenario) {
    for (const Json& r : result["results"])
        if (r["measure"] == measure && r["scenario"] == scenario) return r;
    throw std::runtime_error("no row " + measure + "/" + scenario);
}

// Each replication measures what an earlier one in its process would have
// left (a global, a class default changed in the library, nodes of the
// model), then leaves all three behind; in scenario Broken it fails after.
const char* leavingModel = R"lua(
local cls = node("/Kavrin/Machine", library())
local found = (leftover and 1 or 0) + (getvarnum(cls, "cycletime") ~= 0 and 2 or 0)
local nodes = content(model())
local draw = string.format("%.17g", uniform(0, 1, 7))
local m = createinstance(cls, model()); setname(m, "M")
setvarnum(m, "cycletime", 3)
local b = createMeanTimeBreak()
setvarcode(b, "upTime", "return exponential(0, 30, 1)")
setvarcode(b, "downTime", "return exponential(0, 5, 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(200)
addscenario("Quick", {})
addscenario("Broken", {broken = 1})
addmeasure("found", "return " .. found)
addmeasure("nodes", "return " .. nodes)
addmeasure("draw", "return " .. draw)
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
leftover = true
setvarnum(cls, "cycletime", 99)
if scenariovalue("broken", 0) == 1 then error("broken on purpose") end
)lua";

TEST_F(WorkersCommandTest, EveryReplicationStartsAsInAFreshProcess) {
    model("m.lua", leavingModel);
    const Result one = kavrin("experiment m.lua --replications 6 --jobs 1 --out one.json");
    ASSERT_EQ(one.status, 1) << one.err;
    const Json j = json("one.json");
    EXPECT_EQ(j["failures"].size(), 6u);
    for (int r = 1; r <= 6; ++r)
        EXPECT_TRUE(
            std::regex_search(one.err, std::regex("kavrin: scenario 'Broken', replication " + std::to_string(r) +
                                                  " failed: m.lua:[0-9]+: broken on purpose\n")))
            << one.err;
    // One worker ran them all, each failure followed by a healthy replication.
    EXPECT_EQ(row(j, "found", "Quick")["samples"], Json::array({0, 0, 0, 0, 0, 0}));
    const Json& nodes = row(j, "nodes", "Quick")["samples"];
    for (const Json& n : nodes) EXPECT_EQ(n, nodes[0]);
    const std::string whole = readFile(dir / "one.json");
    for (const char* jobs : {"2", "4"}) {
        ASSERT_EQ(kavrin(std::string("experiment m.lua --replications 6 --out j.json --jobs ") + jobs).status, 1);
        EXPECT_EQ(readFile(dir / "j.json"), whole) << jobs << " jobs";
    }
    ASSERT_EQ(kavrin("experiment m.lua --replications 4-6 --jobs 1 --out b.json").status, 1);
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-3 --jobs 1 --out a.json").status, 1);
    ASSERT_EQ(kavrin("merge a.json b.json --out merged.json").status, 1);
    EXPECT_EQ(readFile(dir / "merged.json"), whole);
}

// The first replication's measure rewrites the model file it came from,
// with another cycle time: the replications after it still run the text
// read at the start.
std::string editingModel(int cycleTime, const std::string& edit) {
    return "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'M')\n"
           "setvarnum(m, 'cycletime', " +
           std::to_string(cycleTime) +
           ")\n"
           "local b = createMeanTimeBreak()\n"
           "setvarcode(b, 'upTime', 'return exponential(0, 30, 1)')\n"
           "setvarcode(b, 'downTime', 'return exponential(0, 5, 2)')\n"
           "addBreakMember(b, m)\n"
           "setBreakManagerTotolTime(480)\n"
           "addmeasure('parts', 'return getvarnum(node(\"/M\"), \"stats_parts\")')\n"
           "addmeasure('edit', " +
           (edit.empty() ? "'return 0'" : "[==[" + edit + " return 0]==]") + ")\n";
}

TEST_F(WorkersCommandTest, AModelEditedDuringTheRunChangesNothing) {
    const std::string edited = editingModel(8, "");
    const std::string text = editingModel(4, "writefile('m.lua', [[" + edited + "]])");
    fs::create_directories(dir / "b");
    model("b/m.lua", text);
    model("m.lua", text);
    model("e.lua", edited);

    // The file this run reads is edited during its first replication; the
    // other's edit writes m.lua beside it, not its own model.
    const Result during = kavrinTesting("experiment m.lua --replications 5 --jobs 1 --out during.json");
    ASSERT_EQ(during.status, 0) << during.err;
    ASSERT_EQ(readFile(dir / "m.lua"), edited) << "the edit came";
    const Result without = kavrinTesting("experiment b/m.lua --replications 5 --jobs 1 --out without.json");
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(readFile(dir / "during.json"), readFile(dir / "without.json"));

    // As the edited model would have run: another result, another digest.
    ASSERT_EQ(kavrinTesting("experiment e.lua --replications 5 --jobs 1 --out edited.json").status, 0);
    const Json a = json("during.json"), e = json("edited.json");
    EXPECT_NE(row(a, "parts", "Base")["samples"], row(e, "parts", "Base")["samples"]);
    EXPECT_NE(a["model"]["digest"], e["model"]["digest"]);
}

}  // namespace
