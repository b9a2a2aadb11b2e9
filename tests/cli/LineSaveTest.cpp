// Saved lines open connected as they were: every branch, in the order the
// connections were made, and a save from before lines branched (one
// station after each) still opens connected.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;
using Json = nlohmann::json;

class LineSaveTest : public CommandLineTest {};

TEST_F(LineSaveTest, AnOpenedBranchingLineRunsAsTheOriginal) {
    const std::string line = std::string(OSTRELLE_SOURCE_DIR) + "/examples/branching_line.lua";
    const Result original = kavrin("run '" + line + "' --seed 7 --trace first.csv --save line.json");
    ASSERT_EQ(original.status, 0) << original.err;
    const Result rerun = kavrin("open line.json --seed 7 --trace second.csv --save again.json");
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    const auto report = [](const std::string& out) { return out.substr(out.find("member  ")); };
    EXPECT_EQ(report(rerun.out), report(original.out));
    EXPECT_EQ(readFile(dir / "second.csv"), readFile(dir / "first.csv"));
    EXPECT_EQ(readFile(dir / "again.json"), readFile(dir / "line.json"));
}

// Two sources into one machine, the one made second in the tree connected
// first: it is the one served, before and after the save.
const char* joinModel = R"lua(
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, library()), model())
    setname(s, name)
    for k, v in pairs(variables or {}) do setvarnum(s, k, v) end
    return s
end
local late = station("Source", "Late", {interarrivaltime = 1})
local early = station("Source", "Early", {interarrivaltime = 1})
local m = station("Machine", "Joiner", {cycletime = 2})
local sink = station("Sink", "Out")
connect(early, m); connect(late, m); connect(m, sink)
)lua";

const char* showRun = R"lua(
resetmodel() runmodel(100)
local function n(name, v) return getvarnum(node("/" .. name), v) end
print("Early", n("Early", "stats_parts"), "Late", n("Late", "stats_parts"), "Out", n("Out", "stats_parts"))
)lua";

TEST_F(LineSaveTest, TheOrderOfConnectionsSurvivesASave) {
    model("join.lua", joinModel);
    model("show.lua", showRun);
    ASSERT_EQ(kavrin("run join.lua --save join.json").status, 0);
    model("both.lua", std::string(joinModel) + showRun);
    const Result direct = kavrin("run both.lua --no-report");
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.out, "Early\t50.0\tLate\t2.0\tOut\t49.0\n");  // Late, reset first, offers the first part
    const Result opened = kavrin("open join.json show.lua --no-report");
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, direct.out);

    // The same file as a save from before lines branched wrote it: the
    // variable "downstream" holds its one coupling itself.
    Json save = Json::parse(readFile(dir / "join.json"));
    int rewritten = 0;
    for (Json& node : save["tree"])
        for (Json& variable : node["variables"])
            if (variable["name"] == "downstream") {
                ASSERT_EQ(variable["children"].size(), 1u) << variable.dump();
                const Json coupling = variable["children"][0]["coupling"];
                variable.erase("children");
                variable["coupling"] = coupling;
                ++rewritten;
            }
    ASSERT_EQ(rewritten, 3);
    std::ofstream(dir / "old.json") << save.dump(1);
    const Result old = kavrin("open old.json show.lua --no-report --save renewed.json");
    ASSERT_EQ(old.status, 0) << old.err;
    // Connected in the order of the tree, as that save knew no other.
    EXPECT_EQ(old.out, "Early\t1.0\tLate\t51.0\tOut\t49.0\n");
    const Json renewed = Json::parse(readFile(dir / "renewed.json"));
    for (const Json& node : renewed["tree"])
        for (const Json& variable : node["variables"])
            if (variable["name"] == "downstream") {
                EXPECT_FALSE(variable.contains("coupling")) << variable.dump();
                EXPECT_EQ(variable["children"].size(), 1u) << variable.dump();
            }
}

}  // namespace
