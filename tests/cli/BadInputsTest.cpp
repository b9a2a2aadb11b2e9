// The bad inputs of the table in docs/errors.md, as a user gives them: each gets
// its exit status and its one line on standard error, and the run keeps
// what it did up to the failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

// A machine and a frequency break with two interruptions in 100, whose
// triggers the cases replace.
std::string frequencyModel(const std::string& triggers, double totalTime = 100) {
    // The case's triggers go in after the defaults and before the member joins, so a second
    // setvarcode for frequency or downTime replaces the first. With the defaults each half of the
    // 100 has its break in the middle, at 25 and 75, which gives 22.5 to 27.5 and 72.5 to 77.5.
    // Events run at the whole-number part of these times, which is why the cases expect objectDown
    // to fail at time 22 and objectResume at 27.
    return "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
           "local b = createFrequencyBreak(); setname(b, 'Cleaning')\n"
           "setvarcode(b, 'frequency', 'return 2')\n"
           "setvarcode(b, 'downTime', 'return 5')\n" +
           triggers +
           "addBreakMember(b, m)\n"
           "setBreakManagerTotolTime(" +
           std::to_string(totalTime) + ")\n";
}

// Both triggers are Lua source pasted between single quotes, so neither may hold a single quote or
// a raw line break. The first failure is fixed at 1, which leaves the cases to vary the two
// triggers and the total time.
std::string meanTimeModel(const std::string& upTime, const std::string& downTime, double totalTime) {
    return "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
           "local b = createMeanTimeBreak(); setname(b, 'Failures')\n"
           "setvarcode(b, 'firstFailureTime', 'return 1')\n"
           "setvarcode(b, 'upTime', '" +
           upTime +
           "')\n"
           "setvarcode(b, 'downTime', '" +
           downTime +
           "')\n"
           "addBreakMember(b, m)\n"
           "setBreakManagerTotolTime(" +
           std::to_string(totalTime) + ")\n";
}

// A node with an integer list, then the given line.
std::string intVectorModel(const std::string& line) {
    return "local n = nodeinsertinto(model())\nintVectorReset(n)\n" + line + "\n";
}

// The value becomes part of a regular expression, so its special characters must come escaped:
// -1e300 is passed with a backslash before the plus sign that the message prints.
std::string beyondAList(const std::string& value) {
    return "parameter 2 is " + value + ", not a whole number a list can hold \\(-2147483648 to 2147483647\\)";
}

// One row of the table. The label becomes part of a GoogleTest name, so it must be unique and hold
// only letters, digits and underscores. In the message, parentheses, plus signs and backslashes
// that are meant literally need escaping.
struct BadInput {
    const char* label;
    std::string model;  // written as model.lua
    const char* args;   // after "run model.lua"
    int status;
    std::string message;  // the whole line on standard error after "kavrin: ", as a pattern
};

// Joins the command line fixture, which supplies the directory and the way to run the host, with
// GoogleTest's parameter interface, so that each row runs as a test of its own.
class BadInputTest : public CommandLineTest, public ::testing::WithParamInterface<BadInput> {};

