// kavrin experiment and kavrin merge as a user runs them: the results, the
// files, the warm-up, failures, and stopping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using cli_test::readFile;
using cli_test::Result;

// Tests put this path in single quotes on the command line, so a source folder with a space in its
// name stays one argument.
const std::string exampleModel = std::string(OSTRELLE_SOURCE_DIR) + "/examples/experiment.lua";

// A machine that fails: up 40, down about `repair` (scenario),
// measured after a warm-up of 25 on a run of 125.
const char* fixedModel = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarnum(m, "cycletime", 3)
local b = createMeanTimeBreak()
setvarcode(b, "firstFailureTime", "return uniform(5, 15, 1)")
setvarcode(b, "upTime", "return 40")
setvarcode(b, "downTime", "return uniform(0.5, 1.5, 2) * " .. scenariovalue("repair", 10))
addBreakMember(b, m)
setBreakManagerTotolTime(125)
setwarmuptime(25)
addscenario("Quick", {repair = 10})
addscenario("Slow", {repair = 20, label = "slow"})
addmeasure("up+down", 'return getvarnum(node("/M"), "stats_timeup") + getvarnum(node("/M"), "stats_timedown")')
addmeasure("runtime", "return getRunTime()")
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
)lua";

class ExperimentCommandTest : public cli_test::CommandLineTest {
protected:
    // Text that is not JSON makes Json::parse throw, so an output that is missing its content
    // fails the test here rather than at a later lookup.
    Json json(const std::string& name) { return Json::parse(readFile(dir / name)); }
};

// The result is a reference into `result`, not a copy: the caller must keep that Json alive while
// it uses the row. A named Json does so; a temporary lasts only to the end of the full expression.
// The first row that matches both names wins.
const Json& row(const Json& result, const std::string& measure, const std::string& scenario) {
    for (const Json& r : result["results"])
        if (r["measure"] == measure && r["scenario"] == scenario) return r;
    // Throwing names the row that was looked for and ends the test, where an empty Json would give
    // misleading comparisons further on.
    throw std::runtime_error("no row " + measure + "/" + scenario);
}

// The file of a single worker is the reference. Runs with 2 and 8 workers, and three slices
// merged, must give the same bytes, so neither the order in which replications finish nor the way
// they are divided may reach the output.
TEST_F(ExperimentCommandTest, OneFileForAnyNumberOfJobsAndForMergedSlices) {
    const std::string m = "'" + exampleModel + "'";
    ASSERT_EQ(kavrin("experiment " + m + " --replications 8 --jobs 1 --out one.json").status, 0);
    const std::string one = readFile(dir / "one.json");
    for (const char* jobs : {"2", "8"}) {
        const Result r = kavrin("experiment " + m + " --replications 8 --jobs " + jobs + " --out j.json");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no progress bar off a terminal
        EXPECT_EQ(readFile(dir / "j.json"), one) << jobs << " jobs";
    }
    // The slices cover 1 to 8 without a gap or an overlap, 3 + 3 + 2 replications, and each is
    // named after its range, such as part1-3.json.
    for (const char* slice : {"1-3", "4-6", "7-8"})
        ASSERT_EQ(kavrin("experiment " + m + " --replications " + slice + " --out part" + slice + ".json").status, 0);
    // The parts are given out of order, so merge has to sort them by replication; keeping the
    // order of the arguments would put 7 and 8 first.
    const Result merged = kavrin("merge part7-8.json part1-3.json part4-6.json --out merged.json --csv merged.csv");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(readFile(dir / "merged.json"), one);

    // Nothing of the machine or the moment: no folder, host or time.
    EXPECT_EQ(one.find(dir.string()), std::string::npos);
    // The model was given by its full path, so this and the next check show that only the file
    // name is kept.
    EXPECT_EQ(one.find(OSTRELLE_SOURCE_DIR), std::string::npos);
    EXPECT_EQ(json("one.json")["model"]["file"], "experiment.lua");
}

// A model whose replications warn: small down times (a count that differs
// from replication to replication) and, in one scenario, a percentage
// where a fraction belongs.
const char* warningModel = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Saw")
local b = createMeanTimeBreak(); setname(b, "Failures")
setvarcode(b, "firstFailureTime", "return exponential(0, 4, 1)")
setvarcode(b, "upTime", "return exponential(0, 4, 1)")
setvarcode(b, "downTime", "return exponential(0, 0.25, 2)")
addBreakMember(b, m)
local p = createPercentBreak(); setname(p, "Cleaning")
setvarnum(p, "upTimePercent", scenariovalue("share", 0.9))
addBreakMember(p, m)
setBreakManagerTotolTime(480)
addscenario("Fraction", {share = 0.9})
addscenario("Percent", {share = 95})
addmeasure("down", 'return getvarnum(node("/Saw"), "stats_timedown")')
)lua";

