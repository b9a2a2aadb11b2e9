// The kavrin program as a user runs it: its exit status, its one-line
// errors, its report and the files it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

// Two machines, a break of each kind with fixed times, and a run length.
const char* workshop = R"(
local cls = node("/Kavrin/Machine", library())
local a = createinstance(cls, model()); setname(a, "Saw"); setvarnum(a, "cycletime", 5)
local b = createinstance(cls, model()); setname(b, "Drill")
local mt = createMeanTimeBreak(); setname(mt, "Failures")
setvarcode(mt, "firstFailureTime", "return 20")
setvarcode(mt, "upTime", "return 40")
setvarcode(mt, "downTime", "return 10")
addBreakMember(mt, a)
local fb = createFrequencyBreak(); setname(fb, "Cleaning")
setvarcode(fb, "frequency", "return 2")
setvarcode(fb, "downTime", "return 5")
addBreakMember(fb, a); addBreakMember(fb, b)
setBreakManagerTotolTime(100)
print("set up")
)";

// A row of the table below. The label ends the test's name, so it must be unique and hold only
// letters, digits and underscores, or GoogleTest rejects the suite.
struct Failure {
    const char* label;
    const char* model;  // written as model.lua when not null
    // Pasted unquoted into a shell command, so shell quoting rules apply; an empty string runs the
    // program with no arguments.
    const char* args;
    int status;
    // It is a regular expression, searched for right after "kavrin: ". Literal dots, question
    // marks and parentheses need escaping, a leading ".*" allows other words first, and a closing
    // "\n" pins the end of the line.
    const char* message;  // a pattern for the one line on standard error
};

class CommandLineFailureTest : public CommandLineTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(CommandLineFailureTest, OneMessageOnStandardErrorAndTheStatus) {
    const Failure& f = GetParam();
    // Rows without a model leave the scratch folder empty. Those that name a file all the same and
    // expect status 2, such as "open saved.json --sed=4", thereby also check that the bad option
    // or command is reported before the absent file.
    if (f.model) model("model.lua", f.model);
    const Result r = kavrin(f.args);
    EXPECT_EQ(r.status, f.status) << r.err;
    // Newlines are counted, so a message that lacks its final newline fails just as a second line
    // would.
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("^kavrin: ") + f.message))) << r.err;
}

