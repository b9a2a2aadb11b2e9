// The experiment's pictures and its HTML report as a user makes them: the
// report opened in headless Chromium, its figures those of the JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/files/NumberText.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// The build defines the source directory, so the model is found whatever the working directory.
// The path may hold spaces, which is why the command below quotes it.
const std::string exampleModel = std::string(OSTRELLE_SOURCE_DIR) + "/examples/experiment.lua";

// The interval's figures as the page reads them: the mean and bounds at
// one place.
kavrin::files::IntervalText figures(double mean, double low, double high) {
    // The tests compare the page's text, not numbers, so they must round as the page does: all
    // three values go through one call, since the decimals of one depend on the others.
    const auto f = kavrin::files::readableTogether({mean, low, high});
    return {f[0], f[1], f[2]};
}

// The shell's answer to `command -v name`, or empty.
std::string found(const std::string& name) {
    // `command` is a shell builtin, so the question has to go through popen's shell. The name is
    // placed there unquoted and must be a plain word.
    FILE* p = ::popen(("command -v " + name + " 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char buf[512] = {};
    // When the shell prints nothing, fgets returns null and the result is empty, which callers
    // read as not installed.
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    std::string s = got ? buf : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // Without the newline stripped, it would end up inside the quoted browser path of the next
    // command.
    return s;
}

// Adds a browser run to the command-line fixture, so that pages are judged as rendered and not
// just as written.
class ReportCommandTest : public cli_test::CommandLineTest {
protected:
    // Chromium headless, as a user without network would run it.
    std::string chromium(const std::string& browser, const std::string& what, const fs::path& page) {
        // A profile inside the test's own folder keeps the run apart from a user's open browser
        // and its settings.
        const fs::path profile = dir / "profile";
        fs::create_directories(profile);
        const std::string command = "'" + browser +
                                    "' --headless --disable-gpu --disable-quic --no-first-run "
                                    "--disable-background-networking --disable-component-update --disable-sync "
                                    "--user-data-dir='" +
                                    profile.string() + "'" + (::geteuid() == 0 ? " --no-sandbox" : "") + " " + what +
                                    " 'file://" + page.string() + "' 2>/dev/null";
        FILE* p = ::popen(command.c_str(), "r");
        std::string out;
        char buf[65536];
        // Reads until the browser closes its output, so the pipe cannot fill up and stall it. If
        // popen failed, the loop does not run and the empty result is left for the caller to
        // notice.
        for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (p) ::pclose(p);
        return out;
    }
};

// Checks the written files first, then the page as Chromium parses it, then a screenshot. Expected
// cells are built from the JSON of the same run, so report and result cannot drift apart.
TEST_F(ReportCommandTest, TheReportRendersInChromiumAndHoldsTheFiguresOfTheJson) {
    const Result r = kavrin("experiment '" + exampleModel +
                            "' --replications 12 --compare Today --out r.json --chart c.svg --warmup-plot w.svg "
                            "--report r.html");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = readFile(dir / "r.html");
    // Self-contained: no script, nothing fetched.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_FALSE(std::regex_search(html, std::regex("(src|href)=|url\\(http|@import")));
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // Position 0 means the chart file begins with its svg element and can stand alone.
    EXPECT_EQ(readFile(dir / "c.svg").find("<svg"), 0u);

    const std::string browser = found("chromium").empty() ? found("chromium-browser") : found("chromium");
    // The skip leaves the test here, so without a browser the checks above still count and the
    // ones below do not run.
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed (tools/setup installs Debian's chromium)";
    // The dump is the document after parsing, written out again by the browser, so the strings
    // sought below must match its serialised form.
    const std::string dom = chromium(browser, "--dump-dom", dir / "r.html");
    ASSERT_NE(dom.find("</html>"), std::string::npos) << "chromium did not render the page";
    const Json j = Json::parse(readFile(dir / "r.json"));
    for (const std::string& s :
         {std::string("experiment.lua"), std::string("<td>1</td>"), std::string("<td>960</td>"),
          std::string("<td>120, cut off each replication</td>"), std::string("<td>1 to 12</td>")})
        EXPECT_NE(dom.find(s), std::string::npos) << s;
    // The scenarios and the values they set.
    EXPECT_NE(dom.find("<td>SlowRepair</td><td class=\"n\">0</td><td class=\"n\">30</td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<td>Maintenance</td><td class=\"n\">4</td><td class=\"n\">15</td>"), std::string::npos) << dom;
    for (const Json& row : j["results"]) {
        const Json& s = row["summary"];
        // Mean and bounds share their decimals, while the standard deviation is formatted on its
        // own; mixing the two up would make cells differ in their last digits.
        const auto f = figures(s["mean"].get<double>(), s["ci95"][0].get<double>(), s["ci95"][1].get<double>());
        // One string spans the whole row, so a figure in the wrong column or under the wrong
        // scenario fails too. The final 12 is the number of replications.
        const std::string cells = "<td>" + row["measure"].get<std::string>() + "</td><td>" +
                                  row["scenario"].get<std::string>() + "</td><td class=\"n\">" + f.mean +
                                  "</td><td class=\"n\">" + kavrin::files::readableNumber(s["sd"].get<double>()) +
                                  "</td><td class=\"n\">" + f.low + "</td><td class=\"n\">" + f.high +
                                  "</td><td class=\"n\">12</td>";
        EXPECT_NE(dom.find(cells), std::string::npos) << cells;
    }
    for (const Json& d : j["comparison"]["differences"]) {
        // These rows have no standard deviation, and the bounds come from "ci", whose level is
        // adjusted, not from "ci95".
        const auto f = figures(d["mean"].get<double>(), d["ci"][0].get<double>(), d["ci"][1].get<double>());
        const std::string cells = "<td>" + d["measure"].get<std::string>() + "</td><td>" +
                                  d["scenario"].get<std::string>() + "</td><td class=\"n\">" + f.mean +
                                  "</td><td class=\"n\">" + f.low + "</td><td class=\"n\">" + f.high +
                                  "</td><td class=\"n\">12</td><td" +
                                  (d["excludes_zero"].get<bool>() ? " class=\"yes\">yes" : ">no") + "</td>";
        EXPECT_NE(dom.find(cells), std::string::npos) << cells;
    }
    // Two scenarios are set against Today, so each interval gets 1 - 0.05 / 2 = 97.5 %.
    EXPECT_NE(dom.find("Bonferroni: each interval at 97.5 %"), std::string::npos);
    // Both charts are inline, and the page draws.
    EXPECT_NE(dom.find("<figure id=\"chart\">"), std::string::npos);
    EXPECT_NE(dom.find("<figure id=\"warmup\">"), std::string::npos);
    // Nothing useful is printed by this run; its result is the image file read next.
    chromium(browser, "--window-size=1200,1600 --screenshot='" + (dir / "page.png").string() + "'", dir / "r.html");
    const std::string png = readFile(dir / "page.png");
    // A blank page of this size compresses to very little, so the lower bound tells a drawn page
    // from an empty one.
    ASSERT_GT(png.size(), 20000u) << "no screenshot of the page";
    // A PNG file starts with a non-text byte followed by these three letters, hence the offset of
    // 1.
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
}

TEST_F(ReportCommandTest, WarmupPlotFollowsWelchAndMarksTheWarmup) {
    // A measure that rises for 100 and then stays: parts made per period
    // by a Machine whose cycle time falls from 10 to 1 at 100.
    model("m.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
setvarcode(m, "cycletime", "if time() < 100 then return 10 else return 1 end")
setBreakManagerTotolTime(1000)
setwarmuptime(150)
addscenario("A", {})
addscenario("B", {})
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("const", "return 3")
)lua");
    // Without --compare the warm-up runs use the first declared scenario, which is why the caption
    // below speaks of A.
    const Result r = kavrin("experiment m.lua --replications 3 --warmup-plot w.svg --warmup-measure parts");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir / "w.svg");
    EXPECT_NE(svg.find(">parts</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">const</text>"), std::string::npos) << "only the measure asked for";
    EXPECT_NE(svg.find("warm-up 150</text>"), std::string::npos);
    // The run of 1000 is cut into 50 periods of 20.
    EXPECT_NE(svg.find("per period of 20, mean of 3 replications of A"), std::string::npos) << svg;
    // Two lines: the period means and the moving average, 50 and 45 points.
    std::vector<std::size_t> points;
    const std::regex polyline("points=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polyline); it != std::sregex_iterator(); ++it) {
        const std::string p = (*it)[1];
        // Points are separated by single spaces, so their number is the spaces plus one.
        points.push_back(static_cast<std::size_t>(std::count(p.begin(), p.end(), ' ') + 1));
    }
    // The moving average is five points shorter than the 50 period means, since its window does
    // not fit at the end of the series.
    EXPECT_EQ(points, (std::vector<std::size_t>{50, 45}));

    // Used by the loop at the end of the test. The outputs are refused by name: a chart must not
    // overwrite the model, nor two outputs share a file.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--warmup-plot w.svg --warmup-measure part",
         "--warmup-measure: the model has no measure 'part'; did you mean 'parts'?"},
        {"--warmup-measure parts", "--warmup-measure goes with --warmup-plot"},
        {"--chart m.lua", "--chart m.lua is the model file"},
        {"--chart a.svg --report a.svg", "each output needs a file of its own"},
        {"--warmup-plot w.svg --warmup-measure part --slurm-dry-run --out r.json", "the model has no measure 'part'"},
    };
    // Slices joined by merge draw the chart of the whole run.
    ASSERT_EQ(kavrin("experiment m.lua --replications 4 --compare B --chart whole.svg").status, 0);
    // The slices are run without --compare, which is given to the merge alone: the parts carry
    // samples from which the comparison can still be made.
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-2 --out p1.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 3-4 --out p2.json").status, 0);
    const Result merged = kavrin("merge p1.json p2.json --out m.json --compare B --chart merged.svg --report m.html");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(readFile(dir / "merged.svg"), readFile(dir / "whole.svg"));
    // The merge is not given the model, so the run length in its report has to come from the
    // parts.
    EXPECT_NE(readFile(dir / "m.html").find("<td>1000</td>"), std::string::npos) << "the run length of the parts";

    for (const auto& c : cases) {
        const Result bad = kavrin(std::string("experiment m.lua ") + c.args);
        EXPECT_EQ(bad.status, 2) << c.args << ": " << bad.err;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.args << ": " << bad.err;
    }
}

// Slices run with the options of the whole run, joined by merge, give the
// whole run's files byte for byte: the result with the scenario values and
// the warm-up series, the charts and the report.
TEST_F(ReportCommandTest, MergedSlicesGiveTheWholeRunsFilesByteForByte) {
    // Random cycle times make replications differ, so a slice that drew from the wrong seed or
    // replication number would change the files. B also sets a text value and "busy" has a unit,
    // both of which must survive the merge.
    model("m.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
local cycle = scenariovalue("cycle", 2)
setvarcode(m, "cycletime", "return uniform(" .. cycle .. ", " .. cycle + 1 .. ", 1)")
setBreakManagerTotolTime(500)
setwarmuptime(50)
addscenario("A", {cycle = 2})
addscenario("B", {cycle = 3, label = "slower"})
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
addmeasure("busy", 'return getvarnum(node("/M"), "stats_parts") * 2', "time units")
)lua");
    // The two cases differ in the compared scenario, the measures plotted and the split, so that a
    // slice of one replication comes once first and once last.
    const struct {
        const char* options;  // of the whole run and of the merge
        const char* slices[2];
    } cases[] = {
        {"--compare B --chart c.svg --report r.html --warmup-plot w.svg", {"1-1", "2-4"}},
        {"--chart c.svg --report r.html --warmup-plot w.svg --warmup-measure busy", {"1-3", "4-4"}},
    };
    for (const auto& c : cases) {
        // Fresh folders for each case keep files of the previous one from being compared by
        // mistake.
        for (const char* folder : {"whole", "merged"})
            fs::remove_all(dir / folder), fs::create_directories(dir / folder);
        const std::string options = c.options;
        const Result whole =
            kavrin("experiment m.lua --replications 4 --seed 5 --out out.json " + options, "/dev/null");
        ASSERT_EQ(whole.status, 0) << whole.err;
        // Moving the files away frees their names for the merge, which must use the same ones, and
        // makes sure a leftover cannot pass for its output. A file that was not written makes
        // rename throw.
        for (const char* f : {"out.json", "c.svg", "r.html", "w.svg"}) fs::rename(dir / f, dir / "whole" / f);
        // A slice takes --compare (the scenario of the warm-up runs) and
        // --warmup-plot (its series in its part).
        const std::string sliceOptions = options.find("--compare B") != std::string::npos ? "--compare B" : "";
        for (int i = 0; i < 2; ++i) {
            // Slices must share the seed of the whole run. They are not told of --warmup-measure:
            // the choice is made at the merge, so a part has to hold the series of "busy" without
            // being asked.
            const Result slice = kavrin(std::string("experiment m.lua --seed 5 --replications ") + c.slices[i] + " " +
                                            sliceOptions + " --warmup-plot s.svg --out p" + std::to_string(i) + ".json",
                                        "/dev/null");
            ASSERT_EQ(slice.status, 0) << slice.err;
        }
        // The parts are named in reverse on purpose of the check: the merge has to order the
        // replications itself for the files to be equal.
        const Result merged = kavrin("merge p1.json p0.json --out out.json " + options, "/dev/null");
        ASSERT_EQ(merged.status, 0) << c.options << ": " << merged.err;
        for (const char* f : {"out.json", "c.svg", "r.html", "w.svg"}) {
            fs::rename(dir / f, dir / "merged" / f);
            EXPECT_EQ(readFile(dir / "merged" / f), readFile(dir / "whole" / f)) << c.options << ": " << f;
        }
    }
    // The folder now holds the second case's files, so the checks on "busy" below depend on that
    // case being last.
    const std::string report = readFile(dir / "merged" / "r.html");
    // The number gets the class of numeric cells and the label does not, so the values kept their
    // types on the way through the parts.
    EXPECT_NE(report.find("<tr><td>B</td><td class=\"n\">3</td><td>slower</td></tr>"), std::string::npos) << report;
    EXPECT_EQ(report.find("no-values"), std::string::npos);
    EXPECT_NE(readFile(dir / "merged" / "w.svg").find(">busy</text>"), std::string::npos);
    // The unit travels in the parts: the merge labels as the whole run.
    EXPECT_NE(report.find("<td>busy (time units)</td>"), std::string::npos) << report;
    EXPECT_NE(readFile(dir / "merged" / "c.svg").find(">busy in time units (mean of the replications)</text>"),
              std::string::npos);

    // A part written before parts held the scenario values still merges;
    // its report says the values are not recorded.
    for (const char* part : {"p0.json", "p1.json"}) {
        // The ordered type keeps the keys in their places, so the rewritten part differs from the
        // real one by the erased entries alone. The parts are those of the last case.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(readFile(dir / part));
        // erase returns how many keys it removed; demanding 1 keeps the test from passing on a
        // part that never had the key.
        ASSERT_EQ(j.erase("scenario_values"), 1u);
        ASSERT_EQ(j.erase("warmup_series"), 1u);
        ASSERT_EQ(j.erase("measure_units"), 1u);
        // The temporary stream closes at the end of the statement, so the part is complete on disk
        // before the merge reads it.
        std::ofstream(dir / part) << j.dump(2) << "\n";
    }
    const Result old = kavrin("merge p0.json p1.json --out old.json --report old.html");
    ASSERT_EQ(old.status, 0) << old.err;
    const std::string oldReport = readFile(dir / "old.html");
    EXPECT_NE(oldReport.find("<p id=\"no-values\">The values the scenarios set are not recorded"), std::string::npos);
    // The row holds the name alone, where the report with recorded values above has two more
    // cells.
    EXPECT_NE(oldReport.find("<tr><td>B</td></tr>"), std::string::npos) << oldReport;

    // Nor do they hold the warm-up series: merge --warmup-plot writes the
    // rest, as an experiment whose warm-up runs failed does, and fails.
    const Result noSeries = kavrin("merge p0.json p1.json --out none.json --report none.html --warmup-plot none.svg");
    // A missing series makes the command fail although the other outputs are written, so a script
    // that looks at the status learns that the plot is missing.
    EXPECT_EQ(noSeries.status, 1);
    // The whole error text is compared, so a second message would fail as well.
    EXPECT_EQ(noSeries.err,
              "kavrin: --warmup-plot: not every part holds a warm-up series (each slice needs "
              "--warmup-plot, and its warm-up runs must not fail); the rest is written without it\n");
    // Equal to the merge without the plot option: the failure leaves no trace in the result.
    EXPECT_EQ(readFile(dir / "none.json"), readFile(dir / "old.json"));
    EXPECT_EQ(readFile(dir / "none.html").find("id=\"warmup\""), std::string::npos);
    // Neither an empty figure in the report nor an empty plot file may be left behind.
    EXPECT_FALSE(fs::exists(dir / "none.svg"));
}

}  // namespace