// The warnings are part of the result: told once each, the same for any
// number of workers and for slices merged, and --warnings-as-errors fails
// the merge as it fails the whole run.
TEST_F(ExperimentCommandTest, WarningsAreThoseOfTheWholeRunForAnyJobsAndMergedSlices) {
    model("w.lua", warningModel);
    // Standard error and the JSON of this one-worker run are what the runs with more workers and
    // the merged slices are compared with below.
    const Result one = kavrin("experiment w.lua --replications 6 --jobs 1 --out one.json");
    ASSERT_EQ(one.status, 0) << one.err;
    // Told at once, then the findings judged over the replications, each
    // naming those whose own run showed it.
    const std::regex told(
        "kavrin: warning: break Cleaning: upTimePercent 95 is not a fraction [^\n]*\n"
        "kavrin: warning: in scenario 'Fraction', break Failures: over [0-9]+ runs, [0-9]+ of [0-9]+ "
        "down intervals are shorter [^\n]*\\(in ([0-9]+) of \\1 replications on their own: "
        "[0-9, ]+\\)\n"
        "kavrin: warning: in scenario 'Fraction', break Cleaning: over [0-9]+ runs, its members are up "
        "[^\n]*\n"
        "kavrin: warning: in scenario 'Percent', break Failures: [^\n]*\n");
    // regex_match must cover the whole text, so a fifth line or a repeated warning fails too. The
    // \1 in the pattern makes both counts equal, as in "in 6 of 6 replications", while the counts
    // themselves stay open; that lets the same pattern fit a merge where only four replications
    // carry findings.
    EXPECT_TRUE(std::regex_match(one.err, told)) << one.err;
    // One for each line of the pattern: the fraction warning, two findings for scenario Fraction
    // and one for Percent.
    ASSERT_EQ(json("one.json")["warnings"].size(), 4u);
    const Result six = kavrin("experiment w.lua --replications 6 --jobs 6 --out six.json");
    EXPECT_EQ(six.err, one.err);
    EXPECT_EQ(readFile(dir / "six.json"), readFile(dir / "one.json"));
    // Without the option the same run ends with 0, so the warnings alone turn the status into 1.
    EXPECT_EQ(kavrin("experiment w.lua --replications 6 --jobs 3 --warnings-as-errors").status, 1);

    ASSERT_EQ(kavrin("experiment w.lua --replications 1-2 --out a.json").status, 0);
    ASSERT_EQ(kavrin("experiment w.lua --replications 3-6 --out b.json").status, 0);
    // Parts written before results held warnings have none, and merge.
    for (const char* part : {"a", "b"}) {
        // The old form is made from a real part by taking out both keys, so all the rest of the
        // file stays as merge expects it.
        Json old = json(std::string(part) + ".json");
        old.erase("warnings");
        old.erase("findings");
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before merge reads it.
        std::ofstream(dir / (std::string("old-") + part + ".json")) << old.dump(2);
    }
    // With old-a.json and b.json only replications 3-6 can speak, yet the four warnings still come
    // and fail the merge. With two old parts there is nothing to tell, so --warnings-as-errors has
    // nothing to act on.
    const struct {
        const char* args;
        int status;
        bool warned;
    } cases[] = {
        {"b.json a.json", 0, true},
        {"b.json a.json --warnings-as-errors", 1, true},
        // Those of replications 3-6 only.
        {"old-a.json b.json --warnings-as-errors", 1, true},
        {"old-a.json old-b.json --warnings-as-errors", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Without this, the m.json of the case before could pass for the output of a merge that
        // wrote none.
        fs::remove(dir / "m.json");
        const Result r = kavrin(std::string("merge ") + c.args + " --out m.json");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.warned)
            EXPECT_TRUE(std::regex_match(r.err, told)) << r.err;
        else
            EXPECT_EQ(r.err, "");
        // The result is written all the same, as the whole run writes it.
        EXPECT_EQ(json("m.json")["warnings"].size(), c.warned ? 4u : 0u);
    }
    // The table matched the warnings by pattern only; here two complete parts must give the text
    // and the file of the whole run exactly.
    const Result merged = kavrin("merge a.json b.json --out m.json");
    ASSERT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err, one.err);
    EXPECT_EQ(readFile(dir / "m.json"), readFile(dir / "one.json"));
    {
        // The inner block closes the stream before merge runs and frees the name `bad` for the
        // Result that follows.
        Json bad = json("a.json");
        bad["warnings"] = 3;
        std::ofstream(dir / "bad.json") << bad.dump(2);
    }
    const Result bad = kavrin("merge bad.json b.json --out x.json");
    EXPECT_EQ(bad.status, 1);
    // The whole text is compared, so the message must name the part at fault and be the only line.
    EXPECT_EQ(bad.err, "kavrin: bad.json is not an experiment result: \"warnings\" is no list\n");
}

