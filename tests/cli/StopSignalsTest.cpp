// Stop signals and write failures, as a user meets them: Ctrl-C (or a
// batch system's SIGTERM, a closed terminal's SIGHUP) on a run reports
// what ran and where it stopped; a signal or `ulimit -f` during a write
// leaves the old file whole and no temporary file; one line each time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrin/experiment/Results.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

int waitExit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string machineModel(const std::string& more) {
    return "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
           "local b = createFrequencyBreak(); setname(b, 'Cleaning')\n"
           "setvarcode(b, 'frequency', 'return 2')\nsetvarcode(b, 'downTime', 'return 5')\n" +
           more + "addBreakMember(b, m)\n";
}

using StopSignalsTest = CommandLineTest;

TEST_F(StopSignalsTest, AStoppedRunReportsWhatRanAndWhereItStopped) {
    const struct {
        const char* label;
        std::string model;
        int signal, status;
        std::string line;    // on standard error, a pattern
        std::string trace;   // what trace.csv holds, a pattern
    } cases[] = {
        {"a trigger's endless loop",
         machineModel("setvarcode(b, 'objectResume', 'while true do end')\n") + "setBreakManagerTotolTime(100)\n", SIGINT,
         130, "kavrin: interrupted at time 27; nothing was saved\n", "time,member,event,break,entry\n22,Saw,down,Cleaning,0\n"},
        {"a long run of the engine alone",
         machineModel("setvarnum(m, 'cycletime', 0.001)\n") + "setBreakManagerTotolTime(1e9)\n", SIGTERM, 143,
         "kavrin: interrupted at time [0-9.]+; nothing was saved\n", "time,member,event,break,entry\n(.*\n)*"},
        {"a script's own endless loop, before any run", "while true do end\n", SIGHUP, 129,
         "kavrin: interrupted before the model ran\n", ""},
        // A coroutine keeps the hook it was made with; the stop reaches it
        // all the same, whether it was resumed or wrapped, and however deep.
        {"an endless loop in a coroutine made before the stop",
         "local inner = coroutine.wrap(function() while true do end end)\n"
         "local outer = coroutine.create(function() inner() end)\n"
         "print(coroutine.resume(outer))\n"
         "while true do end\n",
         SIGINT, 130, "kavrin: interrupted before the model ran\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model("model.lua", c.model);
        fs::remove(dir / "trace.csv");
        const pid_t kavrin = startKavrin(dir, {"run", "model.lua", "--trace", "trace.csv", "--save", "saved.json"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (cpuSeconds(kavrin) < 0.5) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(kavrin, c.signal);
        EXPECT_EQ(waitExit(kavrin), c.status);
        const std::string err = readFile(dir / "stderr.txt");
        EXPECT_TRUE(std::regex_match(err, std::regex(c.line))) << err;
        if (!c.trace.empty()) {
            EXPECT_TRUE(std::regex_match(readFile(dir / "trace.csv"), std::regex(c.trace)));
            EXPECT_TRUE(std::regex_search(readFile(dir / "stdout.txt"), std::regex("\nSaw +2 ")));
        }
        // A model stopped halfway is not saved.
        EXPECT_FALSE(fs::exists(dir / "saved.json"));
    }
}

// Under `ulimit -f`, the write that passes it fails with one line; the old
// file stays and nothing else is left.
TEST_F(StopSignalsTest, AWritePastTheFileSizeLimitLeavesTheOldFile) {
    model("big.lua", "local n = nodeinsertinto(model()); setname(n, 'Big')\nsets(n, string.rep('x', 300000))\n");
    model("m.lua", machineModel("") + "setBreakManagerTotolTime(100)\naddscenario('A', {})\naddscenario('B', {})\n"
                                      "addmeasure('down', 'return getvarnum(node(\"/Saw\"), \"stats_timedown\")')\n");
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-20 --out part1.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 21-40 --out part2.json").status, 0);
    const struct {
        const char* command;
        const char* target;
    } cases[] = {
        {"run big.lua --save out.json", "out.json"},
        {"experiment m.lua --replications 40 --out out.json", "out.json"},
        {"merge part1.json part2.json --out out.json", "out.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::ofstream(dir / c.target) << "old\n";
        const std::vector<std::string> before = filesIn(dir);
        const Result r = kavrin(std::string("--version >/dev/null; ulimit -f 2; '") + OSTRELLE_BIN_DIR + "/kavrin' " +
                                c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("kavrin: cannot write ") + c.target +
                             ": the file is larger than the limit (ulimit -f)\n");
        EXPECT_EQ(readFile(dir / c.target), "old\n");
        EXPECT_EQ(filesIn(dir), before);
    }
}

// A write caught by a stop signal: stopped while the temporary file is
// being written (SIGSTOP holds it there, so the signal lands mid-write).
TEST_F(StopSignalsTest, AStopDuringAWriteLeavesTheOldFile) {
    // Parts whose merge is some 30 MB.
    for (int part = 0; part < 2; ++part) {
        kavrin::experiment::ExperimentResult r;
        r.modelFile = "m.lua";
        r.modelDigest = "0123";
        r.seed = 1;
        r.first = 1 + part * 300000;
        r.last = r.first + 299999;
        r.scenarios = {"A"};
        r.measures = {"x", "y"};
        r.outcomes.assign(1, {});
        for (int i = r.first; i <= r.last; ++i) r.outcomes[0].push_back({true, {i * 0.1, i * 0.3}, ""});
        std::ofstream(dir / ("part" + std::to_string(part) + ".json")) << kavrin::experiment::toJson(r);
    }
    model("big.lua", "local n = nodeinsertinto(model()); setname(n, 'Big')\nsets(n, string.rep('x', 60000000))\n");
    const struct {
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {{"run", "big.lua", "--no-report", "--save", "out.json"}, SIGINT},
        {{"merge", "part0.json", "part1.json", "--out", "out.json"}, SIGINT},
        {{"run", "big.lua", "--no-report", "--save", "out.json"}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.signal));
        std::ofstream(dir / "out.json") << "old\n";
        const std::vector<std::string> before = filesIn(dir);
        bool caught = false;
        // The temporary file may come and go between two looks: then again.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            const pid_t kavrin = startKavrin(dir, c.args);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            auto temporary = [&] {
                for (const std::string& name : filesIn(dir))
                    if (name.starts_with(".out.json.")) return true;
                return false;
            };
            while (!temporary() && waitpid(kavrin, nullptr, WNOHANG) == 0)
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            kill(kavrin, SIGSTOP);
            caught = temporary();
            kill(kavrin, c.signal);
            kill(kavrin, SIGCONT);
            const int status = waitExit(kavrin);
            if (!caught) continue;
            EXPECT_EQ(status, 128 + c.signal);
            EXPECT_EQ(readFile(dir / "stderr.txt"),
                      "kavrin: interrupted while writing out.json: the file is as it was before\n");
        }
        ASSERT_TRUE(caught) << "the write was never caught in the act";
        EXPECT_EQ(readFile(dir / "out.json"), "old\n");
        EXPECT_EQ(filesIn(dir), before);
    }
}

}  // namespace
