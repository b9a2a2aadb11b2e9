// The workshop example as a user runs it: its member report says what its
// own trace of downs and resumes shows.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

struct Member {
    int breaks = 0;
    int stops = 0;
    double down = 0;
    double up = 0;
    double availability = 0;  // percent
};

// The rows of the member report: the lines after its header up to a blank.
std::map<std::string, Member> reportOf(const std::string& out) {
    std::map<std::string, Member> members;
    std::istringstream lines(out);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("member  breaks  stops", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.empty()) break;
        std::istringstream row(line);
        std::string name, availability;
        Member m;
        row >> name >> m.breaks >> m.stops >> m.down >> m.up >> availability;
        m.availability = std::stod(availability);  // "86.9%"
        members[name] = m;
    }
    return members;
}

// What the trace shows per member: the downs, and the time during which at
// least one stop was open (stops nest).
std::map<std::string, Member> traceOf(const std::string& csv) {
    std::map<std::string, Member> members;
    std::map<std::string, int> open;
    std::map<std::string, double> since;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
        if (cells.size() < 3) continue;
        const double time = std::stod(cells[0]);
        const std::string& name = cells[1];
        Member& m = members[name];
        if (cells[2] == "down") {
            ++m.stops;
            if (open[name]++ == 0) since[name] = time;
        } else if (cells[2] == "resume" && open[name] > 0) {
            if (--open[name] == 0) m.down += time - since[name];
        }
    }
    return members;
}

TEST_F(CommandLineTest, TheWorkshopReportSaysWhatItsTraceShows) {
    const Result r = kavrin("run '" + std::string(OSTRELLE_SOURCE_DIR) + "/examples/workshop.lua' --trace trace.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = reportOf(r.out);
    const auto trace = traceOf(readFile(dir / "trace.csv"));
    ASSERT_EQ(report.size(), 3u) << r.out;
    ASSERT_EQ(trace.size(), report.size());
    for (const auto& [name, shown] : report) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(trace.count(name));
        const Member& traced = trace.at(name);
        EXPECT_EQ(shown.stops, traced.stops);
        EXPECT_EQ(shown.breaks, traced.stops);  // no break of the example overlaps another
        EXPECT_DOUBLE_EQ(shown.down, traced.down);
        EXPECT_DOUBLE_EQ(shown.down + shown.up, 480);  // the shift
        EXPECT_NEAR(shown.availability, 100 * shown.up / 480, 0.05);
    }
}

}  // namespace
