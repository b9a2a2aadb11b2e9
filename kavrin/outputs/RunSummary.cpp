/*
 * Gathers what a finished run left in the model tree into one RunSummary, from which the CSV
 * writers draw without reading the tree again. summarizeRun leads: it reads the clock, the warm-up
 * and the breaks first, because the helpers for the members clip against those times and index by
 * break rank. Records of crew waits, working time and flow are grouped by member node id, so that
 * a member finds its own by one lookup. At the end orderByLine puts the members into line order
 * and adds stations the break manager does not list.
 */
#include "kavrin/outputs/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "host/Variant.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/script/TimeUnit.h"

namespace kavrin::cli {

namespace {

// Joins the parallel columns row by row. The times stay as stored, so code that needs the events'
// whole-number times truncates them itself.
std::vector<ScheduleEntry> readSchedule(const checks::ScheduleColumns& columns) {
    std::vector<ScheduleEntry> schedule;
    schedule.reserve(columns.count());
    for (std::size_t i = 0; i < columns.count(); ++i)
        schedule.push_back({Variant::truncate(columns.ranks[i]), columns.starts[i], columns.ends[i]});
    return schedule;
}

// Down time of the planned breaks' entries within the warm-up's end and
// the clock.
double plannedDown(const RunSummary& summary, const std::vector<ScheduleEntry>& schedule) {
    // With a warm-up of 100 and the clock at 500, an entry from 90.7 to 120.9 becomes 90 to 120,
    // is cut to 100 to 120 and adds 20.
    double down = 0;
    for (const ScheduleEntry& e : schedule) {
        const int rank = e.breakRank;
        // The range tests must come before the lookup: a rank of 0 or one past the list would
        // index outside breaks.
        if (rank < 1 || rank > static_cast<int>(summary.breaks.size()) || !summary.breaks[rank - 1].planned) continue;
        const double start = std::max(summary.warmup, std::trunc(e.start));
        const double end = std::min(summary.endTime, std::trunc(e.end));
        // An entry wholly before the warm-up or after the clock gives an end below its start; the
        // floor at 0 keeps it from reducing the sum.
        down += std::max(0.0, end - start);
    }
    return down;
}

// The records name a break by node id, the result is indexed by rank - 1. A break without a node
// keeps 0, and a wait that matches no break is left out.
std::vector<double> crewWaitByRank(const RunSummary& summary, const std::vector<content::CrewWaitRecord>& waits) {
    std::vector<double> byRank(summary.breaks.size(), 0.0);
    for (const content::CrewWaitRecord& w : waits)
        for (std::size_t r = 0; r < summary.breaks.size(); ++r)
            if (summary.breaks[r].node && nodeId(summary.breaks[r].node) == w.breakId) byRank[r] += w.time;
    return byRank;
}

// The stats_stops variable decides whether a member keeps statistics at all; without it the result
// is empty, which differs from statistics that are all zero.
std::optional<MemberStatistics> readStatistics(TreeNode* member) {
    TreeNode* stops = getvarnode(member, "stats_stops");
    if (!stops) return std::nullopt;
    // A variable that is absent takes its fallback: 0, but 1 for availability, the same default as
    // in MemberStatistics.
    auto number = [member](const char* name, double fallback) {
        TreeNode* var = getvarnode(member, name);
        return var ? api::get(var) : fallback;
    };
    MemberStatistics s;
    s.stops = api::get(stops);
    s.timeDown = number("stats_timedown", 0);
    s.timeUp = number("stats_timeup", 0);
    s.availability = number("stats_availability", 1);
    s.parts = number("stats_parts", 0);
    s.timeStarved = number("stats_timestarved", 0);
    s.timeBlocked = number("stats_timeblocked", 0);
    return s;
}

// The ranks of the breaks a member's "breaks" entries lead to.
std::vector<int> breakRanksOf(TreeNode* member, const std::vector<BreakSettings>& breaks) {
    // Entries that lead to breaks 3, 1 and 3 give the ranks 3, 1. A null owner, or one that is not
    // in the list, adds nothing.
    std::vector<int> ranks;
    for (TreeNode* owner : checks::BreakManagerView::breaksOf(member)) {
        for (std::size_t r = 0; r < breaks.size(); ++r)
            if (owner && breaks[r].node == owner && std::find(ranks.begin(), ranks.end(), int(r) + 1) == ranks.end())
                ranks.push_back(static_cast<int>(r) + 1);
    }
    return ranks;
}

// The stations in line order, each member of the breaks where it stands,
// then the members that are no station.
void orderByLine(RunSummary& summary, std::unordered_map<double, std::vector<LaneSpan>>& lanes) {
    std::vector<MemberSummary> ordered;
    // Marks the members already moved out, so that the closing loop does not append their emptied
    // remains.
    std::vector<bool> taken(summary.members.size(), false);
    for (const content::StationRecord& station : content::stationsInLineOrder()) {
        MemberSummary m;
        bool found = false;
        for (std::size_t i = 0; i < summary.members.size() && !found; ++i)
            if (!taken[i] && summary.members[i].member == station.node) {
                m = std::move(summary.members[i]);
                taken[i] = found = true;
            }
        // A station the break manager does not list gets a fresh summary without a schedule. If it
        // is a Machine, its lane is still in the map, since summarizeRun took out only those of
        // the manager's members.
        if (!found) {
            m.name = getname(station.node);
            m.member = station.node;
            m.breakMember = false;
            if (std::string_view(station.kind) == "Machine") {
                m.statistics = readStatistics(station.node);
                if (const auto at = lanes.find(nodeId(station.node)); at != lanes.end()) m.lane = std::move(at->second);
            }
        }
        m.kind = station.kind;
        // A Machine's count stays in its statistics and parts remains 0; the other kinds have no
        // such record and carry their count here.
        if (m.kind != "Machine") {
            TreeNode* v = getvarnode(station.node, m.kind == "Buffer" ? "stats_entered" : "stats_parts");
            m.parts = v ? api::get(v) : 0;
        }
        ordered.push_back(std::move(m));
    }
    // What is left keeps the manager's order and an empty kind; deleted members end up here too.
    for (std::size_t i = 0; i < summary.members.size(); ++i)
        if (!taken[i]) ordered.push_back(std::move(summary.members[i]));
    summary.members = std::move(ordered);
}

}  // namespace

std::string RunSummary::breakName(int rank) const {
    // A break with an empty name is treated like an unknown rank, so the text is never blank.
    if (rank >= 1 && rank <= static_cast<int>(breakNames.size()) && !breakNames[rank - 1].empty())
        return breakNames[rank - 1];
    return "break " + std::to_string(rank);
}

std::optional<RunSummary::Window> RunSummary::window() const {
    // An end time of 0 counts as no run and leaves the full length. With T 1000, a warm-up of 200
    // and the clock at 1500, the window is 200 to 1000; without the warm-up it would be the whole
    // plan, so none is returned.
    const double T = totalTime, from = warmup, to = endTime > 0 ? std::min(endTime, T) : T;
    if (T > 0 && (from > 0 || to < T) && to > from) return Window{from, to};
    return std::nullopt;
}

bool RunSummary::reaches(const ScheduleEntry& e, Window w) {
    // For a window from 100 to 500, an entry ending at 100.9 is out, as its end counts as 100,
    // while one starting at 499.9 is in.
    return std::trunc(e.end) > w.from && std::trunc(e.start) < w.to;
}

RunSummary summarizeRun() {
    RunSummary summary;
    summary.endTime = kavrin::time();
    if (TreeNode* warmup = api::node("/Tools/Experimenter/WarmupTime", api::model())) {
        const double w = api::get(warmup);
        // A NaN, infinite or negative warm-up leaves the default of 0.
        if (std::isfinite(w) && w > 0) summary.warmup = w;
    }
    summary.timeUnit = script::modelTimeUnit();
    const checks::BreakManagerView view;
    // The clock, warm-up and time unit are already set here; stations are not listed either on
    // this path.
    if (!view.exists()) return summary;
    summary.hasManager = true;
    summary.totalTime = view.totalTime();
    summary.breaks = view.breaks();
    for (const BreakSettings& b : summary.breaks) {
        summary.breakNames.push_back(b.name);
        summary.anyPlanned = summary.anyPlanned || b.planned;
        summary.anyWorkingTime = summary.anyWorkingTime || b.workingTimeOnly;
    }

    summary.crews = content::crewStates();
    // Filled only when the model has crews; the working-time map below likewise depends on
    // anyWorkingTime, set in the loop above.
    std::unordered_map<double, std::vector<content::CrewWaitRecord>> waits;
    if (!summary.crews.empty())
        for (const content::CrewWaitRecord& w : content::crewWaits()) waits[w.memberId].push_back(w);
    std::unordered_map<double, std::vector<content::WorkingTimeRecord>> worked;
    if (summary.anyWorkingTime)
        for (const content::WorkingTimeRecord& w : content::workingTimeStops()) worked[w.memberId].push_back(w);
    std::unordered_map<double, std::vector<LaneSpan>> lanes;
    for (const content::FlowSpan& f : content::machineFlowSpans())
        lanes[f.memberId].push_back({f.start, f.end, f.blocked});
    const int members = view.memberCount();
    // The manager numbers its members from 1.
    for (int i = 1; i <= members; ++i) {
        MemberSummary m;
        m.member = view.member(i);
        // A member whose node is gone still has its schedule listed, but everything read through
        // the node is skipped.
        m.name = m.member ? getname(m.member) : "(deleted)";
        m.schedule = readSchedule(view.schedule(i));
        m.absorbed = readSchedule(view.absorbed(i));
        if (summary.anyPlanned) m.plannedDown = plannedDown(summary, m.schedule);
        if (m.member) {
            m.statistics = readStatistics(m.member);
            m.breakRanks = breakRanksOf(m.member, summary.breaks);
            if (const auto at = lanes.find(nodeId(m.member)); at != lanes.end()) m.lane = std::move(at->second);
            // A member without waits gets an empty list from the map and so a row of zeros,
            // whereas crewWait stays empty in a model without crews.
            if (!summary.crews.empty()) m.crewWait = crewWaitByRank(summary, waits[nodeId(m.member)]);
            if (summary.anyWorkingTime) {
                // Sized by break even if nothing happened, so that rank - 1 is a valid index for a
                // member whose node exists.
                m.happenedStops.assign(summary.breaks.size(), 0.0);
                m.happenedDown.assign(summary.breaks.size(), 0.0);
                for (const content::WorkingTimeRecord& w : worked[nodeId(m.member)])
                    for (std::size_t r = 0; r < summary.breaks.size(); ++r)
                        if (summary.breaks[r].node && nodeId(summary.breaks[r].node) == w.breakId) {
                            m.happenedStops[r] += w.stops;
                            m.happenedDown[r] += w.down;
                        }
            }
        }
        summary.members.push_back(std::move(m));
    }
    // The stations once the model ran or planned.
    if (summary.endTime > 0 || !summary.members.empty()) orderByLine(summary, lanes);
    return summary;
}

}  // namespace kavrin::cli
