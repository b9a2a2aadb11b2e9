// kavrin experiment --compare as a user runs it: the paired differences,
// recomputed by hand from the samples of the result file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

const std::string exampleModel = std::string(OSTRELLE_SOURCE_DIR) + "/examples/experiment.lua";

// Finds the first element whose measure and scenario both match. It serves the results and the
// comparison's differences alike, since both carry these two keys. The reference points into list,
// so the parsed document must outlive it. With no match it throws, which gtest reports as a
// failure of the running test.
const Json& entry(const Json& list, const std::string& measure, const std::string& scenario) {
    for (const Json& r : list)
        if (r["measure"] == measure && r["scenario"] == scenario) return r;
    throw std::runtime_error("no entry " + measure + "/" + scenario);
}

// A confidence interval held as its centre and reach: it runs from mean - halfWidth to mean +
// halfWidth.
struct Paired {
    double mean = 0, halfWidth = 0;
};

// Student t on the differences, with the quantile from a table.
Paired byHand(const std::vector<double>& a, const std::vector<double>& base, double t) {
    // Pairs by index: a[i] and base[i] must come from the same replication, and base must be at
    // least as long as a. Differences 1, 3, 5 give mean 3, squares 8, standard deviation sqrt(8 /
    // 2) = 2 and half width t * 2 / sqrt(3).
    std::vector<double> d;
    for (std::size_t i = 0; i < a.size(); ++i) d.push_back(a[i] - base[i]);
    double sum = 0;
    for (double v : d) sum += v;
    const double mean = sum / d.size();
    double squares = 0;
    for (double v : d) squares += (v - mean) * (v - mean);
    // Division by n - 1 needs two pairs or more; a single pair would give 0 / 0, a NaN half width.
    return {mean, t * std::sqrt(squares / (d.size() - 1)) / std::sqrt(double(d.size()))};
}

class ComparisonCommandTest : public cli_test::CommandLineTest {};

