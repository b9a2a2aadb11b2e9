/*
 * Builds a text table of a run's members, a header and then one row for each, and leaves the
 * column layout to alignedTable.
 */
#include "kavrin/cli/MemberReport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kavrin/cli/TextFormat.h"

namespace kavrin::cli {

namespace {

std::string percent(double fraction) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", fraction * 100.0);
    return buf;
}

}  // namespace

std::string memberReport(const RunSummary& summary) {
    // Without members the result is an empty string, not a lone header.
    if (summary.members.empty()) return {};
    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    rows.push_back({"member", "breaks", "stops", "time down", "time up", "availability", "parts"});
    for (const MemberSummary& m : summary.members) {
        // Either branch below adds five cells to these two, matching the seven headings. Dashes
        // tell missing statistics from real zeros.
        Row row{m.name, std::to_string(m.schedule.size())};
        if (m.statistics) {
            const MemberStatistics& s = *m.statistics;
            row.insert(row.end(), {formatNumber(s.stops), formatNumber(s.timeDown), formatNumber(s.timeUp),
                                   percent(s.availability), formatNumber(s.parts)});
        } else {
            row.insert(row.end(), {"-", "-", "-", "-", "-"});
        }
        rows.push_back(std::move(row));
    }
    return alignedTable(rows, 1);
}

}  // namespace kavrin::cli
