#include "kavrin/checks/RunChecks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Variant.h"
#include "kavrin/checks/Warnings.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::checks {
namespace {

std::string number(double v) {
    if (std::isnan(v)) return "not a number";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

struct BreakFacts {
    TreeNode* node = nullptr;
    std::string name;
    int members = 0;
    // Over every member's stored schedule, the entries of this break.
    int intervals = 0, shortIntervals = 0, noneTaken = 0;
    double planned = 0, taken = 0;  // down time as planned, as whole-number events take it
};

std::vector<BreakFacts> readBreaks(TreeNode* manager) {
    std::vector<BreakFacts> breaks;
    TreeNode* list = getvarnode(manager, "breakList");
    const int count = static_cast<int>(api::content(list));
    for (int i = 1; i <= count; ++i) {
        BreakFacts b;
        b.node = api::ownerobject(api::tonode(api::get(api::rank(list, i))));
        if (b.node) {
            b.name = getname(b.node);
            b.members = static_cast<int>(api::content(getvarnode(b.node, "members")));
        }
        breaks.push_back(std::move(b));
    }
    return breaks;
}

// The stored schedules: the "_table" bundle of every memberList entry.
// An interval cut short at the run length is no sign of the time unit.
void readSchedules(TreeNode* manager, double total, std::vector<BreakFacts>& breaks) {
    TreeNode* memberList = getvarnode(manager, "memberList");
    const int members = static_cast<int>(api::content(memberList));
    for (int m = 1; m <= members; ++m) {
        TreeNode* entry = api::rank(memberList, m);
        TreeNode* table = childNamed(entry, "_table");
        if (!table) table = getvarnode(entry, "_table");
        // Fields by number, found once a table (the last of a name).
        int rankField = -1, startField = -1, endField = -1;
        for (int f = 0; f < bundleFieldCount(table); ++f) {
            const std::string name = bundleFieldName(table, f);
            if (name == "breakRank") rankField = f;
            if (name == "starTime") startField = f;
            if (name == "endTime") endField = f;
        }
        if (rankField < 0 || startField < 0 || endField < 0) continue;
        // The three fields side by side in the rows, read there as
        // getbundlevalue's answers convert.
        const BundleNumbers ranks = bundleNumbers(table, rankField), starts = bundleNumbers(table, startField),
                            ends = bundleNumbers(table, endField);
        for (std::size_t e = 0; e < ranks.count; ++e) {
            const int rank = Variant::truncate(ranks[e]);
            if (rank < 1 || rank > static_cast<int>(breaks.size())) continue;
            const double start = starts[e];
            const double end = ends[e];
            if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) continue;
            BreakFacts& b = breaks[static_cast<std::size_t>(rank - 1)];
            ++b.intervals;
            if (end - start < 1 && end < total) ++b.shortIntervals;
            b.planned += end - start;
            const double taken = std::trunc(end) - std::trunc(start);
            b.taken += taken;
            if (std::trunc(end) == std::trunc(start)) ++b.noneTaken;
        }
    }
}

void checkPercent(const BreakFacts& b) {
    TreeNode* var = getvarnode(b.node, "upTimePercent");
    if (!var || b.members == 0) return;
    const double u = api::get(var);
    if (u >= 0 && u <= 1) return;
    std::string text = "break " + b.name + ": upTimePercent " + number(u) +
                       " is not a fraction of the run between 0 and 1 (0.95 for 95 %); ";
    text += u > 1 ? "above 1 it plans no interruption at all" : "below 0 it plans more down time than the run has";
    warn("upTimePercent " + b.name, text);
}

// A time drawn at random falls anywhere within its unit, so the whole
// numbers change each interval by less than one unit either way, by
// 1/sqrt(6) of a unit on the mean square, and their sum by that times the
// root of the count. A change far beyond that is the unit's, as is a share
// of intervals shorter than it.
void checkWholeTimes(const BreakFacts& b) {
    if (b.intervals == 0) return;
    const double n = b.intervals;
    const double change = b.taken - b.planned;
    const double noise = 4 * std::sqrt(n / 6);
    const bool lost = std::fabs(change) > 0.01 * b.planned && std::fabs(change) > noise;
    const bool fine = b.shortIntervals < 0.25 * n;
    if (fine && !lost) return;
    std::string text = "break " + b.name + ": ";
    if (!fine)
        text += std::to_string(b.shortIntervals) + " of " + std::to_string(b.intervals) +
                " down intervals are shorter than one time unit, " + std::to_string(b.noneTaken) +
                " of them last 0 at the whole-number times events fall on; ";
    text += "of " + number(b.planned) + " time units planned down, the events take " + number(b.taken) + " (" +
            (change < 0 ? number(-change) + " lost" : number(change) + " more") +
            "); give the model a smaller time unit (minutes rather than hours)";
    warn("whole times " + b.name, text);
}

}  // namespace

void checkRun(double runEnd) {
    TreeNode* manager = api::node("/BreakManager", api::model());
    if (api::objectexists(manager) == 0) return;
    const double total = api::get(getvarnode(manager, "totalTime"));
    std::vector<BreakFacts> breaks = readBreaks(manager);
    int members = 0;
    for (const BreakFacts& b : breaks) members += b.members;
    if (members == 0) return;

    if (!(total > 0)) {
        warn("no run length", "breaks have members but the run length is " + number(total) +
                                  " (setBreakManagerTotolTime sets it): nothing is planned, no member goes down");
        return;
    }
    if (runEnd > total)
        warn("run past the run length", "breaks are planned to time " + number(total) + " only (totalTime); the run to " +
                                             number(runEnd) + " has none after it");
    readSchedules(manager, total, breaks);
    for (const BreakFacts& b : breaks) {
        if (!b.node) continue;
        checkPercent(b);
        checkWholeTimes(b);
    }
}

}  // namespace kavrin::checks
