// The slips of the table "Slips and what they get" in docs/errors.md, made
// as a user makes them: each gets its warning or its refusal on standard
// error and its exit status, and where the slip now works, the numbers it
// prints.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

// A Machine "Saw" and a break of the kind given ("Frequency", "MeanTime",
// "Percent") named "Cleaning", as b; settings and more follow.
std::string withBreak(const std::string& kind, const std::string& rest) {
    return "local m = createinstance(node('/Kavrin/Machine', library()), model()); setname(m, 'Saw')\n"
           "local b = create" +
           kind + "Break(); setname(b, 'Cleaning')\n" + rest;
}

// Prints each down and resume of Saw with its time.
const std::string printDowns =
    "setvarcode(b, 'objectDown', 'stopobject(param(1), 1); print(\"down at \" .. time())')\n"
    "setvarcode(b, 'objectResume', 'resumeobject(param(1)); print(\"up at \" .. time())')\n";

// A mean-time break "Failures" on Saw, every time drawn or fixed as given.
std::string meanTime(const std::string& first, const std::string& up, const std::string& down, double total) {
    return withBreak("MeanTime", "setvarcode(b, 'firstFailureTime', 'return " + first +
                                     "')\n"
                                     "setvarcode(b, 'upTime', 'return " +
                                     up +
                                     "')\n"
                                     "setvarcode(b, 'downTime', 'return " +
                                     down +
                                     "')\n"
                                     "addBreakMember(b, m)\n" +
                                     (total > 0 ? "setBreakManagerTotolTime(" + std::to_string(total) + ")\n" : ""));
}

std::string percent(const std::string& upTimePercent) {
    return withBreak("Percent", "setvarnum(b, 'upTimePercent', " + upTimePercent +
                                    ")\naddBreakMember(b, m)\nsetBreakManagerTotolTime(1440)\n");
}

// An experiment of two scenarios with the measure given.
std::string experiment(const std::string& model, const std::string& measure) {
    return model + "addmeasure('measure', '" + measure + "')\naddscenario('base', {})\naddscenario('other', {})\n";
}

// A shift's breakdowns, up about 120 and down about 30, planned to the
// run length given, and an experiment of one scenario measuring them.
std::string breakdownsTo(double total) {
    return meanTime("exponential(0, 120, 1)", "exponential(0, 120, 1)", "exponential(0, 30, 2)", total) +
           "addmeasure('availability', 'return getvarnum(node(\"/Saw\"), \"stats_availability\")')\n"
           "addscenario('base', {})\n";
}

const std::string kavrinProgram = std::string("'") + OSTRELLE_BIN_DIR + "/kavrin'";

const std::string noRunLength =
    "kavrin: warning: breaks have members but the run length is 0 \\(setBreakManagerTotolTime sets it\\): "
    "nothing is planned, no member goes down\n";
const std::string pastRunLength =
    "kavrin: warning: breaks are planned to time 1440 only \\(totalTime\\); the run to 2000 has none after it\n";
const std::string noNode = "no node to read 'stats_parts' of \\(nil: a path that names nothing, or a deleted node\\)";

struct Slip {
    const char* label;
    std::string model;  // written as model.lua
    std::string args;   // the command line after "kavrin"
    int status;
    std::string err;  // all of standard error, as a pattern ("" for none)
    std::string out;  // a pattern standard output must hold somewhere ("" for any)
};

class SlipTest : public CommandLineTest, public ::testing::WithParamInterface<Slip> {};