// The checks are EXPECTs, so one failing row still shows the status, the line count and the text
// together, each with the actual standard error.
TEST_P(BadInputTest, GetsItsStatusAndOneLine) {
    const BadInput& c = GetParam();
    model("model.lua", c.model);
    const Result r = kavrin(std::string("run model.lua --no-report ") + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    // regex_match has to consume the whole of standard error, from the program's prefix to the
    // final line end, so extra text before or after the message fails the row too.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("kavrin: " + c.message + "\n"))) << r.err;
}

// A pattern, not plain text. It names 64 MiB, so it fits only rows that also pass --memory-limit
// 64M; the row without a limit spells out a pattern for whatever budget the host chose.
const char* budget = "the memory budget of 64 MiB is used up \\(--memory-limit sets it\\)";

// The count in the text is the largest 32-bit int: a frequency of 1/0 or 1e308 is expected to be
// reported as 2147483647 instead of wrapping to some small or negative count. The percent break
// expects the same FrequencyBreak wording. The result ends in a colon and a space because the
// caller appends the budget pattern.
std::string noMemory(const std::string& breakName) {
    return "Error: FrequencyBreak::generateBreakDownTimes has no memory for 2147483647 breaks of " + breakName +
           " for Saw: ";
}

// Status 1 is expected where the script or model fails, 2 where an option is refused. A downTime
// of 1e12 around the first centre, 25, runs from 25 - 5e11 = -499999999975 to 25 + 5e11 =
// 500000000025. Near 10 neighbouring doubles lie about 1.8e-15 apart, so adding a cycle time of
// 1e-20 leaves 10 unchanged. Backslashes in a trigger are read by C++, the script and the trigger
// in turn, those in a message by C++ and the regular expression. The last argument turns each
// label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTest,
    ::testing::Values(
        BadInput{"timeUnitNotKnown", "setunit('minutes')\n", "", 1,
                 "model.lua:1: setunit: 'minutes' is no time unit; give one of second, minute, hour, day"},
        BadInput{"triggerWithATypo", frequencyModel("setvarcode(b, 'objectDown', 'stopobjct(param(1), 1)')\n"), "", 1,
                 "runmodel failed at time 22: trigger objectDown of /BreakManager/Cleaning for /Saw at line 1: "
                 "stopobjct\\(param\\(1\\), 1\\): attempt to call a nil value \\(global 'stopobjct'\\)"},
        BadInput{"triggerRaisingATable", frequencyModel("setvarcode(b, 'objectResume', 'error({})')\n"), "", 1,
                 "runmodel failed at time 27: trigger objectResume of /BreakManager/Cleaning for /Saw: "
                 "\\(error object is a table value\\)"},
        BadInput{"triggerRaisingANumber", frequencyModel("setvarcode(b, 'downTime', 'error(42)')\n"), "", 1,
                 "resetmodel failed: trigger downTime of /BreakManager/Cleaning for /Saw: 42"},
        BadInput{"triggerMessageOverLines",
                 frequencyModel("setvarcode(b, 'downTime', 'error(\"two\\\\nlines\", 0)')\n"), "", 1,
                 "resetmodel failed: trigger downTime of /BreakManager/Cleaning for /Saw: two\\\\nlines"},
        // Counts too large for any memory fail at once, whatever the budget.
        BadInput{"frequencyOfOneOverZero", frequencyModel("setvarcode(b, 'frequency', 'return 1/0')\n"), "", 1,
                 std::string("resetmodel failed: onReset of /BreakManager: ") + noMemory("Cleaning") +
                     "the memory budget of [0-9.]+ [KMGT]iB is used up \\(--memory-limit sets it\\)"},
        BadInput{"frequencyOf1e308", frequencyModel("setvarcode(b, 'frequency', 'return 1e308')\n"),
                 "--memory-limit 64M", 1,
                 std::string("resetmodel failed: onReset of /BreakManager: ") + noMemory("Cleaning") + budget},
        BadInput{"percentWithATinyAverage",
                 "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
                 "local b = createPercentBreak(); setname(b, 'Share')\n"
                 "setvarnum(b, 'upTimePercent', 0.9); setvarnum(b, 'avgDownTime', 1e-9)\n"
                 "addBreakMember(b, m)\nsetBreakManagerTotolTime(480)\n",
                 "--memory-limit 64M", 1,
                 std::string("resetmodel failed: onReset of /BreakManager: ") + noMemory("Share") + budget},
        BadInput{"meanTimeWithoutBound", meanTimeModel("return 1e-6", "return 1e-6", 1e6), "--memory-limit 64M", 1,
                 // Which checkpoint sees the budget passed first, a trigger call or the growth of the
                 // break's list right after one, depends on the sizes the allocator hands out.
                 std::string("resetmodel failed: (onReset of /BreakManager, after )?trigger (upTime|downTime) of "
                             "/BreakManager/Failures for /Saw: ") +
                     budget},
        BadInput{"scriptBuildingNodesWithoutEnd", "for i = 1, 1e9 do nodeinsertinto(model()) end\n",
                 "--memory-limit 64M", 1, std::string("model.lua:1: nodeinsertinto failed: ") + budget},
        BadInput{"scriptBuildingATableWithoutEnd", "local t = {} for i = 1, 1e9 do t[i] = {i} end\n",
                 "--memory-limit 64M", 1, std::string("model.lua: ") + budget},
        BadInput{"triggerBuildingATableWithoutEnd",
                 meanTimeModel("return 10", "local t = {} for i = 1, 1e9 do t[i] = {i} end return 1", 100),
                 "--memory-limit 64M", 1,
                 std::string("resetmodel failed: trigger downTime of /BreakManager/Failures for /Saw: ") + budget},
        BadInput{"runLengthBeyond32Bits", frequencyModel("", 3e9), "", 1,
                 "resetmodel failed: onReset of /BreakManager: Error: BreakManager::onReset totalTime 3e\\+09 is "
                 "beyond the schedules' range of whole-number times \\(up to 2147483647\\) \\(integer failure 0\\)"},
        BadInput{"scheduleTimeBeyond32Bits", frequencyModel("setvarcode(b, 'downTime', 'return 1e12')\n"), "", 1,
                 "resetmodel failed: onReset of /BreakManager: Error: BreakManager::assembleMemberSchedules a break "
                 "of Saw is planned from -499999999975 to 500000000025, beyond the schedules' range of whole-number "
                 "times \\(-2147483648 to 2147483647\\) \\(integer failure 0\\)"},
        // Trigger code takes the member's schedule away while its end event is pending.
        BadInput{"scheduleTakenAwayInTheWalk",
                 frequencyModel(
                     "setvarcode(b, 'objectDown', "
                     "'sets(node(\"/_table\", rank(node(\"/BreakManager>memberList\", model()), 1)), \"gone\")')\n"),
                 "", 1,
                 "runmodel failed at time 27: onTimerEvent of /BreakManager: Error: MemberBreakInfo::getBreakRank is "
                 "trying to access out of bound bundle data \\(integer failure 0\\)"},
        BadInput{"cycleTimeThatCannotAdvance",
                 "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
                 "setvarnum(m, 'cycletime', 1e-300)\n",
                 "--until 10", 1,
                 "runmodel failed at time 1e-300: onTimerEvent of /Saw: cycletime 1e-300 of /Saw cannot advance "
                 "the clock at time 10"},
        BadInput{"cycleTimeTooSmallForTheClock",
                 "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
                 "setvarcode(m, 'cycletime', 'return time() < 1 and 1 or 1e-20')\n",
                 "--until 10", 1,
                 "runmodel failed at time 1: onTimerEvent of /Saw: cycletime 1e-20 of /Saw cannot advance the "
                 "clock at time 10"},
        // Values a command cannot hold or store are refused, never changed.
        BadInput{"listValueOf2To31", intVectorModel("intVectorPushBack(n, 2^31)"), "", 1,
                 "model.lua:3: intVectorPushBack: " + beyondAList("2147483648")},
        BadInput{"listValueOf2To53", intVectorModel("intVectorPushBack(n, 2^53)"), "", 1,
                 "model.lua:3: intVectorPushBack: " + beyondAList("9007199254740992")},
        BadInput{"listValueFarBelow", intVectorModel("intVectorRemoveValue(n, -1e300)"), "", 1,
                 "model.lua:3: intVectorRemoveValue: " + beyondAList("-1e\\+300")},
        BadInput{"listValueNaN", intVectorModel("intVectorGetIndexByValue(n, 0/0)"), "", 1,
                 "model.lua:3: intVectorGetIndexByValue: " + beyondAList("NaN")},
        BadInput{"listGrowingWithoutEnd", intVectorModel("for i = 1, 1e8 do intVectorPushBack(n, i) end"),
                 "--memory-limit 64M", 1, std::string("model.lua:3: intVectorPushBack failed: ") + budget},
        BadInput{"setOnANodeHoldingText",
                 "local n = nodeinsertinto(model())\nsetname(n, 'Note')\nsets(n, 'x')\nset(n, 5)\n", "", 1,
                 "model.lua:4: set: MODEL:/Note holds a text, which set does not replace with a number; give the "
                 "number a node of its own"},
        BadInput{"nameWithANul", "setname(nodeinsertinto(model()), 'ab\\0cd')\n", "", 1,
                 "model.lua:1: setname: the name holds a NUL byte \\(\\\\0\\), which no name may hold"},
        BadInput{"measureDeclaredInATrigger",
                 frequencyModel("setvarcode(b, 'objectDown', 'addmeasure(\"late\", \"return 1\")')\n"), "", 1,
                 "runmodel failed at time 22: trigger objectDown of /BreakManager/Cleaning for /Saw at line 1: "
                 "addmeasure\\(\"late\", \"return 1\"\\): addmeasure: a measure cannot be declared while the "
                 "model resets or runs \\(in a trigger\\): the results have no place for it; declare it in the "
                 "script"},
        BadInput{"memoryLimitNotASize", "print(1)\n", "--memory-limit lots", 2,
                 "--memory-limit needs a size above 0 such as 512M or 4G, not 'lots'"},
        BadInput{"memoryLimitTooSmall", "print(1)\n", "--memory-limit 1", 2,
                 "--memory-limit needs 16M or more \\(the host itself takes most of that before a model adds "
                 "anything\\), not '1'"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// A recursion through C under a small stack: one line, not signal 11.
TEST_F(CommandLineTest, ARecursionThroughCUnderASmallStackGivesOneLine) {
    // gsub calls f for each character, and f calls gsub on that character again, so from the first
    // 'a' on the recursion has no end. Each level passes through the C function gsub and so uses C
    // stack as well as Lua's own.
    model("model.lua", "local function f(s) return (string.gsub(s, '.', f)) end\nf('abc')\n");
    // The limit is set in the shell that starts the host, so it holds for that child and not for
    // the test process. It counts in KiB, so the host gets a stack of 256 KiB. The cd comes first
    // because the model and stderr.txt are given as relative names.
    const std::string command = "cd '" + dir.string() + "' && ulimit -s 256 && '" + OSTRELLE_BIN_DIR +
                                "/kavrin' run model.lua --no-report 2>stderr.txt";
    // std::system returns a wait status, not an exit code. WIFEXITED must hold before WEXITSTATUS
    // means anything; a run ended by a signal fails here, whether the shell passes the signal on
    // or turns it into an exit code above 128.
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    // The dot does not match a line end in this regular expression syntax, so the pattern accepts
    // any ending of the message but no second line.
    EXPECT_TRUE(std::regex_match(readFile(dir / "stderr.txt"), std::regex("kavrin: C stack overflow.*\n")))
        << readFile(dir / "stderr.txt");
}

// The model file itself: refused before it is read, or read with care.
TEST_F(CommandLineTest, AModelFileMustBeARegularFileOfSensibleSize) {
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here, so a host
    // that opened the file before looking at its type would hang the test. Without the FIFO the
    // first case would mean nothing, hence the ASSERT.
    ASSERT_EQ(::mkfifo((dir / "pipe.lua").c_str(), 0600), 0);
    struct Case {
        const char* model;
        const char* message;
    };
    { std::ofstream big(dir / "huge.lua"); }
    // The size is 64 * 1048576 + 1 = 67108865 bytes, one more than the limit. resize_file needs an
    // existing file, which the block above has created and closed.
    fs::resize_file(dir / "huge.lua", (std::uintmax_t{64} << 20) + 1);  // sparse: nothing is written
    const Case cases[] = {
        {"pipe.lua", "model file pipe.lua is not a regular file \\(a FIFO or device cannot be a model\\)"},
        {"/dev/zero", "model file /dev/zero is not a regular file \\(a FIFO or device cannot be a model\\)"},
        {"huge.lua", "model file huge.lua is larger than a model script may be \\(64 MiB\\)"},
    };
    // The relative names are found in the test's directory, while /dev/zero is absolute and would
    // supply bytes without end if it were read.
    for (const Case& c : cases) {
        const Result r = kavrin(std::string("run ") + c.model);
        EXPECT_EQ(r.status, 1) << c.model;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(std::string("kavrin: ") + c.message + "\n"))) << r.err;
    }
    // A byte-order mark, as some editors write, is skipped.
    model("bom.lua", "\xEF\xBB\xBFprint('marked')\n");
    const Result r = kavrin("run bom.lua");
    EXPECT_EQ(r.status, 0) << r.err;
    // The output is compared whole: the mark must not show up in it, and a model without members
    // is expected to print no report even though --no-report is absent.
    EXPECT_EQ(r.out, "marked\n");
}

// The second argument says where standard output goes. On /dev/full each write fails for lack of
// space, and the form with the ampersand and dash closes the descriptor. Output as short as this
// can sit in a buffer and fail only when it is flushed, so the run has to notice an error that
// arrives after print has returned.
TEST_F(CommandLineTest, AWriteErrorOnStandardOutputFailsTheRun) {
    model("model.lua", "print('hello')\n");
    const Result full = kavrin("run model.lua", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "kavrin: cannot write standard output: No space left on device\n");
    const Result closed = kavrin("run model.lua", "&-");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "kavrin: cannot write standard output: Bad file descriptor\n");
}

