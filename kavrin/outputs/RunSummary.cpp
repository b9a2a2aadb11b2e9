#include "kavrin/outputs/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "host/Variant.h"
#include "kavrin/engine/Api.h"
#include "kavrin/content/Content.h"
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
    s.timeStarved = number("stats_timestarved", 0);
    s.timeBlocked = number("stats_timeblocked", 0);
    return s;
}

// "return 20", "  return -2.5 ": the value a trigger of that code always gives.
FixedValue fixedValue(TreeNode* trigger) {
    if (!trigger) return std::nullopt;
    if (!isCode(trigger)) return api::get(trigger);
    std::string code = gets(trigger);
    const auto trim = [](std::string& t) {
        t.erase(0, t.find_first_not_of(" \t\r\n"));
        t.erase(t.find_last_not_of(" \t\r\n;") + 1);
    };
    trim(code);
    if (code.rfind("return", 0) != 0) return std::nullopt;
    code.erase(0, 6);
    trim(code);
    if (code.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(code.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

BreakSettings readBreak(TreeNode* brk) {
    BreakSettings b;
    b.node = brk;
    b.name = getname(brk);
    auto number = [brk](const char* name) {
        TreeNode* var = getvarnode(brk, name);
        return var ? api::get(var) : 0.0;
    };
    if (getvarnode(brk, "upTimePercent")) {
        b.kind = BreakSettings::Kind::percent;
        b.upTimePercent = number("upTimePercent");
    } else if (getvarnode(brk, "frequency")) {
        b.kind = BreakSettings::Kind::frequency;
    } else if (getvarnode(brk, "firstFailureTime")) {
        b.kind = BreakSettings::Kind::meanTime;
        b.firstFailureTime = fixedValue(getvarnode(brk, "firstFailureTime"));
        b.upTime = fixedValue(getvarnode(brk, "upTime"));
    }
    b.even = number("evenDistribution") != 0;
    b.downTime = fixedValue(getvarnode(brk, "downTime"));
    return b;
}

// The ranks of the breaks a member's "breaks" entries lead to.
std::vector<int> breakRanksOf(TreeNode* member, const std::vector<BreakSettings>& breaks) {
    std::vector<int> ranks;
    TreeNode* list = getvarnode(member, "breaks");
    const int count = static_cast<int>(api::content(list));
    for (int i = 1; i <= count; ++i) {
        TreeNode* owner = api::ownerobject(api::tonode(api::get(api::rank(list, i))));
        for (std::size_t r = 0; r < breaks.size(); ++r)
            if (owner && breaks[r].node == owner && std::find(ranks.begin(), ranks.end(), int(r) + 1) == ranks.end())
                ranks.push_back(static_cast<int>(r) + 1);
    }
    return ranks;
}

}  // namespace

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
    if (TreeNode* warmup = api::node("/Tools/Experimenter/WarmupTime", api::model())) {
        const double w = api::get(warmup);
        if (std::isfinite(w) && w > 0) summary.warmup = w;
    }
    TreeNode* manager = findBreakManager();
    if (!manager) return summary;
    summary.hasManager = true;
    summary.totalTime = api::get(getvarnode(manager, "totalTime"));

    TreeNode* breakList = getvarnode(manager, "breakList");
    const int breaks = static_cast<int>(api::content(breakList));
    for (int i = 1; i <= breaks; ++i) {
        TreeNode* partner = api::tonode(api::get(api::rank(breakList, i)));
        summary.breaks.push_back(readBreak(api::ownerobject(partner)));
        summary.breakNames.push_back(summary.breaks.back().name);
    }

    std::unordered_map<double, std::vector<LaneSpan>> lanes;
    for (const content::FlowSpan& f : content::machineFlowSpans()) lanes[f.memberId].push_back({f.start, f.end, f.blocked});
    TreeNode* memberList = getvarnode(manager, "memberList");
    const int members = static_cast<int>(api::content(memberList));
    for (int i = 1; i <= members; ++i) {
        TreeNode* entry = api::rank(memberList, i);
        MemberSummary m;
        m.member = api::tonode(api::get(entry));
        m.name = m.member ? getname(m.member) : "(deleted)";
        m.schedule = readSchedule(scheduleTable(entry));
        if (m.member) {
            m.statistics = readStatistics(m.member);
            m.breakRanks = breakRanksOf(m.member, summary.breaks);
            if (const auto at = lanes.find(nodeId(m.member)); at != lanes.end()) m.lane = std::move(at->second);
        }
        summary.members.push_back(std::move(m));
    }
    return summary;
}

}  // namespace kavrin::cli
