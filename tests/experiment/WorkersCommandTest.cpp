// The workers of kavrin experiment as a user meets them: each replication
// starts as in a fresh process though a worker runs many, the model is the
// text read at the start, and what a worker cannot do reaches the user
// with its reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Scenario Grow takes about 100 MB in each replication; Quick nothing.
const char* growingModel = R"lua(
addscenario("Quick", {})
addscenario("Grow", {grow = 1})
addmeasure("x", "return 1")
if scenariovalue("grow", 0) == 1 then
    local t = {}
    for i = 1, 1e6 do t[i] = {i} end
end
)lua";

TEST_F(WorkersCommandTest, TheMemoryLimitIsSplitAmongTheWorkers) {
    model("m.lua", growingModel);
    const Result whole = kavrin("experiment m.lua --until 1 --replications 3 --jobs 1 --memory-limit 256M");
    EXPECT_EQ(whole.status, 0) << whole.err;
    // Each of four workers has 64 MiB: every replication of Grow is stopped
    // at it, once, whichever worker ran replications before it.
    const Result split = kavrin("experiment m.lua --until 1 --replications 3 --jobs 4 --memory-limit 256M");
    EXPECT_EQ(split.status, 1);
    for (const char* r : {"1", "2", "3"})
        EXPECT_NE(split.err.find(std::string("kavrin: scenario 'Grow', replication ") + r +
                                 " failed: m.lua: the memory budget of 64 MiB is used up (each of the 4 workers has "
                                 "1/4 of 256 MiB; --memory-limit and --jobs set it)\n"),
                  std::string::npos)
            << split.err;
    EXPECT_EQ(cli_test::lineCount(split.err), 4) << split.err;
    EXPECT_EQ(split.err.find("'Quick'"), std::string::npos) << split.err;
}

// A machine that fails, and the scenario Hang whose replications never end;
// each of those first writes a file hang-<its draw> as it starts spinning.
const char* hangingModel = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarnum(m, "cycletime", 3)
local b = createMeanTimeBreak()
setvarcode(b, "upTime", "return exponential(0, 30, 1)")
setvarcode(b, "downTime", "return exponential(0, 5, 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(200)
addscenario("Quick", {})
addscenario("Hang", {hang = 1})
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
if scenariovalue("hang", 0) == 1 then
    if writefile then writefile("hang-" .. string.format("%.17g", uniform(0, 1, 7)), "") end
    while true do end
end
)lua";

TEST_F(WorkersCommandTest, AReplicationPastItsTimeLimitFailsWithWhy) {
    model("m.lua", hangingModel);
    const Result r = kavrin("experiment m.lua --replications 2 --jobs 4 --replication-timeout 2 --out r.json");
    EXPECT_EQ(r.status, 1);
    for (const char* rep : {"1", "2"})
        EXPECT_NE(r.err.find(std::string("kavrin: scenario 'Hang', replication ") + rep +
                             " failed: it ran past its time limit of 2 s (--replication-timeout)\n"),
                  std::string::npos)
            << r.err;
    const Json j = json("r.json");
    EXPECT_EQ(row(j, "down", "Quick")["summary"]["n"], 2);
    EXPECT_EQ(j["failures"].size(), 2u);
}

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t c; in >> c;) out.push_back(c);
    return out;
}

// Whether a process is still there and not a zombie.
bool running(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && stat.size() > name + 2 && stat[name + 2] != 'Z';
}

