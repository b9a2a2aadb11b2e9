// kavrin experiment --precision and --half-width as a user runs them: rounds
// until the intervals are tight, the same file for any number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/experiment/Statistics.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

using Json = nlohmann::json;
using cli_test::readFile;
using cli_test::Result;

// x has standard deviation 2 in every scenario; "fixed" none.
const char* knownVariance = R"lua(
setBreakManagerTotolTime(10)
addscenario("A", {shift = 0})
addscenario("B", {shift = 5})
addmeasure("x", "return normal(10 + scenariovalue('shift', 0), 2, 5)")
addmeasure("fixed", "return 3")
)lua";

// Half-width of the 95 % interval over the first n samples: Student's t at n - 1 degrees of
// freedom times the standard error. It is computed here from raw samples so that the stopping rule
// is not checked against the program's own intervals. n must be at least 2, as the variance
// divides by n - 1, and at most the number of samples.
double halfWidth(const std::vector<double>& samples, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += samples[i];
    const double mean = sum / n;
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) squares += (samples[i] - mean) * (samples[i] - mean);
    return kavrin::experiment::studentT95(static_cast<int>(n) - 1) * std::sqrt(squares / (n - 1) / n);
}

class PrecisionCommandTest : public cli_test::CommandLineTest {};

// Runs the same target with one and with eight workers, then replays the stopping decision round
// by round from the samples in the JSON.
TEST_F(PrecisionCommandTest, StopsAtTheFirstRoundWhoseIntervalsMeetTheTarget) {
    model("m.lua", knownVariance);
    const Result r = kavrin("experiment m.lua --replications 10 --half-width x=0.5 --jobs 1 --out one.json");
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty error stream shows that no warning about the cap was given.
    EXPECT_EQ(r.err, "");
    const Result eight = kavrin("experiment m.lua --replications 10 --half-width x=0.5 --jobs 8 --out eight.json");
    ASSERT_EQ(eight.status, 0) << eight.err;
    // Equal files mean that neither the samples nor the round at which the run stops depends on
    // which worker finishes first.
    EXPECT_EQ(readFile(dir / "one.json"), readFile(dir / "eight.json"));
    EXPECT_EQ(r.out, eight.out);

    const Json j = Json::parse(readFile(dir / "one.json"));
    // Replications are numbered from 1, so the last number is also the count per scenario.
    const int n = j["replications"]["last"].get<int>();
    // sd 2 and half-width 0.5 want about (1.98 * 2 / 0.5)^2 = 63 replications.
    EXPECT_EQ(n % 10, 0);
    // The formula gives 62.7, which rounds of 10 would reach at 70. The sample deviation varies
    // around 2 and both scenarios must meet the target, so a wide range is accepted.
    EXPECT_GE(n, 40);
    EXPECT_LE(n, 110);
    EXPECT_EQ(j["precision"]["rounds"], n / 10);
    EXPECT_EQ(j["precision"]["met"], true);
    EXPECT_EQ(j["precision"]["half_widths"]["x"], 0.5);
    EXPECT_NE(r.out.find("replications by precision: " + std::to_string(n) + " of each scenario in " +
                         std::to_string(n / 10) + " rounds of 10, every interval as tight as asked\n"),
              std::string::npos)
        << r.out;
    // Collects one sample vector per scenario for x; "fixed" has no target and plays no part in
    // the decision.
    std::vector<std::vector<double>> x;
    for (const Json& row : j["results"])
        if (row["measure"] == "x") x.push_back(row["samples"].get<std::vector<double>>());
    ASSERT_EQ(x.size(), 2u);
    for (int done = 10; done <= n; done += 10) {
        // Both scenarios have to be tight at the same count. The equality checks two things: no
        // earlier round met the target, so the run did not go on too long, and the last one did,
        // so it did not stop too soon.
        const bool met = halfWidth(x[0], done) <= 0.5 && halfWidth(x[1], done) <= 0.5;
        EXPECT_EQ(met, done == n) << "after " << done << " replications";
    }
}