TEST_F(ComparisonCommandTest, PairedDifferencesOnTheExampleAgreeWithTheSamples) {
    const Result r =
        kavrin("experiment '" + exampleModel + "' --replications 20 --compare Today --out r.json --csv r.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(readFile(dir / "r.json"));
    const Json& c = j["comparison"];
    EXPECT_EQ(c["base"], "Today");
    // Three scenarios: two comparisons a measure, each at 1 - 0.05 / 2.
    EXPECT_EQ(c["comparisons"], 2);
    EXPECT_DOUBLE_EQ(c["confidence"].get<double>(), 0.975);
    EXPECT_NE(
        r.out.find("Bonferroni: each interval at 97.5 %, so that the 2 comparisons of a measure hold together at 95 %"),
        std::string::npos)
        << r.out;
    // Tied to this run: 20 replications leave 19 degrees of freedom, and three scenarios set the
    // level 0.975. A change to either count needs another quantile here.
    const double t19 = 2.433440211;  // P(|T| <= t) = 0.975 at 19 degrees of freedom
    const std::string csv = readFile(dir / "r.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "measure,scenario,mean,sd,ci_low,ci_high,replications,failed,until,warmup,seed,compared_to,difference,"
              "difference_low,difference_high,difference_confidence,excludes_zero");
    // Three measures times the two scenarios other than the base; the base is not compared with
    // itself.
    ASSERT_EQ(c["differences"].size(), 6u);
    for (const char* m : {"lathe availability", "mill availability", "parts"})
        for (const char* s : {"SlowRepair", "Maintenance"}) {
            const auto base = entry(j["results"], m, "Today")["samples"].get<std::vector<double>>();
            const auto other = entry(j["results"], m, s)["samples"].get<std::vector<double>>();
            const Paired p = byHand(other, base, t19);
            const Json& d = entry(c["differences"], m, s);
            const double low = d["ci"][0].get<double>(), high = d["ci"][1].get<double>();
            // Tolerances are relative to the size of the interval, not to the mean alone, so a
            // difference close to 0 does not ask for more digits than the sums can give. The
            // bounds get 1e-8 instead of 1e-12 because they also carry the rounding of t19.
            const double scale = std::fabs(p.mean) + p.halfWidth;
            EXPECT_EQ(d["pairs"], 20);
            EXPECT_NEAR(d["mean"].get<double>(), p.mean, 1e-12 * scale) << m << " " << s;
            EXPECT_NEAR(low, p.mean - p.halfWidth, 1e-8 * scale) << m << " " << s;
            EXPECT_NEAR(high, p.mean + p.halfWidth, 1e-8 * scale) << m << " " << s;
            EXPECT_EQ(d["excludes_zero"].get<bool>(), low > 0 || high < 0) << m << " " << s;
            // The CSV row holds the same figures, shortest round trip.
            const std::string prefix = std::string("\n") + m + "," + s + ",";
            // The leading newline in the prefix ties the match to the start of a row, and the
            // comma after the scenario makes it match the whole cell.
            const auto at = csv.find(prefix);
            ASSERT_NE(at, std::string::npos) << csv;
            const std::string line = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
            std::vector<std::string> cells;
            // Splits at each comma and stores the cell before testing for the end, so empty cells
            // and the last one are kept: "a,,b" gives "a", "" and "b". At the last cell comma is
            // npos, and substr stops at the end of the line.
            for (std::size_t from = 0;;) {
                const auto comma = line.find(',', from);
                cells.push_back(line.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            // One cell per header column; 11 to 16 are compared_to through excludes_zero.
            ASSERT_EQ(cells.size(), 17u) << line;
            EXPECT_EQ(cells[11], "Today") << line;
            EXPECT_EQ(std::stod(cells[12]), d["mean"].get<double>()) << line;
            EXPECT_EQ(std::stod(cells[13]), low) << line;
            EXPECT_EQ(std::stod(cells[14]), high) << line;
            EXPECT_EQ(cells[15], "0.975") << line;
            EXPECT_EQ(cells[16], d["excludes_zero"].get<bool>() ? "yes" : "no") << line;
        }
    // Slow repairs cost parts: the paired interval lies below 0, and it is
    // tighter than what the two independent intervals leave.
    const Json& slow = entry(c["differences"], "parts", "SlowRepair");
    EXPECT_TRUE(slow["excludes_zero"].get<bool>());
    EXPECT_LT(slow["ci"][1].get<double>(), 0);
    // Half width of a scenario's own 95 % interval, taken without regard to the pairing.
    const auto hw = [&](const char* s) {
        const Json& ci = entry(j["results"], "parts", s)["summary"]["ci95"];
        return (ci[1].get<double>() - ci[0].get<double>()) / 2;
    };
    // Independent half widths add as the root of their squares: 3 and 4 would give 5. The paired
    // interval has to be narrower even though it stands at 97.5 % and the other two at 95 %.
    EXPECT_LT((slow["ci"][1].get<double>() - slow["ci"][0].get<double>()) / 2,
              std::hypot(hw("Today"), hw("SlowRepair")));
    EXPECT_NE(r.out.find("paired differences to Today"), std::string::npos) << r.out;
    EXPECT_NE(csv.find("\nparts,Today,303,"), std::string::npos);
    EXPECT_NE(csv.find(",20,0,960,120,1,,,,,,\n"), std::string::npos) << "the base's rows leave the difference empty";
}

TEST_F(ComparisonCommandTest, TwoScenariosNeedNoWideningAndSlicesMergeToTheSameFile) {
    model("m.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
local b = createMeanTimeBreak()
setvarcode(b, "upTime", "return exponential(0, 30, 1)")
setvarcode(b, "downTime", "return uniform(0.5, 1.5, 2) * " .. scenariovalue("repair", 10))
addBreakMember(b, m)
setBreakManagerTotolTime(500)
addscenario("Quick", {repair = 10})
addscenario("Slow", {repair = 20})
addmeasure("down", 'return getvarnum(node("/M"), "stats_timedown")')
)lua");
    const Result whole = kavrin("experiment m.lua --replications 6 --compare Quick --out whole.json");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Json j = Json::parse(readFile(dir / "whole.json"));
    // Two scenarios make one comparison, so 0.05 is divided by 1 and the level stays at 0.95.
    EXPECT_DOUBLE_EQ(j["comparison"]["confidence"].get<double>(), 0.95);
    EXPECT_EQ(j["comparison"]["bonferroni"], false);
    EXPECT_EQ(whole.out.find("Bonferroni"), std::string::npos) << whole.out;
    // The slices run without --compare and together cover replications 1 to 6. The differences are
    // therefore first worked out by the merge, from the samples the two files hold.
    ASSERT_EQ(kavrin("experiment m.lua --replications 1-4 --out a.json").status, 0);
    ASSERT_EQ(kavrin("experiment m.lua --replications 5-6 --out b.json").status, 0);
    const Result merged = kavrin("merge a.json b.json --compare Quick --out merged.json");
    ASSERT_EQ(merged.status, 0) << merged.err;
    // Compared as text, so key order and the digits of each number must agree too, not just the
    // values.
    EXPECT_EQ(readFile(dir / "merged.json"), readFile(dir / "whole.json"));
    EXPECT_EQ(merged.out, whole.out);

    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"experiment m.lua --compare quik", "--compare: the model has no scenario 'quik'; did you mean 'Quick'?"},
        {"experiment m.lua --compare Nothing", "no scenario 'Nothing' (there are: Quick, Slow)"},
        {"merge a.json b.json --compare Slwo --out x.json", "did you mean 'Slow'?"},
    };
    // A near miss gets a suggestion, a name like neither scenario gets the list of them. The merge
    // case reads a.json and b.json, so it has to come after the slices above.
    for (const auto& c : cases) {
        const Result r = kavrin(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The refused merge must leave no result file behind.
    EXPECT_FALSE(fs::exists(dir / "x.json"));
    // This model adds no scenarios, so there is nothing to compare, whatever name is given as the
    // base.
    model("one.lua", "addmeasure('t', 'return time()')\nsetBreakManagerTotolTime(10)\n");
    const Result one = kavrin("experiment one.lua --replications 2 --compare Base");
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.err.find("--compare needs a model of two scenarios or more"), std::string::npos) << one.err;
}

}  // namespace