// Status 1 stands for a model that cannot be read or whose Lua fails, status 2 for a command line
// that cannot be carried out, which includes an output path in a folder that does not exist. A new
// row should keep to that split.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineFailureTest,
    ::testing::Values(
        Failure{"missingModel", nullptr, "run nothere.lua", 1, "model file nothere.lua does not exist"},
        Failure{"modelIsAFolder", nullptr, "run .", 1, "model file \\. is a folder"},
        Failure{"noCommand", nullptr, "", 2, "no command given: use kavrin run MODEL.lua"},
        Failure{"unknownCommand", nullptr, "walk model.lua", 2,
                "unknown command 'walk' \\(there are: run, open, experiment, merge, help\\)\n"},
        Failure{"misspeltCommand", nullptr, "expermient model.lua", 2,
                "unknown command 'expermient'; did you mean 'experiment'\\?"},
        Failure{"noModel", nullptr, "run", 2, ".*model.* \\(see kavrin run --help\\)\n"},
        Failure{"misspeltOption", "print(1)", "run model.lua --untill 5", 2,
                "no option --untill for run; did you mean '--until'\\? \\(see kavrin run --help\\)\n"},
        Failure{"misspeltOptionWithValue", nullptr, "open saved.json --sed=4", 2,
                "no option --sed for open; did you mean '--seed'\\? \\(see kavrin open --help\\)\n"},
        Failure{"misspeltExperimentOption", "print(1)", "experiment model.lua --replication 3", 2,
                "no option --replication for experiment; did you mean '--replications' or '--replication-timeout'\\? "
                "\\(see kavrin experiment --help\\)\n"},
        Failure{"untilWithoutValue", "print(1)", "run model.lua --until", 2, ".*--until"},
        Failure{"untilNotANumber", "print(1)", "run model.lua --until soon", 2,
                "--until needs a model time of 0 or more, not 'soon'"},
        Failure{"untilNegative", "print(1)", "run model.lua --until -5", 2, "--until needs a model time"},
        Failure{"seedNotANumber", "print(1)", "run model.lua --seed 1.5", 2, "--seed needs a whole number"},
        Failure{"unknownOption", "print(1)", "run model.lua --fast", 2, ".*--fast"},
        Failure{"luaSyntaxError", "print(", "run model.lua", 1, ".*model.lua"},
        Failure{"luaRuntimeError", "error('no such machine')", "run model.lua", 1, ".*no such machine"},
        Failure{"unwritableOutput", "print(1)", "run model.lua --trace /nonexistent-folder/t.csv", 2,
                "cannot write /nonexistent-folder/t.csv: the folder /nonexistent-folder does not exist"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(CommandLineTest, ALuaErrorKeepsWhatTheScriptPrintedBefore) {
    model("model.lua", "print('before')\nerror('stop here')\nprint('after')\n");
    const Result r = kavrin("run model.lua");
    EXPECT_EQ(r.status, 1);
    // The comparison is exact: the line printed before the error survives, the one after it is
    // never reached, and no report follows on standard output.
    EXPECT_EQ(r.out, "before\n");
}

TEST_F(CommandLineTest, HelpNamesTheOptions) {
    const Result r = kavrin("run --help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--until", "--seed", "--schedule-csv", "--trace", "--gantt", "--no-report"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// The run length is the 100 the script gives the break manager, as no --until is passed. Failures
// start at 20, last 10 and return after 40 up, so at 70; the next would start at 120, beyond the
// end.
TEST_F(CommandLineTest, RunsToTheManagersTotalTimeAndReportsEachMember) {
    model("model.lua", workshop);
    const Result r = kavrin("run model.lua");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Saw: failures [20,30] and [70,80]; the cleanings [22.5,27.5] and
    // [72.5,77.5] pushed behind them: 4 entries, 4 stops, 30 down.
    EXPECT_EQ(r.out.substr(0, 7), "set up\n");
    // Cuts out the member table: it starts after the 7 characters of "set up\n" and runs up to and
    // including the first newline of the blank line. With that newline at index 200 the count is
    // 194, so the last character taken is 200 and the last row keeps its line end. The three lines
    // are the header and two members.
    const std::string report = r.out.substr(7, r.out.find("\n\n") - 6);
    EXPECT_EQ(lineCount(report), 3) << report;
    EXPECT_TRUE(
        std::regex_search(report, std::regex("^member +breaks +stops +time down +time up +availability +parts\n")))
        << report;
    // The newlines at both ends tie the pattern to a whole row, while " +" leaves the column
    // widths free. Drill has two cleanings of 5, so 10 down and 90 up of 100; it is given no cycle
    // time and shows no parts.
    EXPECT_TRUE(std::regex_search(report, std::regex("\nDrill +2 +2 +10 +90 +90\\.0% +0\n"))) << report;
    // Saw is up from 0 to 20, 35 to 70 and 85 to 100, which is 70 in all. At a cycle of 5 that
    // makes 4 + 7 + 3 = 14 parts.
    EXPECT_TRUE(std::regex_search(report, std::regex("\nSaw +4 +4 +30 +70 +70\\.0% +14\n"))) << report;
}

// The option replaces the manager's 100 as the end of the run, but the breaks stay where the
// schedule for 100 puts them, so just one cleaning falls before 40. Availability is then 35 / 40 =
// 87.5%.
TEST_F(CommandLineTest, UntilRunsToThatTimeInstead) {
    model("model.lua", workshop);
    const Result r = kavrin("run model.lua --until 40");
    ASSERT_EQ(r.status, 0) << r.err;
    // Drill: one cleaning, [22,27] as the events take it, before 40; the
    // other lies after it.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDrill +1 +1 +5 +35 +87\\.5% +0\n"))) << r.out;
}

// The script's own runmodel(40) decides the length and --until 90 does not extend it. A run to 90
// would take in Drill's second cleaning and show 2 stops and 10 down instead of 1 and 5.
TEST_F(CommandLineTest, AScriptThatRunsTheModelIsInCharge) {
    model("model.lua", std::string(workshop) + "resetmodel()\nrunmodel(40)\nprint(time())\n");
    const Result r = kavrin("run model.lua --until 90");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDrill +1 +1 +5 +35 "))) << r.out;
}

// With no total time and no --until there is nothing to run to. That is not an error: the status
// is 0, no report is printed although --no-report is absent, and the trace file is still written
// with its header alone.
TEST_F(CommandLineTest, WithoutManagerOrUntilTheModelDoesNotRun) {
    model("model.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setvarnum(m, 'cycletime', 1)\nprint('ready')\n");
    const Result r = kavrin("run model.lua --trace trace.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_EQ(readFile(dir / "trace.csv"), "time,member,event,break,entry\n");
}

TEST_F(CommandLineTest, NoReportPrintsOnlyTheScript) {
    model("model.lua", workshop);
    const Result r = kavrin("run model.lua --no-report");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "set up\n");
}

TEST_F(CommandLineTest, WritesScheduleTraceAndGanttFiles) {
    model("model.lua", workshop);
    const Result r =
        kavrin("run model.lua --no-report --schedule-csv schedule.csv --trace trace.csv --gantt chart.svg");
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string schedule = readFile(dir / "schedule.csv");
    EXPECT_EQ(schedule.substr(0, schedule.find('\n')), "member,entry,breakRank,break,start,end");
    // Both rows are sought as one text, so they must be adjacent and in time order. Entries count
    // from 0 within a member, and the rank is 2 because the script creates Cleaning after
    // Failures.
    EXPECT_NE(schedule.find("\nDrill,0,2,Cleaning,22.5,27.5\nDrill,1,2,Cleaning,72.5,77.5\n"), std::string::npos)
        << schedule;
    // The header, Saw's 4 entries and Drill's 2.
    EXPECT_EQ(lineCount(schedule), 1 + 4 + 2);

    const std::string trace = readFile(dir / "trace.csv");
    EXPECT_EQ(trace.substr(0, trace.find('\n')), "time,member,event,break,entry");
    // The trace gives the time at which the event takes place, a whole number, where the schedule
    // keeps the exact one: 22.5 to 27.5 becomes 22 to 27, still 5 long.
    EXPECT_NE(trace.find("\n22,Drill,down,Cleaning,0\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n27,Drill,resume,Cleaning,0\n"), std::string::npos) << trace;
    // Saw's cleaning, pushed behind the failure that ends at 30, begins at 30.
    EXPECT_NE(trace.find("\n30,Saw,resume,Failures,0\n30,Saw,down,Cleaning,1\n"), std::string::npos) << trace;

    const std::string svg = readFile(dir / "chart.svg");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("model.lua"), std::string::npos);  // the title
    EXPECT_NE(svg.find(">Drill</text>"), std::string::npos);
    // The legend names the breaks.
    EXPECT_NE(svg.find(">Cleaning</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Failures</text>"), std::string::npos);
    std::ptrdiff_t bars = 0;
    // Counts bars by their tooltips. The closing "5 down" of a tooltip has a number after its
    // comma, so it does not match and each bar counts once.
    for (auto p = svg.find(", down "); p != std::string::npos; p = svg.find(", down ", p + 1)) ++bars;
    EXPECT_EQ(bars, 6);  // one per schedule entry
    // Exact times in the tooltips, with the whole-number time the event falls at.
    EXPECT_NE(svg.find("<title>Drill: Cleaning, down 22.5 (at 22) to 27.5 (at 27), 5 down</title>"), std::string::npos)
        << svg;

    // Written through temporary files: none is left behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(CommandLineTest, TheSameSeedGivesTheSameRun) {
    model("model.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "local b = createMeanTimeBreak()\n"
          "setvarcode(b, 'upTime', 'return exponential(0, 30, 1)')\n"
          "setvarcode(b, 'downTime', 'return exponential(0, 5, 1)')\n"
          "addBreakMember(b, m)\nsetBreakManagerTotolTime(1000)\n");
    // Two separate processes with the same seed, each writing to a file of its own so that the
    // second cannot overwrite what it is compared with.
    const Result first = kavrin("run model.lua --seed 7 --schedule-csv a.csv");
    const Result second = kavrin("run model.lua --seed 7 --schedule-csv b.csv");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(readFile(dir / "a.csv"), readFile(dir / "b.csv"));
    // Guards the comparison above: two schedules that were empty or held only a header would also
    // be equal.
    EXPECT_GT(lineCount(readFile(dir / "a.csv")), 5);
}

}  // namespace