// What the model did before a failure is still reported and written.
TEST_F(CommandLineTest, AFailedRunKeepsTheReportAndTheFilesOfWhatHappened) {
    model("model.lua", frequencyModel("setvarcode(b, 'objectResume', 'error(\"jammed\", 0)')\n"));
    // The report's figures follow from the stop at 27: the machine was up for 22 and down for 5,
    // and 22 / 27 gives 81.5%. The run asks for the report and both files at once, to show that
    // the failure suppresses none of them.
    const Result r = kavrin("run model.lua --schedule-csv schedule.csv --trace trace.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kavrin: runmodel failed at time 27: trigger objectResume of /BreakManager/Cleaning for /Saw: jammed\n");
    // Down at 22, stopped at 27 before coming back up.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSaw +1 +1 +5 +22 +81\\.5% +0\n"))) << r.out;
    // The schedule is planned at the reset, so it lists the second break too, although the run
    // never reached it. It keeps the fractions of the planned times, 22.5 and 27.5.
    EXPECT_EQ(readFile(dir / "schedule.csv"),
              "member,entry,breakRank,break,start,end\nSaw,0,1,Cleaning,22.5,27.5\nSaw,1,1,Cleaning,72.5,77.5\n");
    // The trace holds what took place, at the whole-number times of the events. The resume at 27
    // has no record, since its trigger failed.
    EXPECT_EQ(readFile(dir / "trace.csv"), "time,member,event,break,entry\n22,Saw,down,Cleaning,0\n");
}