TEST_P(SlipTest, GetsItsWordAndStatus) {
    const Slip& c = GetParam();
    model("model.lua", c.model);
    const Result r = kavrin(c.args);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    if (!c.out.empty()) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlipTest,
    ::testing::Values(
        // A number set into a trigger variable stands for itself; so does
        // code that is a bare number.
        Slip{"numberSetIntoATrigger",
             withBreak("Frequency", "setvarnum(b, 'frequency', 1); setvarnum(b, 'downTime', 20)\n" + printDowns +
                                        "print('read back', getvarnum(b, 'downTime'))\n"
                                        "addBreakMember(b, m); setBreakManagerTotolTime(100)\n"),
             "run model.lua --no-report", 0, "", "read back\t20.0\ndown at 40.0\nup at 60.0\n"},
        Slip{"bareNumberAsCode",
             withBreak("Frequency", "setvarcode(b, 'frequency', '2'); setvarcode(b, 'downTime', ' 0.5e1 ')\n" +
                                        printDowns +
                                        "print('read back', getvarnum(b, 'frequency'))\n"
                                        "addBreakMember(b, m); setBreakManagerTotolTime(100)\n"),
             "run model.lua --no-report", 0, "",
             "read back\t2.0\ndown at 22.0\nup at 27.0\ndown at 72.0\nup at 77.0\n"},
        // A command's failure says the module's reason on standard error;
        // the module's own line stays on standard output.
        Slip{"commandFailureGivesTheModulesReason", withBreak("Frequency", "addBreakMember(b, 5)\n"), "run model.lua",
             1, "kavrin: model.lua:3: addBreakMember: parameter 2 is not a node\n",
             "Error: addBreakMember parameter 2 is not a node\n"},

        // Where the module's behaviour is fixed, it is kept and told.
        Slip{"noRunLength", meanTime("50", "100", "20", 0), "run model.lua", 0, noRunLength, "^$"},
        Slip{"noRunLengthAsAnError", meanTime("50", "100", "20", 0), "run model.lua --warnings-as-errors", 1,
             noRunLength, ""},
        Slip{"runPastTheRunLength", meanTime("50", "100", "20", 1440), "run model.lua --until 2000 --no-report", 0,
             pastRunLength, ""},
        Slip{"openedModelRunPastTheRunLength", meanTime("50", "100", "20", 1440),
             "run model.lua --no-report --save saved.json && " + kavrinProgram +
                 " open saved.json --until 2000 --no-report --warnings-as-errors",
             1, pastRunLength, ""},
        Slip{"experimentPastTheRunLength",
             experiment(meanTime("exponential(0, 100, 1)", "exponential(0, 100, 1)", "12", 1440),
                        "return getvarnum(node(\"/Saw\"), \"stats_availability\")"),
             "experiment model.lua --until 2000 --replications 3 --jobs 2", 0, pastRunLength, "availability|measure"},
        Slip{"upTimePercentAsAPercentage", percent("95"), "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: upTimePercent 95 is not a fraction of the run between 0 and 1 "
             "\\(0.95 for 95 %\\); above 1 it plans no interruption at all\n",
             ""},
        Slip{"upTimePercentBelowZero", percent("-0.1"), "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: upTimePercent -0.1 is not a fraction of the run between 0 and 1 "
             "\\(0.95 for 95 %\\); below 0 it plans more down time than the run has\n",
             ""},
        Slip{"hoursBasedModel",
             meanTime("exponential(0, 4, 1)", "exponential(0, 4, 1)", "exponential(0, 0.25, 1)", 480),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: [0-9]+ of [0-9]+ down intervals are shorter than one time unit, [0-9]+ "
             "of them last 0 at the whole-number times events fall on; of [0-9.]+ time units planned down, the events "
             "take [0-9]+ \\([0-9.]+ (lost|more)\\); give the model a smaller time unit \\(minutes rather than "
             "hours\\)\n",
             ""},
        Slip{
            "wholeNumberTimesInAnExperiment",
            experiment(meanTime("5", "9.5", "2.5", 200), "return getvarnum(node(\"/Saw\"), \"stats_timedown\")"),
            "experiment model.lua --replications 2 --jobs 2", 0,
            "kavrin: warning: in scenario 'base', break Cleaning: over 2 runs, of 85 time units planned down, the "
            "events take 68 \\(17 lost\\); give the model a smaller time unit \\(minutes rather than hours\\) "
            "\\(in 2 of 2 replications on their own: 1, 2\\)\n"
            "kavrin: warning: in scenario 'other', break Cleaning: .*\\(in 2 of 2 replications on their own: 1, 2\\)\n",
            "measure +base +34 "},
        // Ten stops of 2.5 each last 3 at whole-number times: 20 % more,
        // within the drift of times drawn at random, beyond 5 %.
        Slip{"wholeNumberTimesFivePercent",
             withBreak("Frequency",
                       "setvarcode(b, 'frequency', 'return 10'); setvarnum(b, 'evenDistribution', 1)\n"
                       "setvarcode(b, 'downTime', 'return 2.5')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(1000)\n"),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: of 25 time units planned down, the events take 30 \\(5 more\\); give "
             "the model a smaller time unit \\(minutes rather than hours\\)\n",
             ""},
        // A finding one replication shows and the whole does not: random
        // repairs round either way, and over the runs they even out.
        Slip{"wholeNumberTimesOfOneReplicationOnly", breakdownsTo(2000),
             "experiment model.lua --replications 40 --until 1500 --jobs 2", 0, "", ""},
        // The interruption that would end after the run length is not
        // planned: one shift ends down in about a run of five.
        // Down 100 to 140, 270 to 310; 440 to 480 ends at the run length.
        Slip{"interruptionDroppedAtTheEnd", meanTime("100", "130", "40", 480), "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: 1 interruption would end after the run length 480 and is not planned at "
             "all: 40 time units down inside the run are missing \\(8.3% of the members' time\\), so no "
             "member ends the run down and availability reads high; plan past the run with a longer total time "
             "\\(setBreakManagerTotolTime\\) and stop it at --until\n",
             ""},
        Slip{"interruptionsDroppedOverAnExperiment", breakdownsTo(480), "experiment model.lua --replications 30", 0,
             "kavrin: warning: break Cleaning: over 30 runs, [0-9]+ interruptions would end after the run length 480 "
             "[^\n]*\\(in [0-9]+ of 30 replications on their own: [0-9, ]+( and [0-9]+ more)?\\)\n",
             ""},
        Slip{"interruptionsPlannedPastTheRun", breakdownsTo(1000), "experiment model.lua --replications 30 --until 480",
             0, "", ""},
        // The class's first failure, 100, while the up times are drawn.
        Slip{"defaultFirstFailure",
             withBreak("MeanTime",
                       "setvarcode(b, 'upTime', 'return exponential(0, 120, 1)')\n"
                       "setvarcode(b, 'downTime', 'return 10')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(10000)\n"),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: every member's first interruption starts at 100, the default "
             "firstFailureTime, while the up times are random: every run starts alike, so figures lean to that start "
             "and intervals cover less than they say; set firstFailureTime \\(a draw like the up time's\\) or a "
             "warm-up past 100 \\(setwarmuptime, --warmup\\)\n",
             ""},
        Slip{"defaultFirstFailureWithinTheWarmup",
             withBreak("MeanTime",
                       "setvarcode(b, 'upTime', 'return exponential(0, 120, 1)')\n"
                       "setvarcode(b, 'downTime', 'return 10')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(10000)\n"),
             "run model.lua --no-report --warmup 200", 0, "", ""},
        Slip{"defaultFirstFailureWithFixedUpTimes",
             withBreak("MeanTime",
                       "setvarcode(b, 'upTime', 'return 120'); setvarcode(b, 'downTime', 'return 10')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(10000)\n"),
             "run model.lua --no-report", 0, "", ""},
        // A percent break's members up a share other than the one asked,
        // and why.
        Slip{"percentWithAvgDownTimeNotTheDownTimes",
             withBreak("Percent",
                       "setvarnum(b, 'upTimePercent', 0.85); setvarcode(b, 'downTime', 'return 20')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(1000)\n"),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: its members are up 70.0% of the run where upTimePercent asks 85.0%: "
             "the down times average 20 where avgDownTime says 10 \\(keep avgDownTime at the mean of downTime\\)\n",
             ""},
        Slip{"percentWithWholeStops",
             withBreak("Percent",
                       "setvarnum(b, 'upTimePercent', 0.85); setvarnum(b, 'avgDownTime', 25)\n"
                       "setvarcode(b, 'downTime', 'return 25')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(480)\n"),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: its members are up 89.6% of the run where upTimePercent asks 85.0%: "
             "the stops are whole: 2 a member where 2.88 of avgDownTime 25 fit the share \\(an avgDownTime that "
             "divides the down time asked makes them whole\\)\n",
             ""},
        Slip{"percentWithOtherBreaks",
             withBreak("Percent",
                       "setvarnum(b, 'upTimePercent', 0.85); setvarnum(b, 'avgDownTime', 20)\n"
                       "setvarcode(b, 'downTime', 'return 20'); addBreakMember(b, m)\n"
                       "local f = createMeanTimeBreak(); setname(f, 'Breakdowns')\n"
                       "setvarcode(f, 'firstFailureTime', 'return 50'); setvarcode(f, 'upTime', 'return 100')\n"
                       "setvarcode(f, 'downTime', 'return 10'); addBreakMember(f, m)\n"
                       "setBreakManagerTotolTime(2000)\n"),
             "run model.lua --no-report", 0,
             "kavrin: warning: break Cleaning: its members are up [0-9.]+% of the run where upTimePercent asks 85.0%: "
             "other breaks on the members take [0-9.]+ more \\(upTimePercent is the break's share, not the "
             "member's\\)\n",
             ""},
        Slip{"percentReached",
             withBreak("Percent",
                       "setvarnum(b, 'upTimePercent', 0.75); setvarnum(b, 'avgDownTime', 25)\n"
                       "setvarcode(b, 'downTime', 'return 25')\n"
                       "addBreakMember(b, m); setBreakManagerTotolTime(1000)\n"),
             "run model.lua --no-report", 0, "", ""},

        // Where nothing fixes it, a slip is refused, with the closest name.
        Slip{"misspeltVariableSet", withBreak("MeanTime", "setvarcode(b, 'firstFailuretime', 'return 5')\n"),
             "run model.lua", 1,
             "kavrin: model.lua:3: setvarcode: Cleaning has no variable 'firstFailuretime'; did you mean "
             "'firstFailureTime'\\?\n",
             ""},
        Slip{"misspeltVariableRead", withBreak("MeanTime", "print(getvarnum(m, 'stats_part'))\n"), "run model.lua", 1,
             "kavrin: model.lua:3: getvarnum: Saw has no variable 'stats_part'; did you mean 'stats_parts'\\?\n", ""},
        Slip{"variableTheClassLacks", withBreak("MeanTime", "setvarnum(m, 'speed', 2)\n"), "run model.lua", 1,
             "kavrin: model.lua:3: setvarnum: Saw has no variable 'speed' \\(its variables: cycletime, .*\\); "
             "addvariable\\(object, name, value\\) gives it one of the model's own\n",
             ""},
        Slip{"variableOfTheModelsOwn",
             withBreak("MeanTime",
                       "addvariable(m, 'speed', 2); setvarnum(m, 'speed', 3)\n"
                       "print('speed', getvarnum(m, 'speed'))\n"),
             "run model.lua --no-report", 0, "", "speed\t3.0\n"},
        // A variable a module gives objects of its own accord reads as
        // none before it is given, as saved models and scripts expect.
        Slip{"memberVariableNotGivenYet",
             withBreak("MeanTime", "print(getvarnode(m, 'breaks'), getvarnum(m, 'breaks'))\n"),
             "run model.lua --no-report", 0, "", "^nil\t0.0\n"},
        Slip{"readOfNoNode", withBreak("MeanTime", "print(getvarnum(node('/Sink'), 'stats_parts'))\n"), "run model.lua",
             1, "kavrin: model.lua:3: getvarnum: " + noNode + "\n", ""},
        Slip{"measureReadingNothing",
             experiment(meanTime("50", "100", "20", 1440), "return getvarnum(node(\"/Sink\"), \"stats_parts\")"),
             "experiment model.lua --replications 1 --jobs 1", 1,
             "kavrin: scenario 'base', replication 1 failed: measure 'measure' failed at line 1: "
             "return getvarnum\\(node\\(\"/Sink\"\\), \"stats_parts\"\\): getvarnum: " +
                 noNode +
                 "\nkavrin: scenario 'other', replication 1 failed: .*\n"
                 "kavrin: the experiment is incomplete: some replications failed \\(reported above\\)\n",
             ""}),
    [](const ::testing::TestParamInfo<Slip>& row) { return row.param.label; });

}  // namespace
