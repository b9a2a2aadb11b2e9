/*
 * Turns the /BreakManager node of the current model into plain values. The constructor looks the
 * node up once and keeps the pointer; the run length, the breaks, the members and their schedules
 * are read from the tree again at each call. Ranks are 1-based, as the tree's lists are, while the
 * vectors returned start at 0. A break's settings come from its object through readBreak, and a
 * member's intervals from a table whose columns columnsOf finds by field name.
 */
#include "kavrin/checks/BreakManagerView.h"

#include <cmath>
#include <cstdlib>

#include "host/Variant.h"
#include "kavrin/engine/Api.h"

namespace kavrin::checks {

namespace {

// "return 20", "  return -2.5 ": the value a trigger of that code always gives.
FixedValue fixedValue(TreeNode* trigger) {
    // A missing trigger has no fixed value, while a trigger that holds no code is its own value.
    // Only code goes on to the text check below.
    if (!trigger) return std::nullopt;
    if (!isCode(trigger)) return api::get(trigger);
    std::string code = gets(trigger);
    const auto trim = [](std::string& t) {
        // On a blank text find_first_not_of gives npos, so the first erase empties it; the second
        // then gets npos + 1 = 0 and has nothing to remove.
        t.erase(0, t.find_first_not_of(" \t\r\n"));
        // The semicolon is stripped only at the end, so "return 20;" gives 20.
        t.erase(t.find_last_not_of(" \t\r\n;") + 1);
    };
    trim(code);
    if (code.rfind("return", 0) != 0) return std::nullopt;
    code.erase(0, 6);
    trim(code);
    if (code.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(code.c_str(), &end);
    // strtod stops at the first character it can't use, so "return 20 + x" leaves end before the
    // plus sign and counts as not fixed. The same test turns away a text without any number.
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The kind of the class the object was made from, when it is one of the
// module's break classes.
BreakSettings::Kind kindOf(TreeNode* brk) {
    using Kind = BreakSettings::Kind;
    // Classes are compared as nodes, not by name: the object's class must be the very node found
    // under one of the library paths below.
    TreeNode* cls = classOf(brk);
    if (!cls) return Kind::other;
    static constexpr struct {
        const char* path;
        Kind kind;
    } classes[] = {{"/Ostrelle/FrequencyBreak", Kind::frequency},
                   {"/Ostrelle/PercentBreak", Kind::percent},
                   {"/Ostrelle/MeanTimeBreak", Kind::meanTime}};
    for (const auto& c : classes)
        if (api::node(c.path, api::library()) == cls) return c.kind;
    return Kind::other;
}

BreakSettings readBreak(TreeNode* brk) {
    using Kind = BreakSettings::Kind;
    // The defaults of BreakSettings stand for whatever a kind doesn't have: a frequency break
    // keeps upTimePercent 0 and no firstFailureTime, even if its object carries variables of those
    // names.
    BreakSettings b;
    b.node = brk;
    // A null object still gives an entry, so that breaks() keeps one element per list entry and
    // index + 1 stays the break's rank.
    if (!brk) return b;
    b.name = getname(brk);
    b.kind = kindOf(brk);
    b.members = static_cast<int>(api::content(getvarnode(brk, "members")));
    auto number = [brk](const char* name) {
        TreeNode* var = getvarnode(brk, name);
        // A variable the object lacks reads as 0, which makes each flag built on this false.
        return var ? api::get(var) : 0.0;
    };
    if (b.kind == Kind::percent) b.upTimePercent = number("upTimePercent");
    if (b.kind == Kind::meanTime) {
        b.firstFailureTime = fixedValue(getvarnode(brk, "firstFailureTime"));
        b.upTime = fixedValue(getvarnode(brk, "upTime"));
    }
    if (b.kind == Kind::frequency || b.kind == Kind::percent) b.even = number("evenDistribution") != 0;
    b.downTime = fixedValue(getvarnode(brk, "downTime"));
    b.absorb = number("absorb") != 0;
    b.planned = number("planned") != 0;
    b.crew = getvarnode(brk, "crew") != nullptr;
    b.workingTimeOnly = b.kind == Kind::meanTime && number("workingTimeOnly") != 0;
    return b;
}

// A member's schedule bundle: the "_table" sub-node of its memberList
// entry, or a variable of that name.
TreeNode* scheduleTable(TreeNode* entry) {
    if (TreeNode* t = childNamed(entry, "_table")) return t;
    return getvarnode(entry, "_table");
}

}  // namespace

BreakManagerView::BreakManagerView() {
    // manager_ stays null unless the node passes objectexists, and that null is what exists(),
    // totalTime(), breaks() and memberCount() test.
    TreeNode* manager = api::node("/BreakManager", api::model());
    if (api::objectexists(manager) != 0) manager_ = manager;
}

double BreakManagerView::totalTime() const { return manager_ ? api::get(getvarnode(manager_, "totalTime")) : 0; }

std::vector<BreakSettings> BreakManagerView::breaks() const {
    std::vector<BreakSettings> breaks;
    if (!manager_) return breaks;
    TreeNode* list = getvarnode(manager_, "breakList");
    const int count = static_cast<int>(api::content(list));
    for (int i = 1; i <= count; ++i)
        breaks.push_back(readBreak(api::ownerobject(api::tonode(api::get(api::rank(list, i))))));
    return breaks;
}

int BreakManagerView::memberCount() const {
    return manager_ ? static_cast<int>(api::content(getvarnode(manager_, "memberList"))) : 0;
}

TreeNode* BreakManagerView::member(int rank) const {
    // Needs a manager, as schedule() and absorbed() do: manager_ isn't tested here. A loop from 1
    // to memberCount() keeps to this, since the count is 0 without one.
    return api::tonode(api::get(api::rank(getvarnode(manager_, "memberList"), rank)));
}

ScheduleColumns BreakManagerView::schedule(int rank) const {
    return columnsOf(scheduleTable(api::rank(getvarnode(manager_, "memberList"), rank)));
}

ScheduleColumns BreakManagerView::absorbed(int rank) const {
    return columnsOf(childNamed(api::rank(getvarnode(manager_, "memberList"), rank), "_absorbed"));
}

ScheduleColumns BreakManagerView::columnsOf(TreeNode* table) {
    // Fields by number, the last of a name.
    int rankField = -1, startField = -1, endField = -1;
    for (int f = 0; f < bundleFieldCount(table); ++f) {
        const std::string name = bundleFieldName(table, f);
        if (name == "breakRank") rankField = f;
        if (name == "starTime") startField = f;
        if (name == "endTime") endField = f;
    }
    // The three columns are used together, entry by entry, so a table that lacks one of them gives
    // no columns rather than a part of them.
    if (rankField < 0 || startField < 0 || endField < 0) return {};
    return {bundleNumbers(table, rankField), bundleNumbers(table, startField), bundleNumbers(table, endField)};
}

std::vector<TreeNode*> BreakManagerView::breaksOf(TreeNode* member) {
    std::vector<TreeNode*> owners;
    TreeNode* list = getvarnode(member, "breaks");
    const int count = static_cast<int>(api::content(list));
    for (int i = 1; i <= count; ++i) owners.push_back(api::ownerobject(api::tonode(api::get(api::rank(list, i)))));
    return owners;
}

}  // namespace kavrin::checks
