// The examples as a user runs them: the trace they write agrees with the
// report they print. Their printed output itself is checked by the
// example.* tests against tests/examples.
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

// The -1 asks the iterator for the text between the gaps rather than the gaps themselves. "Saw  4
// 30" gives three cells, while the single space in "time down" leaves it whole.
std::vector<std::string> splitColumns(const std::string& line) {
    std::vector<std::string> cells;
    const std::regex gap("  +");
    for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end; ++it) cells.push_back(*it);
    return cells;
}

// total adds up the time in all the reported states, and the test below uses it as the time at
// which the run ended.
struct Figures {
    int stops = 0;
    double down = 0, total = 0;
};

// The member report: the aligned table whose header starts "member  breaks".
// Member names hold single spaces at most; columns are two or more apart.
std::map<std::string, Figures> reportedFigures(const std::string& out) {
    std::map<std::string, Figures> figures;
    std::istringstream in(out);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        if (std::regex_search(line, std::regex("^member +breaks "))) {
            header = splitColumns(line);
            continue;
        }
        if (header.empty()) continue;
        if (line.empty()) break;
        const std::vector<std::string> cells = splitColumns(line);
        if (cells.size() != header.size()) continue;
        if (cells[2] == "-") continue;  // a station other than a Machine: no stops, no time
        Figures f;
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (header[c] == "stops") f.stops = std::stoi(cells[c]);
            if (header[c] == "time down") f.down = std::stod(cells[c]);
            if (header[c] == "time down" || header[c] == "time up" || header[c] == "starved" || header[c] == "blocked")
                f.total += std::stod(cells[c]);
        }
        figures[cells[0]] = f;
    }
    return figures;
}

class ExampleTest : public CommandLineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExampleTest, TraceDownsAndDownTimeEqualTheReport) {
    // The quotes keep a path with spaces in one piece for the shell.
    const std::string example = std::string(OSTRELLE_SOURCE_DIR) + "/examples/" + GetParam() + ".lua";
    const Result r = kavrin("run '" + example + "' --trace trace.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, Figures> reported = reportedFigures(r.out);
    ASSERT_FALSE(reported.empty()) << r.out;

    std::map<std::string, Figures> traced;
    // Holds the start of each member's open stop; an entry left after the last line is a stop the
    // run ended in.
    std::map<std::string, double> downSince;
    std::istringstream trace(readFile(dir / "trace.csv"));
    std::string line;
    std::getline(trace, line);
    EXPECT_EQ(line, "time,member,event,break,entry");
    while (std::getline(trace, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) f.push_back(cell);
        ASSERT_GE(f.size(), 3u) << line;
        const double t = std::stod(f[0]);
        if (f[2] == "down") {
            ++traced[f[1]].stops;
            downSince[f[1]] = t;
        } else {
            // An event other than down is taken as the end of the open stop: down at 22 and resume
            // at 27 add 5.
            traced[f[1]].down += t - downSince[f[1]];
            downSince.erase(f[1]);
        }
    }
    for (const auto& [member, figures] : reported) {
        double down = traced[member].down;
        // A member down since 95 in a run of 100 has no resume in the trace, so the missing 5 is
        // added here. This relies on the reported times being counted from time 0.
        if (downSince.count(member)) down += figures.total - downSince[member];  // still down at the end
        EXPECT_EQ(traced[member].stops, figures.stops) << member;
        EXPECT_DOUBLE_EQ(down, figures.down) << member;
    }
}

// Each name is a file in the examples folder without its .lua. An example listed here has to run
// and print a member report, or the test stops before comparing.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest,
                         ::testing::Values("first_model", "workshop", "serial_line", "large_plant", "reopen",
                                           "branching_line"));

}  // namespace
