// Stop signals and write failures, as a user meets them: Ctrl-C (or a
// batch system's SIGTERM, a closed terminal's SIGHUP) on a run reports
// what ran and where it stopped; a signal or `ulimit -f` during a write
// leaves the old file whole and no temporary file; one line each time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kavrin/experiment/Results.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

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

// Each model prints "looping" once it is in the state under test, and the
// signal is sent only then.
TEST_F(StopSignalsTest, AStoppedRunReportsWhatRanAndWhereItStopped) {
    const struct {
        const char* label;
        std::string model;
        int signal, status;
        std::string line;   // on standard error, a pattern
        std::string trace;  // what trace.csv holds, a pattern
        std::string saw;    // the member report's row, a pattern
    } cases[] = {
        {"a trigger's endless loop",
         machineModel("setvarcode(b, 'objectResume', 'print(\"looping\") while true do end')\n") +
             "setBreakManagerTotolTime(100)\n",
         SIGINT, 130, "kavrin: interrupted at time 27; nothing was saved\n",
         "time,member,event,break,entry\n22,Saw,down,Cleaning,0\n", "\nSaw +1 +1 "},
        // The line comes from a second machine's one long cycle; the engine
        // runs on its own after it.
        {"a long run of the engine alone",
         machineModel("setvarnum(m, 'cycletime', 0.001)\n"
                      "local clock = createinstance(node('/Kavrin/Machine', library()), model())\n"
                      "setvarcode(clock, 'cycletime', 'print(\"looping\") return 1e12')\n") +
             "setBreakManagerTotolTime(1e9)\n",
         SIGTERM, 143, "kavrin: interrupted at time [0-9.]+; nothing was saved\n",
         "time,member,event,break,entry\n(.*\n)*", "\nSaw +[0-2] "},
        {"a script's own endless loop, before any run", "print('looping')\nwhile true do end\n", SIGHUP, 129,
         "kavrin: interrupted before the model ran\n", "", ""},
        // A coroutine keeps the hook it was made with; the stop reaches it
        // all the same, whether it was resumed or wrapped, and however deep.
        {"an endless loop in a coroutine made before the stop",
         "local inner = coroutine.wrap(function() print('looping') while true do end end)\n"
         "local outer = coroutine.create(function() inner() end)\n"
         "print(coroutine.resume(outer))\n"
         "while true do end\n",
         SIGINT, 130, "kavrin: interrupted before the model ran\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model("model.lua", c.model);
        fs::remove(dir / "trace.csv");
        Child kavrin = startKavrin(dir, {"run", "model.lua", "--trace", "trace.csv", "--save", "saved.json"});
        ASSERT_TRUE(waitForText(kavrin, dir / "stdout.txt", "looping\n"));
        kill(kavrin.pid(), c.signal);
        EXPECT_TRUE(exitedWith(kavrin.wait(), c.status));
        const std::string err = readFile(dir / "stderr.txt");
        EXPECT_TRUE(std::regex_match(err, std::regex(c.line))) << err;
        if (!c.trace.empty()) {
            EXPECT_TRUE(std::regex_match(readFile(dir / "trace.csv"), std::regex(c.trace)));
            EXPECT_TRUE(std::regex_search(readFile(dir / "stdout.txt"), std::regex(c.saw)));
        }
        // A model stopped halfway is not saved.
        EXPECT_FALSE(fs::exists(dir / "saved.json"));
    }
}

// A finalizer that loops when the script's state closes at exit takes no
// hook: the first stop ends the program, after everything was written.
TEST_F(StopSignalsTest, AFinalizerLoopingAtExitStopsOnTheFirstSignal) {
    model("model.lua", "setmetatable({}, {__gc = function() print('looping') while true do end end})\n");
    Child kavrin = startKavrin(dir, {"run", "model.lua", "--no-report"});
    ASSERT_TRUE(waitForText(kavrin, dir / "stdout.txt", "looping\n"));
    kill(kavrin.pid(), SIGINT);
    EXPECT_TRUE(exitedWith(kavrin.wait(), 130));
    EXPECT_EQ(readFile(dir / "stderr.txt"),
              "kavrin: interrupted while the script's finalizers (__gc) ran: stopped at once\n");
}

// Under `ulimit -f`, the write that passes it fails with one line; the old
// file stays and nothing else is left.
TEST_F(StopSignalsTest, AWritePastTheFileSizeLimitLeavesTheOldFile) {
    model("big.lua", "local n = nodeinsertinto(model()); setname(n, 'Big')\nsets(n, string.rep('x', 300000))\n");
    model("m.lua", machineModel("") +
                       "setBreakManagerTotolTime(100)\naddscenario('A', {})\naddscenario('B', {})\n"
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
        const Result r =
            kavrin(std::string("--version >/dev/null; ulimit -f 2; '") + OSTRELLE_BIN_DIR + "/kavrin' " + c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("kavrin: cannot write ") + c.target +
                             ": the file is larger than the limit (ulimit -f)\n");
        EXPECT_EQ(readFile(dir / c.target), "old\n");
        EXPECT_EQ(filesIn(dir), before);
    }
}

bool holdsFileStartingWith(const fs::path& dir, const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) return true;
    return false;
}

