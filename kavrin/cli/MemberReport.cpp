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

std::string pad(const std::string& s, std::size_t width, bool left) {
    if (s.size() >= width) return s;
    const std::string fill(width - s.size(), ' ');
    return left ? s + fill : fill + s;
}

}  // namespace

std::string memberReport(const RunSummary& summary) {
    if (summary.members.empty()) return {};
    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    rows.push_back({"member", "breaks", "stops", "time down", "time up", "availability", "parts"});
    for (const MemberSummary& m : summary.members) {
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
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());

    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            line += pad(row[c], widths[c], c == 0);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kavrin::cli
