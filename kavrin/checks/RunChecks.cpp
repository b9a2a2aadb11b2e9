/*
 * Compares what the break manager planned with what the breaks' settings ask for, after a run.
 * tallyRun reads the breaks and each member's plan once, warns at once where the settings or the
 * run length are out of range, and then gathers sums for each break; checkRun judges those sums at
 * once, while a caller that adds up several runs can keep them. A break is known by its rank, its
 * position in the break list plus 1, which is also the number stored with each interval. The
 * mean-time checks use the values resetValues holds for the triggers.
 */
#include "kavrin/checks/RunChecks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/Variant.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/checks/Warnings.h"
#include "kavrin/engine/Api.h"

namespace kavrin::checks {
namespace {

struct Interval {
    // The rank of the break the interval belongs to, 1-based; downWithin uses 0 to mean all
    // breaks.
    int rank = 0;
    double start = 0, end = 0;
};

// A member's stored schedule, every break's intervals in it, and the
// breaks that act on it (by rank, without repeats).
struct MemberPlan {
    TreeNode* member = nullptr;
    std::vector<Interval> intervals;
    std::vector<int> breakRanks;
};

std::vector<MemberPlan> readPlans(const BreakManagerView& view, const std::vector<BreakSettings>& breaks) {
    std::vector<MemberPlan> plans;
    for (int m = 1; m <= view.memberCount(); ++m) {
        MemberPlan plan;
        plan.member = view.member(m);
        const ScheduleColumns s = view.schedule(m);
        for (std::size_t e = 0; e < s.count(); ++e)
            if (std::isfinite(s.starts[e]) && std::isfinite(s.ends[e]) && s.ends[e] > s.starts[e])
                plan.intervals.push_back({Variant::truncate(s.ranks[e]), s.starts[e], s.ends[e]});
        // A member whose node is gone keeps its intervals but gets no breakRanks. wholeTimes still
        // counts it, while the percent and mean-time tallies, which ask actsOn, pass over it.
        if (plan.member)
            for (TreeNode* b : BreakManagerView::breaksOf(plan.member))
                for (std::size_t r = 0; r < breaks.size(); ++r)
                    if (b && breaks[r].node == b &&
                        std::find(plan.breakRanks.begin(), plan.breakRanks.end(), int(r) + 1) == plan.breakRanks.end())
                        plan.breakRanks.push_back(static_cast<int>(r) + 1);
        // Pushed for every member rank, with or without intervals, because a member that is never
        // down still belongs in the percent and mean-time sums.
        plans.push_back(std::move(plan));
    }
    return plans;
}

bool actsOn(const MemberPlan& p, int rank) {
    return std::find(p.breakRanks.begin(), p.breakRanks.end(), rank) != p.breakRanks.end();
}

double variable(TreeNode* object, const char* name) {
    TreeNode* var = getvarnode(object, name);
    return var ? api::get(var) : 0.0;
}

void checkPercentRange(const BreakSettings& b) {
    if (b.kind != BreakSettings::Kind::percent || b.members == 0) return;
    const double u = b.upTimePercent;
    // Both ends are valid: 0 asks for no up time and 1 for no down time. A value such as 95 goes
    // on to the warning.
    if (u >= 0 && u <= 1) return;
    std::string text = "break " + b.name + ": upTimePercent " + number(u) +
                       " is not a fraction of the run between 0 and 1 (0.95 for 95 %); ";
    text += u > 1 ? "above 1 it plans no interruption at all" : "below 0 it plans more down time than the run has";
    warn("upTimePercent " + b.name, text);
}

Tally wholeTimes(const BreakSettings& b, int rank, const std::vector<MemberPlan>& plans, double total) {
    // The first sum is the run itself; the others follow the order wholeTimes in Findings.cpp
    // reads.
    Tally t{"whole times " + b.name, Finding::wholeTimes, b.name, {1, 0, 0, 0, 0, 0}};
    for (const MemberPlan& p : plans)
        for (const Interval& i : p.intervals) {
            if (i.rank != rank) continue;
            t.sums[1] += 1;
            // An interval cut short at the run length is no sign of the time unit.
            if (i.end - i.start < 1 && i.end < total) t.sums[2] += 1;
            // Event times are cut to whole numbers. An interval from 3.2 to 3.6 starts and ends at
            // 3 and takes nothing, while one from 3.7 to 4.2 plans 0.5 and takes 4 - 3 = 1.
            if (std::trunc(i.end) == std::trunc(i.start)) t.sums[3] += 1;
            t.sums[4] += i.end - i.start;
            t.sums[5] += std::trunc(i.end) - std::trunc(i.start);
        }
    return t;
}

// Down time within 0..total, of one break (rank > 0) or of all.
double downWithin(const MemberPlan& p, int rank, double total) {
    double down = 0;
    // The outer max turns an interval wholly outside the run into 0 instead of a negative share.
    // With total 1000, 950 to 1020 counts 50, and 1050 to 1100 gives 1000 - 1050, so 0.
    for (const Interval& i : p.intervals)
        if (rank == 0 || i.rank == rank) down += std::max(0.0, std::min(i.end, total) - std::max(i.start, 0.0));
    return down;
}

void percentTally(const BreakSettings& b, int rank, const std::vector<MemberPlan>& plans, double total,
                  std::vector<Tally>& out) {
    const double u = b.upTimePercent, avg = variable(b.node, "avgDownTime"), stops = variable(b.node, "frequency");
    // An absent avgDownTime reads as 0 and ends here too, which keeps the later divisions by its
    // sum away from zero.
    if (b.kind != BreakSettings::Kind::percent || !(u >= 0 && u <= 1) || !(avg > 0)) return;
    Tally t{"percent " + b.name, Finding::percent, b.name, std::vector<double>(10, 0.0)};
    t.sums[0] = 1;
    for (const MemberPlan& p : plans) {
        // Members the break acts on are counted even when it planned no stop for them, since their
        // up share is part of the answer.
        if (!actsOn(p, rank)) continue;
        const double own = downWithin(p, rank, total), all = downWithin(p, 0, total);
        t.sums[1] += 1;
        t.sums[2] += u;
        t.sums[3] += total;
        // The next three sums split the gap between the down time asked and the real one: what
        // whole stops can't reach, what the drawn down times add, and what other breaks add. For
        // total 1000, upTimePercent 0.8, and 3 stops of 60, the first is 200 - 180 = 20.
        t.sums[4] += total * (1.0 - u) - stops * avg;
        t.sums[5] += own - stops * avg;
        t.sums[6] += all - own;
        t.sums[7] += stops;
        t.sums[8] += avg;
        t.sums[9] += own;
    }
    if (t.sums[1] > 0) out.push_back(std::move(t));
}

int countOf(const MemberPlan& p, int rank) {
    return static_cast<int>(
        std::count_if(p.intervals.begin(), p.intervals.end(), [rank](const Interval& i) { return i.rank == rank; }));
}

// From what the triggers gave in the reset: the interruption that ended
// the planning starts at the first failure plus every up time and every
// down time but the last, and lasts the last down time. horizon: where
// the run ended, at most the run length.
void meanTimeTallies(const BreakSettings& b, int rank, const std::vector<MemberPlan>& plans, double total,
                     double horizon, double warmup, std::vector<Tally>& out) {
    TreeNode* first = getvarnode(b.node, "firstFailureTime");
    TreeNode* upVar = getvarnode(b.node, "upTime");
    TreeNode* downVar = getvarnode(b.node, "downTime");
    // The triggers are looked up before the kind is tested, but used only after this line has
    // found all three.
    if (b.kind != BreakSettings::Kind::meanTime || !first || !upVar || !downVar) return;
    Tally dropped{"dropped " + b.name, Finding::dropped, b.name, {1, 0, 0, 0, 0, total}};
    bool upRandom = false, firstFixed = true;
    std::optional<double> firstValue, upSeen;
    for (const MemberPlan& p : plans) {
        const ResetValues* f = actsOn(p, rank) ? resetValues(first, p.member) : nullptr;
        // No values of the first failure for this member means there is nothing to rebuild its
        // plan from, so it isn't counted either.
        if (!f) continue;
        const ResetValues* up = resetValues(upVar, p.member);
        const ResetValues* down = resetValues(downVar, p.member);
        const double planned = countOf(p, rank);
        dropped.sums[1] += 1;
        dropped.sums[4] += total;
        // One member whose values differ among themselves, or from those of the member before, is
        // enough to show that the first failure isn't fixed. The up times are tested the same way
        // below.
        if (f->least != f->greatest || (firstValue && *firstValue != f->last)) firstFixed = false;
        firstValue = f->last;
        if (up) {
            if (up->least != up->greatest || (upSeen && *upSeen != up->last)) upRandom = true;
            upSeen = up->last;
        }
        // The draws must match the plan: one down time more than the intervals stored, and one up
        // time for each interval. Otherwise the last down time can't be taken as the interruption
        // left out, and the member adds only to the counts.
        if (!down || down->count != planned + 1 || (up ? up->count : 0) != planned) continue;
        // With a first failure at 100, up times 400 and 450 and down times 10, 20 and 60, two
        // intervals are planned and the third starts at 100 + 850 + 90 - 60 = 980.
        const double start = f->sum + down->sum - down->last + (up ? up->sum : 0);
        if (down->last > 0 && start < horizon && start + down->last >= total) {
            dropped.sums[2] += 1;
            // Only the part inside the run is lost: with a run length of 1000, the interruption
            // from 980 to 1040 costs 20.
            dropped.sums[3] += horizon - std::max(start, 0.0);
        }
    }
    if (dropped.sums[1] > 0) out.push_back(std::move(dropped));
    TreeNode* kind = classOf(b.node);
    TreeNode* byClass = kind ? getvarnode(kind, "firstFailureTime") : nullptr;
    // The first failure counts as the default when its text equals the class's. A warm-up that
    // reaches it cuts the common start off, so nothing is tallied then.
    if (byClass && gets(byClass) == gets(first) && firstFixed && upRandom && firstValue && !(warmup >= *firstValue))
        out.push_back({"first failure " + b.name, Finding::firstFailure, b.name, {1, *firstValue}});
}

double warmupTime() {
    // A missing node and a value that is negative or not finite all read as no warm-up.
    TreeNode* w = api::node("/Tools/Experimenter/WarmupTime", api::model());
    const double v = w ? api::get(w) : 0.0;
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

}  // namespace

std::vector<Tally> tallyRun(double runEnd) {
    std::vector<Tally> out;
    const BreakManagerView view;
    if (!view.exists()) return out;
    const double total = view.totalTime();
    const std::vector<BreakSettings> breaks = view.breaks();
    int members = 0;
    for (const BreakSettings& b : breaks) members += b.members;
    // A manager whose breaks have no members plans nothing by intent, so the run length isn't
    // questioned.
    if (members == 0) return out;

    // Written as a negation so that a NaN run length is told here too.
    if (!(total > 0)) {
        warn("no run length", "breaks have members but the run length is " + number(total) +
                                  " (setBreakManagerTotolTime sets it): nothing is planned, no member goes down");
        return out;
    }
    if (runEnd > total)
        warn("run past the run length", "breaks are planned to time " + number(total) +
                                            " only (totalTime); the run to " + number(runEnd) + " has none after it");
    const std::vector<MemberPlan> plans = readPlans(view, breaks);
    // A runEnd of 0 means the model did not run, so the plan is judged over its full length.
    const double horizon = runEnd > 0 ? std::min(runEnd, total) : total;
    const double warmup = warmupTime();
    for (std::size_t r = 0; r < breaks.size(); ++r) {
        const BreakSettings& b = breaks[r];
        // The rank comes from the position, so the breaks skipped on the next line don't shift the
        // ranks of those after them.
        const int rank = static_cast<int>(r) + 1;
        if (!b.node || b.members == 0) continue;
        checkPercentRange(b);
        out.push_back(wholeTimes(b, rank, plans, total));
        percentTally(b, rank, plans, total, out);
        meanTimeTallies(b, rank, plans, total, horizon, warmup, out);
    }
    return out;
}

void checkRun(double runEnd) {
    for (const Tally& t : tallyRun(runEnd))
        if (const auto text = judge(t)) warn(t.key, *text);
}

}  // namespace kavrin::checks