// Lets a program started traced run up to the entry of its first write(2)
// while a file whose name starts with prefix is in dir (its temporary
// file), sends it the signal there, where ptrace holds it, and lets it go
// on untraced: the signal lands in the write, however fast the write is.
::testing::AssertionResult signalInTheWrite(Child& child, const fs::path& dir, const std::string& prefix, int signal) {
    const pid_t pid = child.pid();
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return ::testing::AssertionFailure() << "the program did not stop at its start";
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0)
            return ::testing::AssertionFailure() << "ptrace: " << std::strerror(errno);
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid)
            return ::testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
        if (!WIFSTOPPED(status))
            return ::testing::AssertionFailure() << "the program ended before it wrote " << prefix << "*";
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal of its own, passed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
            return ::testing::AssertionFailure() << "ptrace: " << std::strerror(errno);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write && holdsFileStartingWith(dir, prefix)) {
            kill(pid, signal);
            ptrace(PTRACE_DETACH, pid, nullptr, 0);
            return ::testing::AssertionSuccess();
        }
    }
}

// A write caught by a stop signal: sent while the temporary file is being
// written.
TEST_F(StopSignalsTest, AStopDuringAWriteLeavesTheOldFile) {
    // Files of a few of the pieces a write goes in: parts whose merge is
    // some 2 MB, and a model of some 6 MB.
    for (int part = 0; part < 2; ++part) {
        kavrin::experiment::ExperimentResult r;
        r.modelFile = "m.lua";
        r.modelDigest = "0123";
        r.seed = 1;
        r.first = 1 + part * 30000;
        r.last = r.first + 29999;
        r.scenarios = {"A"};
        r.measures = {"x", "y"};
        r.outcomes.assign(1, {});
        for (int i = r.first; i <= r.last; ++i) r.outcomes[0].push_back({true, {i * 0.1, i * 0.3}, ""});
        std::ofstream(dir / ("part" + std::to_string(part) + ".json")) << kavrin::experiment::toJson(r);
    }
    model("big.lua", "local n = nodeinsertinto(model()); setname(n, 'Big')\nsets(n, string.rep('x', 6000000))\n");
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
        Child kavrin = startProgram(std::string(OSTRELLE_BIN_DIR) + "/kavrin", dir, c.args, true);
        const ::testing::AssertionResult signalled = signalInTheWrite(kavrin, dir, ".out.json.", c.signal);
        if (!signalled && exitedWith(kavrin.wait(), 122)) GTEST_SKIP() << "ptrace(2) is not allowed here";
        ASSERT_TRUE(signalled);
        EXPECT_TRUE(exitedWith(kavrin.wait(), 128 + c.signal));
        EXPECT_EQ(readFile(dir / "stderr.txt"),
                  "kavrin: interrupted while writing out.json: the file is as it was before\n");
        EXPECT_EQ(readFile(dir / "out.json"), "old\n");
        EXPECT_EQ(filesIn(dir), before);
    }
}

}  // namespace