TEST_F(WorkersCommandTest, WorkersEndWithAKilledExperiment) {
    model("m.lua", hangingModel);
    cli_test::Child kavrin = cli_test::startProgram(std::string(OSTRELLE_BIN_DIR) + "/kavrin-testing", dir,
                                                    {"experiment", "m.lua", "--replications", "2", "--jobs", "2"});
    ASSERT_TRUE(cli_test::waitForMarker(kavrin, "both replications of Hang spinning", [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            n += entry.path().filename().string().starts_with("hang-");
        return n == 2;
    }));
    const std::vector<pid_t> workers = childrenOf(kavrin.pid());
    ASSERT_EQ(workers.size(), 2u);
    ::kill(kavrin.pid(), SIGKILL);  // the program alone, not its group
    kavrin.wait();
    // A guard only: the workers end as their parent does.
    const auto guard = std::chrono::steady_clock::now() + cli_test::kHangGuard;
    for (pid_t w : workers)
        while (running(w)) {
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "worker " << w << " spins on";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
}

TEST_F(WorkersCommandTest, FewerWorkersWhenDescriptorsRunShortGiveTheSameResult) {
    std::string steady = hangingModel;
    steady.erase(steady.find("addscenario(\"Hang\""));
    model("m.lua", steady + "addmeasure('down', 'return getvarnum(node(\"/M\"), \"stats_timedown\")')\n");
    ASSERT_EQ(kavrin("experiment m.lua --replications 30 --jobs 1 --out one.json").status, 0);
    const std::string command = "cd '" + dir.string() + "' && ulimit -n 20 && '" + OSTRELLE_BIN_DIR +
                                "/kavrin' experiment m.lua --replications 30 --jobs 30 --out few.json "
                                ">/dev/null 2>stderr.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << readFile(dir / "stderr.txt");
    EXPECT_TRUE(std::regex_search(readFile(dir / "stderr.txt"),
                                  std::regex("kavrin: warning: [0-9]+ workers run, not the 30 asked for: the system "
                                             "refused more \\(Too many open files\\); the result is the same\n")))
        << readFile(dir / "stderr.txt");
    EXPECT_EQ(readFile(dir / "few.json"), readFile(dir / "one.json"));
}

TEST_F(WorkersCommandTest, AFailureNotInUtf8ReachesTheUserEscaped) {
    model("m.lua",
          "addscenario('Fr\\xe4se', {})\n"
          "addmeasure('x', 'error(\"no Dr\\xe4t \\255\")')\n");
    const Result r = kavrin("experiment m.lua --until 1 --replications 1 --jobs 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("kavrin: scenario 'Fr\\\\xE4se', replication 1 failed: measure 'x' "
                                                   "failed at line 1[^\n]*: no Dr\\\\xE4t \\\\xFF\n"
                                                   "kavrin: the experiment is incomplete: [^\n]*\n")))
        << r.err;
    EXPECT_EQ(r.err.find_first_of("\xE4\xFF"), std::string::npos) << "a byte that is no UTF-8 reached the terminal";
}

TEST_F(WorkersCommandTest, BadWorkerOptionsSayWhy) {
    model("m.lua", growingModel);
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--memory-limit lots", "--memory-limit needs a size above 0 such as 512M or 4G, not 'lots'"},
        {"--memory-limit 64M --jobs 8",
         "--memory-limit 64M split among 8 workers gives each less than the 16M a worker needs; give a larger limit "
         "or fewer --jobs"},
        {"--replication-timeout 0", "--replication-timeout needs a number of seconds above 0, not '0'"},
        {"--replication-timeout soon", "--replication-timeout needs a number of seconds above 0, not 'soon'"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("experiment m.lua --until 1 ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, std::string("kavrin: ") + c.message + "\n") << c.args;
    }
}

// Each Slurm job has the whole limit, split among its own workers, and the
// time limit of a replication.
TEST_F(WorkersCommandTest, SlurmJobsGetTheWorkersLimits) {
    model("m.lua", growingModel);
    for (const char* rounds : {"", " --precision 0.1"}) {
        const Result r = kavrin(std::string("experiment m.lua --until 1 --replications 4 --memory-limit 2G "
                                            "--replication-timeout 30 --slurm --slurm-dry-run --out r.json") +
                                rounds);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" --replications \"${slices[$SLURM_ARRAY_TASK_ID]}\" --seed 1 --until 1 --memory-limit "
                             "2147483648 --replication-timeout 30 "),
                  std::string::npos)
            << rounds << r.out;
    }
}