// Each part differs from a matching pair in one respect, and merge must refuse it with the reason
// and write no file. Parts a (1-2) and b (3-4) are the pair that fits; the others take the place
// of one of them.
TEST_F(ExperimentCommandTest, MergeRefusesPartsThatDoNotJoin) {
    model("m.lua", fixedModel);
    // A Lua comment changes nothing in the run, but it changes the model's text, and that is
    // enough to count as another model.
    model("other.lua", std::string(fixedModel) + "-- changed\n");
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-2 --out a.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --out b.json").status, 0);
    // Replication 2 is in a.json as well.
    ASSERT_EQ(kavrin("experiment m.lua --replications 2-3 --out overlap.json").status, 0);
    // Next to a.json with 1-2 this leaves out 3-4, the range the message must name.
    ASSERT_EQ(kavrin("experiment m.lua --replications 5-6 --out gap.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --seed 9 --out seed.json").status, 0);
    ASSERT_EQ(kavrin("experiment other.lua --replications 3-4 --out other.json").status, 0);
    // The option replaces the warm-up of 25 that the model sets, so these samples are measured
    // over another span than those of a.json.
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --warmup 5 --out warm.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-2 --warmup-plot w.svg --out wa.json").status, 0);
    // This is the slice that follows wa.json, with the same model and seed; --compare Slow is the
    // difference that makes the warm-up series unfit to join.
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --warmup-plot w.svg --compare Slow --out wb.json").status, 0);
    // The pair without a difference must merge, so that the refusals below can be put down to the
    // differences.
    ASSERT_EQ(kavrin("merge a.json b.json --out ab.json").status, 0);
    {
        // A part whose scenario values lost an entry.
        std::string text = readFile(dir / "b.json");
        const std::size_t at = text.find("\"Quick\": {");
        ASSERT_NE(at, std::string::npos) << text;
        // The 7 characters are the name with its two quotes, and the new name is as long. The text
        // remains valid JSON, so the refusal has to come from comparing names and not from
        // parsing.
        text.replace(at, 7, "\"Quack\"");
        std::ofstream(dir / "values.json") << text;
    }
    const struct {
        const char* parts;
        const char* message;
    } cases[] = {
        {"a.json overlap.json", "overlap replications 1-2"},
        {"a.json gap.json", "replications 3-4 are missing"},
        {"a.json seed.json", "different seeds"},
        {"a.json other.json", "different models"},
        {"a.json warm.json", "different --until or --warmup"},
        {"a.json m.lua", "m.lua is not an experiment result"},
        {"a.json missing.json", "missing.json does not exist"},
        {"wa.json wb.json", "their warm-up series are of other scenarios, run lengths, periods or windows"},
        {"a.json values.json", "\"scenario_values\" has no entry for scenario 'Quick'"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("merge ") + c.parts + " --out x.json");
        EXPECT_EQ(r.status, 1) << c.parts;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.parts << ": " << r.err;
        // No case here writes x.json, so one found at this point was left by this very merge.
        EXPECT_FALSE(fs::exists(dir / "x.json")) << c.parts;
    }
    // Merge must notice that its output would replace one of its inputs. The status is 2, that of
    // a command line refused, whereas parts that do not fit give 1.
    const Result self = kavrin("merge a.json b.json --out a.json");
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find("is one of the parts"), std::string::npos) << self.err;
}

