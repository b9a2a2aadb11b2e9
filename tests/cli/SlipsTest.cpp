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
           "local b = create" + kind + "Break(); setname(b, 'Cleaning')\n" + rest;
}

// Prints each down of Saw as "down T-T".
const std::string printDowns =
    "setvarcode(b, 'objectDown', 'stopobject(param(1), 1); print(\"down at \" .. time())')\n"
    "setvarcode(b, 'objectResume', 'resumeobject(param(1)); print(\"up at \" .. time())')\n";

struct Slip {
    const char* label;
    std::string model;   // written as model.lua
    const char* args;    // the command line after "kavrin"
    int status;
    std::string err;     // all of standard error, as a pattern ("" for none)
    std::string out;     // a pattern standard output must hold somewhere ("" for any)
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
                                        printDowns + "print('read back', getvarnum(b, 'frequency'))\n"
                                        "addBreakMember(b, m); setBreakManagerTotolTime(100)\n"),
             "run model.lua --no-report", 0, "",
             "read back\t2.0\ndown at 22.0\nup at 27.0\ndown at 72.0\nup at 77.0\n"},
        // A command's failure says the module's reason on standard error;
        // the module's own line stays on standard output.
        Slip{"commandFailureGivesTheModulesReason", withBreak("Frequency", "addBreakMember(b, 5)\n"),
             "run model.lua", 1, "kavrin: model.lua:3: addBreakMember: parameter 2 is not a node\n",
             "Error: addBreakMember parameter 2 is not a node\n"}),
    [](const ::testing::TestParamInfo<Slip>& row) { return row.param.label; });

}  // namespace