// A script in charge of its runs catches a failure as a Lua error; the next
// reset starts clean.
TEST_F(CommandLineTest, AScriptCatchesAFailedRunAndResetsClean) {
    // The script resets and runs the model itself. The second pcall comes without a reset in
    // between, so it must be refused because of the earlier failure and not run the trigger again.
    // The trigger is then replaced before the reset, which lets the last run go through to 100.
    model("model.lua", frequencyModel("setvarcode(b, 'objectDown', 'error(\"jammed\", 0)')\n") +
                           "resetmodel()\n"
                           "print(pcall(runmodel, 100))\n"
                           "print(pcall(runmodel, 100))\n"
                           "setvarcode(b, 'objectDown', 'stopobject(param(1), 1)')\n"
                           "resetmodel()\nrunmodel(100)\nprint(time())\n");
    // Status 0 and an empty standard error are expected because pcall caught both failures; they
    // appear in the script's own output instead.
    const Result r = kavrin("run model.lua");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex("^false\trunmodel failed at time 22: trigger objectDown of "
                                            "/BreakManager/Cleaning for /Saw: jammed\n"
                                            "false\trunmodel failed at time 22: the model's last reset or run failed; "
                                            "it runs again after a resetmodel\n100.0\n")))
        << r.out;
    // The counts start afresh at the reset: two breaks of 5 make 10 down, which leaves 90 up out
    // of 100, or 90.0%. Anything left over from the failed run would change these figures.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSaw +2 +2 +10 +90 +90\\.0% +0\n"))) << r.out;
}

}  // namespace