// What an edited or hostile part may hold: names an experiment refuses, a
// size no merge should read; and outputs onto the model the parts ran.
// Slices of one model text merge whatever its file was called.
TEST_F(ExperimentCommandTest, MergeRefusesWhatAnExperimentRefusesAndKeepsTheModel) {
    model("m.lua", fixedModel);
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-2 --out a.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --out b.json").status, 0);
    const std::string b = readFile(dir / "b.json");
    // Makes a variant of b.json: each call starts from the unchanged text, replaces every
    // occurrence of `from` and writes the file. The search goes on behind the inserted text, so a
    // replacement that held `from` could not keep the loop going for ever.
    const auto edited = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = b;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        std::ofstream(dir / name) << text;
    };
    // The doubled backslash puts a JSON escape into the file, not a raw control byte. The part
    // therefore parses, and the name only holds the control character once it is decoded; the
    // message shows it as \x1B.
    edited("escape.json", "\"down\"", "\"do\\u001bwn\"");
    edited("nul.json", "\"Slow\"", "\"Sl\\u0000ow\"");
    // Only the recorded file name changes and the model's text stays, so this part must still
    // merge at the end of the test.
    edited("renamed.json", "\"m.lua\"", "\"renamed.lua\"");
    { std::ofstream(dir / "huge.json"); }
    // One byte over 1 GiB, that is 1073741825 bytes, which the message rounds to 1.0 GiB.
    fs::resize_file(dir / "huge.json", (std::uintmax_t{1} << 30) + 1);                  // sparse: nothing is written
    // 2 << 20 is 2097152 spaces. White space after the value is allowed in JSON, so the size
    // alone, 2.0 MiB against 1 MiB under the 16M budget, can be the reason for refusing it.
    std::ofstream(dir / "padded.json") << b << std::string(std::size_t{2} << 20, ' ');  // JSON all the same
    // The same text under another name: an output onto it must be refused as well, so a comparison
    // of file names would not be enough.
    model("copy.lua", fixedModel);
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"a.json escape.json --out x.json", 1,
         "escape.json is not an experiment result: a measure name 'do\\x1Bwn' holds a control character, which an "
         "experiment refuses"},
        {"a.json nul.json --out x.json", 1,
         "nul.json is not an experiment result: a scenario name 'Sl\\x00ow' holds a control character"},
        {"a.json huge.json --out x.json", 1, "part huge.json is 1.0 GiB, more than merge reads ("},
        {"a.json padded.json --out x.json --memory-limit 16M", 1,
         "part padded.json is 2.0 MiB, more than merge reads (1 MiB within the memory budget of 16 MiB)"},
        {"a.json b.json --out x.json --report m.lua", 2,
         "--report m.lua is the model file the parts ran (m.lua); name another file for the output"},
        {"a.json b.json --out x.json --csv copy.lua", 2, "--csv copy.lua is the model file the parts ran (m.lua)"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("merge ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // One line per refusal shows that merge stops at the first reason and adds no further
        // errors.
        EXPECT_EQ(cli_test::lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.json")) << c.args;
    }
    // Both outputs were refused before they were opened for writing, so the two model files still
    // hold their text.
    EXPECT_EQ(readFile(dir / "m.lua"), fixedModel);
    EXPECT_EQ(readFile(dir / "copy.lua"), fixedModel);
    const Result renamed = kavrin("merge a.json renamed.json --out x.json");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
}

// A model whose file name is no UTF-8: the JSON holds it as the other
// outputs write it, and every output is written.
TEST_F(ExperimentCommandTest, AModelNamedInLatin1IsWrittenAsTheOtherOutputsWriteIt) {
    // A hex escape in C++ takes as many hex digits as follow; the "s" is none, so \xE4 ends there.
    // The lone byte E4 is no valid UTF-8, as the bytes that must continue it are absent.
    model("Fr\xE4se.lua", fixedModel);
    const Result r = kavrin("experiment 'Fr\xE4se.lua' --replications 2 --out r.json --csv r.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // The doubled backslash means the JSON holds the four characters \xE4 as text in place of the
    // byte.
    EXPECT_EQ(json("r.json")["model"]["file"], "Fr\\xE4se.lua");
    EXPECT_TRUE(fs::exists(dir / "r.csv"));
}

// What goes to standard output: the summary, none with --no-report, the
// JSON alone with --out -; an output that fails keeps none of the others.
TEST_F(ExperimentCommandTest, StandardOutputHoldsWhatWasAskedAndAFailedOutputKeepsTheOthers) {
    model("m.lua", fixedModel);
    const Result quiet = kavrin("experiment m.lua --replications 2 --no-report --csv r.csv");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(fs::exists(dir / "r.csv"));
    // This local hides the fixture's json() for the rest of the test, which is why the text is
    // parsed with Json::parse.
    const Result json = kavrin("experiment m.lua --replications 2 --out -");
    ASSERT_EQ(json.status, 0) << json.err;
    // The parse covers all of standard output, so a summary printed before or after the JSON would
    // make it throw.
    EXPECT_EQ(Json::parse(json.out)["replications"]["last"], 2);

    // The first run left an r.csv; unless it is removed, the last check would pass without the
    // failing run writing one.
    fs::remove(dir / "r.csv");
    // On Linux every write to /dev/full fails with "No space left on device", which gives a full
    // disk without filling one. The CSV comes after it on the command line and must be written all
    // the same.
    const Result failed = kavrin("experiment m.lua --replications 2 --out /dev/full --csv r.csv");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "kavrin: cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(fs::exists(dir / "r.csv"));
}

// The machine is either up or down, so up plus down is the measured time whatever breaks are
// drawn: 125 - 25 = 100. The hook added to the model prints the means that the script sees, for
// comparison with those in the JSON.
TEST_F(ExperimentCommandTest, WarmupIsCutOffAndTheCommandsSeeIt) {
    model("m.lua", std::string(fixedModel) + R"lua(
function onexperimentend()
  addglobaltable("Means")
  printExpResults("Means")
  for i = 1, gettablerows("Means") do
    for j = 1, gettablecols("Means") do
      print(string.format("mean %s %s %.17g", gettableheader("Means", 1, i), gettableheader("Means", 2, j), gettablenum("Means", i, j)))
    end
  end
  print(string.format("warm-up %g", getWarmupTime()))
end
)lua");
    const Result r = kavrin("experiment m.lua --replications 5 --out r.json");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = json("r.json");
    for (const char* s : {"Quick", "Slow"}) {
        // Had the warm-up been counted, the sum would be 125.
        for (const Json& v : row(j, "up+down", s)["samples"]) EXPECT_DOUBLE_EQ(v.get<double>(), 100);
        for (const Json& v : row(j, "runtime", s)["samples"]) EXPECT_DOUBLE_EQ(v.get<double>(), 100);
        // printExpResults gives the summary's means, bit for bit.
        for (const char* m : {"up+down", "runtime", "down"}) {
            char line[200];
            // 17 significant digits tell any two doubles apart, so equal text here means equal
            // values.
            std::snprintf(line, sizeof line, "mean %s %s %.17g\n", m, s, row(j, m, s)["summary"]["mean"].get<double>());
            EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        }
    }
    EXPECT_NE(r.out.find("warm-up 25\n"), std::string::npos) << r.out;
    // The summary on standard output comes first, a row per measure and scenario.
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex("^measure +scenario +mean +sd +95 % confidence interval +replications\n")));
    // Five samples of 100 have no spread, so sd is 0 and both ends of the interval are the mean.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nup\\+down +Quick +100 +0 +100 \\.\\. 100 +5\n"))) << r.out;

    // --warmup replaces the model's own.
    ASSERT_EQ(kavrin("experiment m.lua --replications 2 --warmup 50 --until 150 --out w.json").status, 0);
    const Json w = json("w.json");
    // 150 - 50 = 100; with the model's own warm-up of 25 the sum would be 125.
    for (const Json& v : row(w, "up+down", "Quick")["samples"]) EXPECT_DOUBLE_EQ(v.get<double>(), 100);
}