// Covers a target relative to the mean, then a target so tight that the cap ends the run.
TEST_F(PrecisionCommandTest, RelativeTargetAndTheCap) {
    model("m.lua", knownVariance);
    // A relative error of 4 %: half-width 0.04 / 1.04 of the mean, 0.385
    // for A (mean 10), 0.577 for B (mean 15).
    const Result rel = kavrin("experiment m.lua --replications 20 --precision 0.04 --out rel.json");
    ASSERT_EQ(rel.status, 0) << rel.err;
    const Json j = Json::parse(readFile(dir / "rel.json"));
    const int n = j["replications"]["last"].get<int>();
    EXPECT_EQ(n % 20, 0);
    // A has the smaller mean and so decides: (1.98 * 2 / 0.385)^2 is about 106, which rounds of 20
    // reach at 120. The range leaves room for chance.
    EXPECT_GE(n, 60);
    EXPECT_LE(n, 160);
    for (const Json& row : j["results"]) {
        const double mean = row["summary"]["mean"].get<double>();
        const Json& ci = row["summary"]["ci95"];
        // Half the distance between the bounds is the half-width. "fixed" passes with a width of
        // 0, and the 1e-12 absorbs rounding in the subtraction.
        EXPECT_LE((ci[1].get<double>() - ci[0].get<double>()) / 2, 0.04 / 1.04 * std::fabs(mean) + 1e-12)
            << row["scenario"];
    }

    // A half-width of 0.01 would take more than 150000 replications, so the cap is sure to stop
    // the run. The rounds end at 10, 20 and 25: the third is cut to 5.
    const Result capped = kavrin("experiment m.lua --replications 10 --half-width x=0.01 --max-replications 25");
    // Reaching the cap still counts as success; the unmet target is told as a warning that names
    // measure and scenario.
    EXPECT_EQ(capped.status, 0) << capped.err;
    EXPECT_NE(capped.out.find("replications by precision: 25 of each scenario in 3 rounds of 10, the cap of 25 "
                              "replications reached"),
              std::string::npos)
        << capped.out;
    EXPECT_NE(capped.err.find("kavrin: warning: 'x' in 'A' has half-width "), std::string::npos) << capped.err;
    EXPECT_NE(capped.err.find(" where 0.01 is asked after the cap of 25 replications"), std::string::npos)
        << capped.err;
}

// An interval of 2 replications meets a loose target by chance: the first
// round is 10 unless asked otherwise, and rounds after it keep their size.
TEST_F(PrecisionCommandTest, TheFirstRoundHasTheLeastReplicationsAsked) {
    model("m.lua", knownVariance);
    // "fixed" has no spread, so its interval meets the target after one round and the count run is
    // the size of that round. A cap below the usual 10 lowers it, as the case with 4 shows; a
    // round size of 12 is above it and stays.
    const struct {
        const char* args;
        int replications;
        const char* summary;
    } cases[] = {
        {"--replications 2 --half-width fixed=1", 10, "10 of each scenario in 1 round of 10,"},
        {"--replications 2 --half-width fixed=1 --min-replications 2", 2, "2 of each scenario in 1 round of 2,"},
        {"--replications 3 --half-width fixed=1 --min-replications 5", 5, "5 of each scenario in 1 round of 5,"},
        {"--replications 2 --half-width fixed=1 --max-replications 4", 4, "4 of each scenario in 1 round of 4,"},
        {"--replications 12 --half-width fixed=1", 12, "12 of each scenario in 1 round of 12,"},
        {"--replications 5 --half-width x=0.9 --min-replications 12", 0, " rounds (the first of 12, then of 5),"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("experiment m.lua --out r.json ") + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.args << ": " << r.out;
        const Json j = Json::parse(readFile(dir / "r.json"));
        const int n = j["replications"]["last"].get<int>();
        // A count of 0 marks the case whose end depends on random samples of x. There the total
        // must be 12 plus a multiple of 5, such as 17 or 22.
        if (c.replications)
            EXPECT_EQ(n, c.replications) << c.args;
        else
            EXPECT_EQ((n - 12) % 5, 0) << c.args << ": " << n;
    }
}

TEST_F(PrecisionCommandTest, BadTargetsSayWhy) {
    model("m.lua", knownVariance);
    // Expected texts range from full sentences to fragments, each long enough to tell which rule
    // refused the options. Measure names are case-sensitive, so X is unknown although x exists,
    // and that is found before a Slurm script is made.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--precision 0", "--precision needs a relative half-width above 0 such as 0.01, not '0'"},
        {"--precision lots", "--precision needs a relative half-width above 0"},
        {"--half-width x", "--half-width needs MEASURE=H with a half-width H above 0, not 'x'"},
        {"--half-width x=-1", "--half-width needs MEASURE=H"},
        {"--half-width X=1", "--half-width: the model has no measure 'X'; did you mean 'x'?"},
        {"--replications 1-10 --precision 0.1", "take --replications N, the size of a round, not a slice"},
        {"--replications 1 --precision 0.1", "rounds of 2 replications or more"},
        {"--replications 10 --precision 0.1 --max-replications 5",
         "--max-replications needs a count from the round's 10"},
        {"--max-replications 50", "--max-replications goes with --precision or --half-width"},
        {"--min-replications 20", "--min-replications goes with --precision or --half-width"},
        {"--precision 0.1 --min-replications 1", "--min-replications needs a count from 2 to the cap of 1000, not '1'"},
        {"--precision 0.1 --max-replications 20 --min-replications 30", "from 2 to the cap of 20, not '30'"},
        {"--half-width X=1 --slurm-dry-run --out r.json", "--half-width: the model has no measure 'X'"},
        {"--slurm-rounds r.json.slurm", "--slurm-rounds is what the driver job of --slurm with --precision"},
        {"--precision 0.1 --slurm-rounds d --slurm-dry-run --out r.json",
         "give it --precision or --half-width, and not --slurm"},
    };
    for (const auto& c : cases) {
        const Result r = kavrin(std::string("experiment m.lua ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        // Exactly one newline means one message: the first refusal ends the command without
        // further complaints.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

}  // namespace
