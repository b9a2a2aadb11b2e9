/*
 * Reads the finished run out of the model tree into a RunSummary of plain values. summarizeRun
 * finds the break manager, then walks its breakList for names and its memberList for schedules and
 * statistics. The nodes are only read, but each summary keeps a pointer to its member's node, so
 * it is good only while the model stands.
 */
#include "kavrin/cli/RunSummary.h"

#include "host/Variant.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::cli {

namespace {

// A member's schedule bundle: the "_table" sub-node of its memberList entry.
TreeNode* scheduleTable(TreeNode* entry) {
    if (TreeNode* t = childNamed(entry, "_table")) return t;
    return getvarnode(entry, "_table");
}

std::vector<ScheduleEntry> readSchedule(TreeNode* table) {
    std::vector<ScheduleEntry> schedule;
    const int count = static_cast<int>(api::getbundlenrentries(table));
    for (int i = 0; i < count; ++i) {
        ScheduleEntry e;
        e.breakRank = api::getbundlevalue(table, i, Variant("breakRank")).toInt();
        e.start = api::getbundlevalue(table, i, Variant("starTime")).toNumber();
        e.end = api::getbundlevalue(table, i, Variant("endTime")).toNumber();
        schedule.push_back(e);
    }
    return schedule;
}

std::optional<MemberStatistics> readStatistics(TreeNode* member) {
    // stats_stops decides whether a member has statistics; any other variable that is missing
    // falls back to its default, 1 for availability and 0 for the rest.
    TreeNode* stops = getvarnode(member, "stats_stops");
    if (!stops) return std::nullopt;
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
    return s;
}

}  // namespace

// Ranks count from 1 and the vector from 0. With the names "Lunch" and "", rank 1 gives "Lunch",
// while rank 2, being empty, and rank 3, being out of range, give "break 2" and "break 3".
std::string RunSummary::breakName(int rank) const {
    if (rank >= 1 && rank <= static_cast<int>(breakNames.size()) && !breakNames[rank - 1].empty())
        return breakNames[rank - 1];
    return "break " + std::to_string(rank);
}

TreeNode* findBreakManager() {
    TreeNode* manager = api::node("/BreakManager", api::model());
    return api::objectexists(manager) != 0 ? manager : nullptr;
}

RunSummary summarizeRun() {
    RunSummary summary;
    summary.endTime = kavrin::time();
    TreeNode* manager = findBreakManager();
    // A model without a break manager still gets its end time, with hasManager left as it was.
    if (!manager) return summary;
    summary.hasManager = true;
    summary.totalTime = api::get(getvarnode(manager, "totalTime"));

    TreeNode* breakList = getvarnode(manager, "breakList");
    const int breaks = static_cast<int>(api::content(breakList));
    for (int i = 1; i <= breaks; ++i) {
        // The entry's value leads to a node belonging to the break, and the name wanted is that of
        // the object owning it. Names are added in list order, which is what breakName's ranks
        // index.
        TreeNode* partner = api::tonode(api::get(api::rank(breakList, i)));
        summary.breakNames.push_back(getName(api::ownerobject(partner)));
    }

    TreeNode* memberList = getvarnode(manager, "memberList");
    const int members = static_cast<int>(api::content(memberList));
    for (int i = 1; i <= members; ++i) {
        TreeNode* entry = api::rank(memberList, i);
        MemberSummary m;
        m.member = api::tonode(api::get(entry));
        // An entry whose member is gone keeps its place and its schedule, which is read from the
        // entry itself, but gets no statistics.
        m.name = m.member ? getName(m.member) : "(deleted)";
        m.schedule = readSchedule(scheduleTable(entry));
        if (m.member) m.statistics = readStatistics(m.member);
        summary.members.push_back(std::move(m));
    }
    return summary;
}

}  // namespace kavrin::cli