TEST_F(ExperimentCommandTest, TheStationsOfALineCountFromTheWarmupToo) {
    // A part every 5 from 5 on, 1 on the machine: (50, 100] sees the parts
    // made at 55..100 and finished at 51..96; the whole run 20 and 19.
    model("line.lua", R"lua(
local function station(class, name, vars)
  local s = createinstance(node("/Kavrin/" .. class, library()), model()); setname(s, name)
  for k, v in pairs(vars or {}) do setvarnum(s, k, v) end
  return s
end
local src, buf = station("Source", "Src", {interarrivaltime = 5}), station("Buffer", "Buf", {capacity = 3})
local m, snk = station("Machine", "M", {cycletime = 1}), station("Sink", "Snk")
connect(src, buf); connect(buf, m); connect(m, snk)
setwarmuptime(50)
addmeasure("made", 'return getvarnum(node("/Src"), "stats_parts")')
addmeasure("entered", 'return getvarnum(node("/Buf"), "stats_entered")')
addmeasure("machine", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("finished", 'return getvarnum(node("/Snk"), "stats_parts")')
)lua");
    // Both tuples deduce the same type, as the texts decay to const char*, so they fit in one
    // list. The empty option leaves the model's warm-up of 50 in force; "--warmup 0" sets it aside
    // and counts from the start.
    for (const auto& [warmup, made, finished] : {std::tuple{"", 10, 10}, std::tuple{"--warmup 0", 20, 19}}) {
        ASSERT_EQ(kavrin(std::string("experiment line.lua --until 100 --replications 2 --out r.json ") + warmup).status,
                  0);
        const Json j = json("r.json");
        // The model adds no scenario, and its results stand under the name "Base".
        EXPECT_EQ(row(j, "made", "Base")["summary"]["mean"], made) << warmup;
        // A part comes every 5 and the machine needs 1, so the buffer does not fill up and takes
        // each part when it is made.
        EXPECT_EQ(row(j, "entered", "Base")["summary"]["mean"], made) << warmup;
        // In the whole run the part made at 100 would finish at 101, past the end, hence 19 of 20.
        // After the warm-up, the part made at 50 finishes at 51 and makes up for it, so both
        // counts are 10.
        EXPECT_EQ(row(j, "machine", "Base")["summary"]["mean"], finished) << warmup;
        EXPECT_EQ(row(j, "finished", "Base")["summary"]["mean"], finished) << warmup;
    }
}

TEST_F(ExperimentCommandTest, ScenariosShareTheRandomNumbersOfAReplication) {
    // Two scenarios that change no break see the same run in replication r,
    // and replications differ from each other.
    model("m.lua", std::string(fixedModel) + "addscenario('QuickToo', {repair = 10})\n");
    ASSERT_EQ(kavrin("experiment m.lua --replications 6 --out r.json").status, 0);
    const Json j = json("r.json");
    // The lists are compared value for value: QuickToo has another name and place but the same
    // repair value, and neither may shift the random numbers.
    EXPECT_EQ(row(j, "down", "Quick")["samples"], row(j, "down", "QuickToo")["samples"]);
    EXPECT_NE(row(j, "down", "Quick")["samples"], row(j, "down", "Slow")["samples"]);
    const std::vector<double> down = row(j, "down", "Quick")["samples"].get<std::vector<double>>();
    // adjacent_find with not_equal_to looks for two neighbours that differ; reaching the end would
    // mean that all six replications gave the same down time.
    EXPECT_NE(std::adjacent_find(down.begin(), down.end(), std::not_equal_to<>()), down.end());
}

TEST_F(ExperimentCommandTest, LongerRepairsLowerAvailabilityOnTheExample) {
    const Result r = kavrin("experiment '" + exampleModel + "' --replications 20 --out r.json --csv r.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = json("r.json");
    for (const char* m : {"lathe availability", "mill availability"}) {
        const Json& today = row(j, m, "Today")["summary"]["ci95"];
        const Json& slow = row(j, m, "SlowRepair")["summary"]["ci95"];
        // The intervals must not even overlap: the upper end for SlowRepair lies below the lower
        // end for Today. This asks for more than a lower mean.
        EXPECT_LT(slow[1].get<double>(), today[0].get<double>()) << m << ": " << slow << " against " << today;
    }
    const std::string csv = readFile(dir / "r.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "measure,scenario,mean,sd,ci_low,ci_high,replications,failed,until,warmup,seed");
    EXPECT_NE(csv.find("\nlathe availability,SlowRepair,"), std::string::npos) << csv;
    // The files say what ran: the model's own run length and warm-up, which
    // the command line did not give, and the seed.
    EXPECT_EQ(j["until"], 960);
    EXPECT_EQ(j["warmup"], 120);
    EXPECT_EQ(row(j, "parts", "Maintenance")["until"], 960);
    // In the order of the header: 20 replications, 0 failed, until 960, warm-up 120, seed 1, which
    // is the seed when none is given.
    EXPECT_NE(csv.find(",20,0,960,120,1\n"), std::string::npos) << csv;
}

// The scenario Broken fails at three moments: while the script loads, in a break's code during the
// run, and when a measure gives text instead of a number. Each time both its replications must be
// reported and the other scenarios kept.
TEST_F(ExperimentCommandTest, AFailedReplicationIsReportedAndTheOthersComplete) {
    const struct {
        const char* name;
        const char* broken;  // what the scenario "Broken" does
        const char* error;
    } cases[] = {
        {"script", "if scenariovalue('broken', 0) == 1 then error('no such cell') end", "no such cell"},
        {"trigger", "if scenariovalue('broken', 0) == 1 then setvarcode(b, 'downTime', 'error(\"crew missing\")') end",
         "crew missing"},
        {"measure", "addmeasure('odd', scenariovalue('broken', 0) == 1 and 'return \"text\"' or 'return 1')",
         "measure 'odd' gave no number"},
    };
    for (const auto& c : cases) {
        // The added lines run in the same Lua chunk, so they can reach the local `b` of the model.
        // They test scenariovalue('broken', 0), whose default of 0 keeps the other scenarios as
        // they were.
        model("m.lua", std::string(fixedModel) + "addscenario('Broken', {broken = 1})\n" + c.broken + "\n");
        const Result r = kavrin("experiment m.lua --replications 2 --out r.json");
        EXPECT_EQ(r.status, 1) << c.name;
        const std::regex place("kavrin: scenario 'Broken', replication [12] failed: [^\n]*" + std::string(c.error));
        EXPECT_TRUE(std::regex_search(r.err, place)) << c.name << ": " << r.err;
        // A second run of the same model, read only for its errors: a scenario that worked must
        // not be named in them.
        EXPECT_EQ(kavrin("experiment m.lua --replications 2 --out r.json").err.find("'Quick'"), std::string::npos);
        const Json j = json("r.json");
        EXPECT_FALSE(j["complete"].get<bool>());
        // One entry for each of the two replications of Broken, not one for the scenario.
        EXPECT_EQ(j["failures"].size(), 2u) << c.name;
        EXPECT_EQ(row(j, "down", "Quick")["summary"]["n"], 2);
        EXPECT_EQ(row(j, "down", "Broken")["summary"]["n"], 0);
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\ndown +Broken +- +- +- +0 of 2, incomplete\n"))) << r.out;
    }
}

// Works in two passes: the first records the number each replication draws on loading, the second
// gives the model a condition on the number of replication 3. Scenarios share the random numbers
// of a replication, so the draw read from Quick also marks that replication in Slow.
TEST_F(ExperimentCommandTest, OnlyTheReplicationThatFailsIsLost) {
    // The draw a replication makes on loading tells replications apart:
    // replication 3 of scenario Slow alone raises an error.
    const std::string draw = "local u = string.format('%.17g', uniform(0, 1, 7))\n";
    model("m.lua", std::string(fixedModel) + draw + "addmeasure('draw', 'return ' .. u)\n");
    ASSERT_EQ(kavrin("experiment m.lua --replications 4 --out draws.json").status, 0);
    char third[40];
    // Index 2 is replication 3. The format is the same %.17g as in the Lua line, so the second
    // model can compare the two as text. The temporary Json lives until this statement ends, long
    // enough for the reference from row().
    std::snprintf(third, sizeof third, "%.17g", row(json("draws.json"), "draw", "Quick")["samples"][2].get<double>());
    // The draw alone would pick replication 3 in every scenario; the label, which only Slow sets
    // to 'slow', narrows it to one.
    model("m.lua", std::string(fixedModel) + draw + "addscenario('Third', {})\n" + "if u == '" + third +
                       "' and scenariovalue('label') == 'slow' then\n"
                       "  setvarcode(b, 'upTime', 'error(\"unlucky draw\")')\nend\n");
    const Result r = kavrin("experiment m.lua --replications 4 --out r.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("kavrin: scenario 'Slow', replication 3 failed: [^\n]*unlucky draw\n"
                                                   "kavrin: the experiment is incomplete[^\n]*\n")))
        << r.err;
    const Json j = json("r.json");
    ASSERT_EQ(j["failures"].size(), 1u);
    EXPECT_EQ(j["failures"][0]["replication"], 3);
    // The lost sample stays in the list as null, so a sample's index still tells its replication
    // and the fourth does not move into third place.
    EXPECT_EQ(row(j, "down", "Slow")["samples"][2], nullptr);
    for (const char* s : {"Quick", "Slow", "Third"})
        EXPECT_EQ(row(j, "down", s)["summary"]["n"], std::string(s) == "Slow" ? 3 : 4) << s;
}

// Children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    // The kernel lists children per thread. The main thread has the process's own number, so this
    // gives the children that the main thread started.
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    // Reading stops at the first thing that is no number or at the end, so an empty text gives an
    // empty list.
    for (pid_t c; in >> c;) out.push_back(c);
    return out;
}

