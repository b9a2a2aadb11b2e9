#include "kavrin/outputs/MemberReport.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "kavrin/files/NumberText.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/outputs/TextFormat.h"
#include "kavrin/script/TimeUnit.h"

namespace kavrin::cli {

namespace {

// The share of planned production time (all time less the planned stops)
// not spent down.
std::string plannedAvailability(const MemberStatistics& s, double plannedDown) {
    const double all = s.timeUp + s.timeDown + s.timeStarved + s.timeBlocked;
    const double production = all - plannedDown;
    if (!(production > 0)) return "-";
    return files::shareText(std::clamp((production - (s.timeDown - plannedDown)) / production, 0.0, 1.0));
}

// Each Sink's parts over the span its statistics count (from the warm-up
// to the clock), per time unit and, where the model says its unit, per
// hour.
std::string throughputLines(const RunSummary& summary) {
    const double span = summary.endTime - summary.warmup;
    std::string out;
    for (const MemberSummary& m : summary.members) {
        if (m.kind != "Sink" || !(span > 0)) continue;
        const std::string unit = summary.timeUnit.empty() ? "time unit" : summary.timeUnit;
        out += files::terminalText(m.name) + ": " + formatNumber(m.parts) + " parts from " +
               formatNumber(summary.warmup) + " to " + formatNumber(summary.endTime) + ", " +
               files::readableNumber(m.parts / span, 4) + " a " + unit;
        if (const auto perHour = script::unitsPerHour(summary.timeUnit); perHour && *perHour != 1)
            out += ", " + files::readableNumber(m.parts / span * *perHour, 4) + " an hour";
        out += "\n";
    }
    return out;
}

// The member's schedule entries that reach into the reports' window, as
// the merge report's "in window" counts them: all of them without one.
std::size_t breaksInWindow(const RunSummary& summary, const MemberSummary& m) {
    const std::optional<RunSummary::Window> w = summary.window();
    if (!w) return m.schedule.size();
    return static_cast<std::size_t>(std::count_if(m.schedule.begin(), m.schedule.end(),
                                                  [&](const ScheduleEntry& e) { return RunSummary::reaches(e, *w); }));
}

}  // namespace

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
    if (summary.anyPlanned) rows.back().insert(rows.back().end() - 1, "in planned time");
    const bool crews = !summary.crews.empty();
    if (crews) rows.back().insert(rows.back().begin() + 4, "crew wait");
    for (const MemberSummary& m : summary.members) {
        const bool station = !m.kind.empty() && m.kind != "Machine";
        Row row{files::terminalText(m.name), station ? "-" : std::to_string(breaksInWindow(summary, m))};
        if (station) {
            row.insert(row.end(), (line ? 6 : 4) + (summary.anyPlanned ? 1 : 0) + (crews ? 1 : 0), "-");
            row.push_back(formatNumber(m.parts));
        } else if (m.statistics) {
            const MemberStatistics& s = *m.statistics;
            row.insert(row.end(), {formatNumber(s.stops), formatNumber(s.timeDown)});
            if (crews) row.push_back(formatNumber(std::accumulate(m.crewWait.begin(), m.crewWait.end(), 0.0)));
            row.push_back(formatNumber(s.timeUp));
            if (line) row.insert(row.end(), {formatNumber(s.timeStarved), formatNumber(s.timeBlocked)});
            row.push_back(files::shareText(s.availability));
            if (summary.anyPlanned) row.push_back(plannedAvailability(s, m.plannedDown));
            row.push_back(formatNumber(s.parts));
        } else {
            row.insert(row.end(), (line ? 7 : 5) + (summary.anyPlanned ? 1 : 0) + (crews ? 1 : 0), "-");
        }
        rows.push_back(std::move(row));
    }
    return alignedTable(rows, 1) + throughputLines(summary);
}

}  // namespace kavrin::cli