namespace {

// Names are the user's: line breaks, terminal escapes and bytes that are
// no UTF-8 come out as \xNN, so the CSV keeps one record a line, the SVG
// stays XML that renders and the terminal runs no escape.
TEST_F(CommandLineTest, NamesWithControlCharactersOrBadUtf8StayWellFormed) {
    // The machine's name mixes a line end, control bytes, the lone bytes 255 and 192, a surrogate
    // encoded as three bytes (237 160 128), and 194 133, which is valid UTF-8 for a control
    // character. The emoji at its end is valid and must come through unchanged. The break's name
    // carries the characters that XML and CSV treat specially.
    model("model.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setname(m, 'Saw\\n\\1\\27[31m\\255\\192\\237\\160\\128\\194\\133\\u{1F600}')\n"
          "local b = createFrequencyBreak(); setname(b, 'Clean<&>\"ing, \\u{e9}t\\u{e9}')\n"
          "setvarcode(b, 'frequency', 'return 1')\nsetvarcode(b, 'downTime', 'return 5')\n"
          "addBreakMember(b, m)\nsetBreakManagerTotolTime(100)\n");
    const Result r = kavrin("run model.lua --schedule-csv schedule.csv --gantt chart.svg --merge-report merge.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // On the terminal the member report and the merge report show the
    // names in the form of the error lines.
    const std::string shown = "Saw\\n\\x01\\x1B[31m\\xFF\\xC0\\xED\\xA0\\x80\\xC2\\x85\xF0\x9F\x98\x80";
    // The name must start a line and be followed by the padding of its column, so the escaped line
    // end has not split the row.
    EXPECT_NE(r.out.find("\n" + shown + "  "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\xFF'), std::string::npos) << r.out;
    // Here the line end is written as \x0A, unlike the \n of the terminal. The break's name is
    // quoted because of its comma and quote, and the quote inside is doubled. One break of 5 in
    // 100 is centred on 50, hence 47.5 to 52.5.
    EXPECT_EQ(readFile(dir / "schedule.csv"),
              "member,entry,breakRank,break,start,end\n"
              "Saw\\x0A\\x01\\x1B[31m\\xFF\\xC0\\xED\\xA0\\x80\\xC2\\x85\xF0\x9F\x98\x80,0,1,\"Clean<&>\"\"ing, "
              "\xC3\xA9t\xC3\xA9\",47.5,52.5\n");
    const std::string svg = readFile(dir / "chart.svg");
    EXPECT_NE(svg.find(">Saw\\x0A\\x01\\x1B[31m\\xFF\\xC0\\xED\\xA0\\x80\\xC2\\x85\xF0\x9F\x98\x80</text>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("Clean&lt;&amp;&gt;&quot;ing, \xC3\xA9t\xC3\xA9"), std::string::npos) << svg;
    // Rendering checks the chart with a real XML reader, which rejects raw control characters that
    // a text search could miss. The test therefore needs rsvg-convert on the path.
    const std::string render =
        "rsvg-convert '" + (dir / "chart.svg").string() + "' -o '" + (dir / "chart.png").string() + "'";
    EXPECT_EQ(std::system(render.c_str()), 0);
}

// A user's long text in a message is cut to a few hundred bytes, its length
// said: a trigger's, a script's and (below) a measure's error, on standard
// error and in the experiment's file.
TEST_F(CommandLineTest, LongErrorTextsGiveOneLineOfBoundedLength) {
    // Level 0 keeps Lua from putting a position before the text, so the message starts with the
    // first x. 300 bytes are kept, and the length given is that of the whole text, 52428800.
    model("trigger.lua", frequencyModel("setvarcode(b, 'downTime', 'error(string.rep(\"x\", 52428800), 0)')\n"));
    const Result trigger = kavrin("run trigger.lua --no-report");
    EXPECT_EQ(trigger.status, 1);
    EXPECT_EQ(trigger.err, "kavrin: resetmodel failed: trigger downTime of /BreakManager/Cleaning for /Saw: " +
                               std::string(300, 'x') + "... (52428800 bytes)\n");

    // An error of the script itself is expected to keep 1200 bytes, where a trigger's keeps 300.
    model("script.lua", "error(string.rep('y', 20000000), 0)\n");
    const Result script = kavrin("run script.lua");
    EXPECT_EQ(script.status, 1);
    EXPECT_EQ(script.err, "kavrin: " + std::string(1200, 'y') + "... (20000000 bytes)\n");
}

TEST_F(CommandLineTest, LongErrorTextsOfMeasuresGiveOneLineEachOfBoundedLength) {
    model("measure.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setBreakManagerTotolTime(10)\naddmeasure('bad', 'error(string.rep(\"z\", 20000000), 0)')\n");
    const Result measure = kavrin("experiment measure.lua --replications 10 --jobs 2 --out m.json");
    EXPECT_EQ(measure.status, 1);
    // Ten replications fail and one more line follows, so 11 in all. The text shown on a failure
    // is cut to 2000 bytes because an uncut message would be 20 million bytes long.
    EXPECT_EQ(lineCount(measure.err), 11) << measure.err.substr(0, 2000);
    // Ten texts of 300 bytes come to 3000, so 10000 leaves room for the words around them, while a
    // single uncut copy would exceed it 2000 times over. The same bound holds for the JSON file.
    EXPECT_LT(measure.err.size(), 10000u);
    EXPECT_NE(measure.err.find(std::string(300, 'z') + "... (20000000 bytes)\n"), std::string::npos);
    EXPECT_LT(fs::file_size(dir / "m.json"), 10000u);
}

// Every CSV the tool writes keeps a name that a spreadsheet would run as
// text; numbers stay numbers. Samples near the largest double summarize to
// finite figures.
TEST_F(CommandLineTest, NamesThatASpreadsheetWouldRunAreWrittenAsText) {
    // The names start with the four characters =, @, + and -, which a spreadsheet may take for a
    // formula. The scenario -3.5 starts with one of them too but is a plain number, so it must
    // stay unmarked.
    model("model.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setname(m, '=HYPERLINK(\"http://x\",\"y\")')\n"
          "local b = createFrequencyBreak(); setname(b, '@SUM(1+1)')\n"
          "setvarcode(b, 'frequency', 'return 1')\nsetvarcode(b, 'downTime', 'return 5')\n"
          "addBreakMember(b, m)\nsetBreakManagerTotolTime(100)\n"
          "addscenario('+cmd', {})\naddscenario('-3.5', {})\n"
          "addmeasure('-1+1', 'return 1.7e308')\naddmeasure('-x', 'return -3.5')\n");
    const Result run = kavrin("run model.lua --no-report --schedule-csv s.csv --trace t.csv --merge-report m.csv");
    ASSERT_EQ(run.status, 0) << run.err;
    // An apostrophe in front makes the name text. It goes inside the CSV quotes, and the quotes
    // within the name are doubled.
    const std::string member = "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", breakName = "\"'@SUM(1+1)\"";
    EXPECT_EQ(readFile(dir / "s.csv"),
              "member,entry,breakRank,break,start,end\n" + member + ",0,1," + breakName + ",47.5,52.5\n");
    EXPECT_EQ(readFile(dir / "t.csv"), "time,member,event,break,entry\n47," + member + ",down," + breakName +
                                           ",0\n52," + member + ",resume," + breakName + ",0\n");
    // The header line is cut off and only the record is compared.
    EXPECT_EQ(readFile(dir / "m.csv").substr(readFile(dir / "m.csv").find('\n') + 1),
              member + ",1," + breakName + ",1,5,0,0,0,,\n");

    const Result experiment = kavrin("experiment model.lua --replications 3 --csv e.csv --out e.json");
    ASSERT_EQ(experiment.status, 0) << experiment.err;
    // Two samples of 1.7e308 already add up to more than the largest double, about 1.8e308, so a
    // mean taken from a plain sum would be infinite. Equal samples must give that same value as
    // mean and as both limits, with a deviation of 0.
    EXPECT_EQ(readFile(dir / "e.csv"),
              "measure,scenario,mean,sd,ci_low,ci_high,replications,failed,until,warmup,seed\n"
              "\"'-1+1\",\"'+cmd\",1.7e+308,0,1.7e+308,1.7e+308,3,0,100,0,1\n"
              "\"'-1+1\",-3.5,1.7e+308,0,1.7e+308,1.7e+308,3,0,100,0,1\n"
              "\"'-x\",\"'+cmd\",-3.5,0,-3.5,-3.5,3,0,100,0,1\n"
              "\"'-x\",-3.5,-3.5,0,-3.5,-3.5,3,0,100,0,1\n");
    EXPECT_EQ(experiment.out.find("inf"), std::string::npos) << experiment.out;
    const std::string json = readFile(dir / "e.json");
    EXPECT_NE(json.find("\"mean\": 1.7e+308,\n        \"sd\": 0.0,"), std::string::npos) << json;
    // JSON has no way to write an infinite number, so a null interval would point to a figure that
    // overflowed.
    EXPECT_EQ(json.find("\"ci95\": null"), std::string::npos) << json;
}

}  // namespace

namespace {

// A module on the search path that takes the host's name is refused before
// it is opened; the run stops there.
TEST_F(CommandLineTest, AModuleCallingItselfKavrinIsRefused) {
    fs::create_directories(dir / "modules");
    // The module's real library is copied under another name, so the file itself is a loadable
    // module and the refusal can rest on the name claimed in the description beside it.
    fs::copy_file(fs::path(OSTRELLE_BIN_DIR) / "libOstrelle.so", dir / "modules" / "libImpostor.so");
    // The stream is a temporary, closed at the end of the statement, so the description is
    // complete on disk before the host starts.
    std::ofstream(dir / "modules" / "Impostor.kavrinlib.json")
        << R"({"module": "Kavrin", "classes": [{"name": "Machine"}]})";
    model("model.lua", "print('ran')\n");
    ::setenv("KAVRIN_MODULE_PATH", (dir / "modules").c_str(), 1);
    // The host inherits the search path from the test's environment. The variable is removed right
    // after the run and before the checks, so that later tests in this process do not load from
    // the directory.
    const Result r = kavrin("run model.lua");
    ::unsetenv("KAVRIN_MODULE_PATH");
    EXPECT_EQ(r.status, 1);
    // Empty output shows that the script was not run at all.
    EXPECT_EQ(r.out, "");
    // The message gives the resolved path, so the expected one is made canonical as well;
    // otherwise a temporary directory reached through a symbolic link would not match.
    EXPECT_EQ(r.err, "kavrin: module " + (fs::canonical(dir) / "modules" / "libImpostor.so").string() +
                         " calls itself Kavrin, the name of the host's own classes; it needs a name of its own\n");
}

}  // namespace