// The scenario "Hang" never ends a replication.
const std::string hangingModel = std::string(fixedModel) +
                                 "addscenario('Hang', {hang = 1})\n"
                                 "if scenariovalue('hang', 0) == 1 then while true do end end\n";

// The scenario "Die" kills its worker as the kernel or a user would.
TEST_F(ExperimentCommandTest, AWorkerThatDiesIsReportedAndTheOthersComplete) {
    // Signal 9 cannot be caught, so the worker has no chance to report its own failure; the parent
    // must learn of it from how the process ended.
    model("m.lua", std::string(fixedModel) +
                       "addscenario('Die', {die = 1})\n"
                       "if scenariovalue('die', 0) == 1 then killself(9) end\n");
    // killself is used with the kavrin-testing program, so the test starts that one directly. The
    // local named kavrin hides the fixture's method of that name.
    cli_test::Child kavrin =
        cli_test::startProgram(std::string(OSTRELLE_BIN_DIR) + "/kavrin-testing", dir,
                               {"experiment", "m.lua", "--replications", "2", "--jobs", "3", "--out", "r.json"});
    // The command itself must exit with 1 and not be taken down by the signal that killed its
    // worker.
    EXPECT_TRUE(cli_test::exitedWith(kavrin.wait(), 1));
    const std::string err = readFile(dir / "stderr.txt");
    for (const char* rep : {"1", "2"})
        EXPECT_NE(err.find(std::string("kavrin: scenario 'Die', replication ") + rep +
                           " failed: the worker died: killed by signal 9"),
                  std::string::npos)
            << err;
    const Json j = json("r.json");
    EXPECT_EQ(row(j, "down", "Quick")["summary"]["n"], 2);
    EXPECT_EQ(row(j, "down", "Slow")["summary"]["n"], 2);
    EXPECT_EQ(j["failures"].size(), 2u);
}

