#include "kavrin/outputs/TraceEntries.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kavrin/engine/Engine.h"

namespace kavrin::cli {

namespace {

// The model time at which the event for a stored time falls.
double eventTime(double stored) { return std::max(0.0, std::trunc(stored)); }

struct Cursor {
    const MemberSummary* member = nullptr;
    std::size_t down = 0, resume = 0;
};

// The first entry from `from` on whose time (start or end) is t, or size().
std::size_t find(const std::vector<ScheduleEntry>& schedule, std::size_t from, double t, bool start) {
    for (std::size_t j = from; j < schedule.size(); ++j)
        if (eventTime(start ? schedule[j].start : schedule[j].end) == t) return j;
    return schedule.size();
}

}  // namespace

std::vector<TraceEntry> matchTrace(const std::vector<content::StateChange>& trace, const RunSummary& summary) {
    std::unordered_map<double, Cursor> cursors;
    for (const MemberSummary& m : summary.members)
        if (m.member) cursors.emplace(nodeId(m.member), Cursor{&m});

    std::vector<TraceEntry> matched(trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const content::StateChange& c = trace[i];
        const auto it = cursors.find(c.memberId);
        if (it == cursors.end()) continue;
        Cursor& cursor = it->second;
        const std::vector<ScheduleEntry>& schedule = cursor.member->schedule;
        std::size_t& from = c.down ? cursor.down : cursor.resume;
        const std::size_t j = find(schedule, from, c.time, c.down);
        if (j == schedule.size()) continue;
        matched[i] = TraceEntry{schedule[j].breakRank, static_cast<int>(j)};
        from = j + 1;
    }
    return matched;
}

}  // namespace kavrin::cli
