// What the program says about a run besides the member report: the merge
// report and its CSV, and what --help and --version tell a user.
#include <regex>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

const fs::path scenarios = fs::path(OSTRELLE_SOURCE_DIR) / "tests" / "scenarios";

TEST_F(CommandLineTest, MergeReportFileHoldsTheHandComputedFigures) {
    // Overlaps known by hand: see the comment on top of the model.
    const Result r = kavrin("run '" + (scenarios / "report_merge.lua").string() + "' --merge-report merge.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "merge.csv"),
              "member,breakRank,break,planned,down,pushedBack,pushedBy,cutAtEnd,upShareAchieved,upShareAsked\n"
              "Cascade,1,A,1,10,0,0,0,,\n"
              "Cascade,2,B,1,10,1,5.0000001,0,,\n"
              "Cascade,3,C,1,1,1,12.0000002,0,,\n"
              "Cut,4,Long,1,990,0,0,0,,\n"
              "Cut,5,Short,1,5,1,505.0000001,15.0000001,,\n"
              "Target,6,Availability,4,80,0,0,0,0.92,0.9\n");
}

TEST_F(CommandLineTest, MergeReportMarksWhatTheSettingsDoNotFix) {
    // A random down time: the cut of the entry held at the run length and
    // the planned start of a random breakdown are not known.
    model("model.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
local long = createFrequencyBreak(); setname(long, "Long")
setvarcode(long, "frequency", "return 1"); setvarcode(long, "downTime", "return 90")
local short = createFrequencyBreak(); setname(short, "Short")
setvarcode(short, "frequency", "return 1"); setvarcode(short, "downTime", "return uniform(19, 21, 3)")
local random = createMeanTimeBreak(); setname(random, "Random")
setvarcode(random, "firstFailureTime", "return uniform(50, 51, 4)")
setvarcode(random, "downTime", "return 2"); setvarcode(random, "upTime", "return 1000")
addBreakMember(long, m); addBreakMember(short, m); addBreakMember(random, m)
setBreakManagerTotolTime(100)
)lua");
    const Result r = kavrin("run model.lua --merge-report merge.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = readFile(dir / "merge.csv");
    // Long [5, 95]; Short (about [40, 60]) pushed to 95.0000001 and held at
    // 100, its length unknown; Random [50, 52] behind it at 100.0000001,
    // its planned start unknown, its 2 of fixed length all cut off.
    EXPECT_NE(csv.find("\nM,1,Long,1,90,0,0,0,,\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nM,2,Short,1,5,1,,,,\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nM,3,Random,1,0,1,,2.0000001,,\n"), std::string::npos) << csv;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nM +Short +1 +5 +1 +Long +\\? +\\? "))) << r.out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST_F(CommandLineTest, GanttMarksPushedBackIntervalsAndTheWarmup) {
    // The overlap model, with a warm-up of 100 in the experimenter's place.
    const std::string source = readFile(scenarios / "report_merge.lua") + R"lua(
local function child(parent, name) local n = nodeinsertinto(parent); setname(n, name); return n end
set(child(child(child(model(), "Tools"), "Experimenter"), "WarmupTime"), 100)
)lua";
    model("model.lua", source);
    const Result r = kavrin("run model.lua --no-report --gantt chart.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir / "chart.svg");
    // B, C and Short are pushed back (Short's bar lies past the run length
    // once whole: it still shows, held at 1000); each is outlined and hatched.
    EXPECT_EQ(count(svg, ", pushed back</title>"), 3) << svg;
    EXPECT_EQ(count(svg, "fill=\"url(#pushed)\""), 3 + 1);  // and the legend's swatch
    EXPECT_NE(svg.find("pushed back by an overlap"), std::string::npos);
    EXPECT_NE(svg.find("<title>warm-up, 0 to 100</title>"), std::string::npos);
    EXPECT_NE(svg.find("warm-up (0 to 100)"), std::string::npos);

    model("plain.lua", readFile(scenarios / "report_merge.lua"));
    ASSERT_EQ(kavrin("run plain.lua --no-report --gantt plain.svg").status, 0);
    EXPECT_EQ(readFile(dir / "plain.svg").find("warm-up"), std::string::npos);
}

TEST_F(CommandLineTest, GanttOfFiveHundredMembersThinsItsLanesAndLabels) {
    const std::string example = std::string(OSTRELLE_SOURCE_DIR) + "/examples/large_plant.lua";
    const Result r = kavrin("run '" + example + "' --no-report --gantt plant.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir / "plant.svg");
    EXPECT_NE(svg.find("500 members"), std::string::npos);
    // A label for every 4th of the 500 lanes, on both sides; lanes of 2.8.
    EXPECT_EQ(count(svg, "text-anchor=\"end\""), 125);
    EXPECT_EQ(count(svg, "% up</text>"), 125);
    const std::regex height("<svg [^>]*height=\"([0-9.]+)\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, height));
    EXPECT_LT(std::stod(m[1]), 1800);
    // It renders.
    EXPECT_EQ(
        std::system(
            ("rsvg-convert '" + (dir / "plant.svg").string() + "' -o '" + (dir / "plant.png").string() + "'").c_str()),
        0);
    EXPECT_GT(fs::file_size(dir / "plant.png"), 10000u);
}

// A week of a line of 120 bottles a minute leaves millions of starved
// and blocked stretches: the chart holds a few marks per pixel of each
// lane, whatever their number, and a window or no strips as asked.
TEST_F(CommandLineTest, GanttOfAWeekOfAFastLineGrowsWithItsLanesNotItsEvents) {
    const std::string example = "'" + std::string(OSTRELLE_SOURCE_DIR) + "/examples/bottling_line.lua'";
    const struct {
        const char* args;
        const char* subtitle;
        bool strips;
    } cases[] = {
        {"", "model time 0 to 10080, 5 members", true},
        {"--gantt-from 2000 --gantt-to 2480", "model time 2000 to 2480, 5 members", true},
        {"--gantt-no-flow", "model time 0 to 10080, 5 members", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = kavrin("run " + example + " --no-report --gantt week.svg " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = readFile(dir / "week.svg");
        EXPECT_NE(svg.find(c.subtitle), std::string::npos);
        // 5 lanes of 760 pixels: at most one mark every pixel of each.
        EXPECT_LT(count(svg, "<rect"), 5 * 760);
        EXPECT_EQ(svg.find("mostly blocked") != std::string::npos, c.strips);
    }
    EXPECT_EQ(
        std::system(
            ("rsvg-convert '" + (dir / "week.svg").string() + "' -o '" + (dir / "week.png").string() + "'").c_str()),
        0);
    const Result empty = kavrin("run " + example + " --no-report --gantt none.svg --gantt-from 500 --gantt-to 400");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("the Gantt chart's window 500 to 400 holds no time: give --gantt-from below --gantt-to"),
              std::string::npos)
        << empty.err;
}

TEST_F(CommandLineTest, HelpGivesAnExampleForEveryCommand) {
    const Result top = kavrin("--help");
    ASSERT_EQ(top.status, 0) << top.err;
    const std::regex command("\n  ([a-z]+) +[A-Z]");
    int commands = 0;
    for (auto it = std::sregex_iterator(top.out.begin(), top.out.end(), command); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const Result help = kavrin(name + " --help");
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_NE(help.out.find("Examples:\n  kavrin " + name + " "), std::string::npos) << help.out;
        ++commands;
    }
    EXPECT_GE(commands, 1) << top.out;
    const Result run = kavrin("run --help");
    EXPECT_NE(run.out.find("--merge-report"), std::string::npos);
    EXPECT_NE(run.out.find("pushed back when it starts exactly 0.0000001 after"), std::string::npos) << run.out;
}

TEST_F(CommandLineTest, VersionNamesTheProgram) {
    const Result r = kavrin("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("kavrin [0-9]+\\.[0-9]+.*\n"))) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