// The workers are there (the scenario "Hang" holds them) when the stop comes.
TEST_F(ExperimentCommandTest, InterruptStopsTheWorkersAndWritesNothing) {
    model("m.lua", hangingModel);
    cli_test::Child kavrin = cli_test::startKavrin(
        dir, {"experiment", "m.lua", "--replications", "4", "--jobs", "2", "--out", "r.json", "--csv", "r.csv"});
    std::vector<pid_t> workers;
    // A fixed sleep could send the signal before the workers exist. The endless loop in Hang keeps
    // the experiment from ending first, and the numbers collected here are needed again after the
    // stop.
    ASSERT_TRUE(cli_test::waitForMarker(kavrin, "two workers", [&] {
        workers = childrenOf(kavrin.pid());
        return workers.size() >= 2;
    }));
    kill(kavrin.pid(), SIGINT);
    // 130 is 128 + 2, the usual status for a program stopped by SIGINT.
    EXPECT_TRUE(cli_test::exitedWith(kavrin.wait(), 130));
    EXPECT_NE(readFile(dir / "stderr.txt").find("interrupted"), std::string::npos);
    for (pid_t w : workers)
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(w) + "/stat")) << "worker " << w << " lives";
    // Going through the whole folder also finds partial or temporary files, which a look for
    // r.json and r.csv would miss.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "m.lua" || name == "stdout.txt" || name == "stderr.txt") << name;
    }
}

