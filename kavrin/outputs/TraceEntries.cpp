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
    std::unordered_map<int, std::size_t> lastDown;    // by break rank: the entry it last went down for
    std::unordered_map<int, std::size_t> nextOfRank;  // by break rank: where its next late stop is looked for
};

// The rank of the break of a node id, or 0.
int rankOf(const RunSummary& summary, double breakId) {
    for (std::size_t r = 0; r < summary.breaks.size(); ++r)
        if (summary.breaks[r].node && nodeId(summary.breaks[r].node) == breakId) return static_cast<int>(r) + 1;
    return 0;
}

// The first entry from `from` on whose time (start or end) is t, or size().
std::size_t find(const std::vector<ScheduleEntry>& schedule, std::size_t from, double t, bool start) {
    for (std::size_t j = from; j < schedule.size(); ++j)
        if (eventTime(start ? schedule[j].start : schedule[j].end) == t) return j;
    return schedule.size();
}

}  // namespace

std::vector<TraceEntry> matchTrace(const content::MachineTraceList& trace, const RunSummary& summary) {
    std::unordered_map<double, Cursor> cursors;
    for (const MemberSummary& m : summary.members)
        if (m.member) cursors.emplace(nodeId(m.member), Cursor{&m, 0, 0, {}, {}});

    std::vector<TraceEntry> matched(trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const content::StateChange& c = trace[i];
        const auto it = cursors.find(c.memberId);
        if (it == cursors.end()) continue;
        Cursor& cursor = it->second;
        const std::vector<ScheduleEntry>& schedule = cursor.member->schedule;
        std::size_t& from = c.down ? cursor.down : cursor.resume;
        if (c.breakId != 0) {
            // A change the Machine made at another time than planned (a
            // stop that waited for working time or a crew): by its break.
            const int rank = rankOf(summary, c.breakId);
            if (rank == 0) continue;
            if (!c.down) {
                if (const auto at = cursor.lastDown.find(rank); at != cursor.lastDown.end())
                    matched[i] = TraceEntry{rank, static_cast<int>(at->second)};
                continue;
            }
            std::size_t& next = cursor.nextOfRank[rank];
            while (next < schedule.size() && schedule[next].breakRank != rank) ++next;
            if (next == schedule.size()) continue;
            matched[i] = TraceEntry{rank, static_cast<int>(next)};
            cursor.lastDown[rank] = next++;
            continue;
        }
        const std::size_t j = find(schedule, from, c.time, c.down);
        if (j == schedule.size()) continue;
        matched[i] = TraceEntry{schedule[j].breakRank, static_cast<int>(j)};
        if (c.down) cursor.lastDown[schedule[j].breakRank] = j;
        from = j + 1;
    }
    return matched;
}

}  // namespace kavrin::cli
