#include "kavrin/outputs/MemberReport.h"

#include <algorithm>
#include <vector>

#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

std::string memberReport(const RunSummary& summary) {
    if (summary.members.empty()) return {};
    // Members in a line also show the time they were starved and blocked.
    bool line = false;
    for (const MemberSummary& m : summary.members)
        if (m.statistics && (m.statistics->timeStarved > 0 || m.statistics->timeBlocked > 0)) line = true;

    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    rows.push_back({"member", "breaks", "stops", "time down", "time up", "availability", "parts"});
    if (line) rows.back().insert(rows.back().begin() + 5, {"starved", "blocked"});
    for (const MemberSummary& m : summary.members) {
        Row row{m.name, std::to_string(m.schedule.size())};
        if (m.statistics) {
            const MemberStatistics& s = *m.statistics;
            row.insert(row.end(), {formatNumber(s.stops), formatNumber(s.timeDown), formatNumber(s.timeUp)});
            if (line) row.insert(row.end(), {formatNumber(s.timeStarved), formatNumber(s.timeBlocked)});
            row.insert(row.end(), {files::shareText(s.availability), formatNumber(s.parts)});
        } else {
            row.insert(row.end(), line ? 7 : 5, "-");
        }
        rows.push_back(std::move(row));
    }
    return alignedTable(rows, 1);
}

}  // namespace kavrin::cli