TEST_F(ExperimentCommandTest, BadCommandLinesAndModelsSayWhy) {
    model("m.lua", fixedModel);
    model("none.lua", "local x = 1\n");
    model("bad.lua", "addmeasure('a', 'return 1')\naddmeasure('a', 'return 2')\n");
    // The later call replaces the model's 25, and 200 is longer than the run of 125.
    model("short.lua", std::string(fixedModel) + "setwarmuptime(200)\n");
    // With --out ./s.json the folder is s.json.slurm, which the chart's path spells without the
    // "./"; the two must be recognised as the same place.
    fs::create_directories(dir / "s.json.slurm");  // left by an earlier --slurm
    // Status 2 is for a command line refused as it stands, 1 for a model that is missing or unfit
    // to run. 18446744073709551616 is 2 to the 64th, one more than the largest seed, and must be
    // refused rather than wrap round to 0.
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"experiment m.lua --replications 0", 2, "--replications needs"},
        {"experiment m.lua --replications 4-2", 2, "--replications needs"},
        {"experiment m.lua --jobs x", 2, "--jobs needs"},
        {"experiment m.lua --warmup -1", 2, "--warmup needs"},
        {"experiment m.lua --seed 1.5", 2, "--seed needs"},
        {"experiment m.lua --seed 18446744073709551616", 2,
         "--seed needs a whole number from 0 to 18446744073709551615"},
        {"experiment m.lua --slurm-tasks 1000000 --slurm --out r.json", 2, "from 1 to 100000, not '1000000'"},
        {"experiment m.lua --out m.lua", 2, "is the model file"},
        {"experiment m.lua --out a.json --csv a.json", 2, "each output needs a file of its own"},
        {"experiment m.lua --slurm", 2, "--slurm needs --out"},
        {"experiment m.lua --slurm --out -", 2, "--slurm: --out - is a stream of this command"},
        {"experiment m.lua --slurm-dry-run --out r.json --csv /dev/stdout", 2, "--csv /dev/stdout is a stream"},
        {"experiment m.lua --slurm --out r.json --report /dev/fd/1", 2, "--report /dev/fd/1 is a stream"},
        {"experiment m.lua --slurm-dry-run --out r.json --csv r.json.slurm", 2, "--csv r.json.slurm is in /"},
        {"experiment m.lua --slurm --out ./s.json --chart s.json.slurm/part-0.json", 2,
         "s.json.slurm, the folder of the jobs' scripts, logs and parts; name a file outside it"},
        {"experiment m.lua --out no/such/folder/r.json", 2, "no/such/folder does not exist"},
        {"experiment m.lua --slurm-tasks 3", 2, "go with --slurm"},
        {"experiment missing.lua", 1, "missing.lua does not exist"},
        {"experiment none.lua --until 10", 1, "declares no measure"},
        {"experiment bad.lua --until 10", 1, "addmeasure: measure 'a' is declared twice"},
        {"experiment short.lua", 1, "the warm-up (200) must be shorter than the run (125)"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        // Exactly one line break: the reason comes without a usage text or a second error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

TEST_F(ExperimentCommandTest, SlurmDryRunPrintsTheJobsAndSubmitsNothing) {
    model("m.lua", fixedModel);
    // The same options as a real submission, with --slurm-dry-run added: the scripts go to
    // standard output, where their text can be checked without a cluster.
    const Result r = kavrin(
        "experiment m.lua --replications 10 --seed 5 --warmup 10 --slurm --slurm-tasks 3 "
        "--slurm-options '--time=5' --slurm-dry-run --out res.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("#SBATCH --array=0-2\n"), std::string::npos) << r.out;
    // 10 replications over 3 tasks are 3 each with 1 left over, which goes to the first slice: 4 +
    // 3 + 3. The array indexes 0-2 above choose one slice each.
    EXPECT_NE(r.out.find("slices=(1-4 5-7 8-10)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--seed 5 --warmup 10 "), std::string::npos) << r.out;
    // In Slurm, afterany starts a job once those it waits for have ended, whatever their status,
    // so the merge runs even if a slice failed.
    EXPECT_NE(r.out.find("--dependency=afterany:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'--time=5'"), std::string::npos) << r.out;
    // The path is absolute and quoted, so the merge job finds the part whatever folder it starts
    // in.
    EXPECT_NE(r.out.find(" merge '" + (dir / "res.json.slurm/part-0.json").string() + "'"), std::string::npos) << r.out;
    // Neither the folder for the scripts nor the result may appear after a dry run.
    EXPECT_FALSE(fs::exists(dir / "res.json.slurm"));
    EXPECT_FALSE(fs::exists(dir / "res.json"));
}

}  // namespace
