#include "kavrin/checks/RunChecks.h"

#include <cmath>
#include <string>
#include <vector>

#include "host/Variant.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/checks/Warnings.h"
#include "kavrin/files/NumberText.h"

namespace kavrin::checks {
namespace {

std::string number(double v) { return std::isnan(v) ? "not a number" : files::readableNumber(v); }

struct BreakFacts {
    BreakSettings settings;
    // Over every member's stored schedule, the entries of this break.
    int intervals = 0, shortIntervals = 0, noneTaken = 0;
    double planned = 0, taken = 0;  // down time as planned, as whole-number events take it
};

// Reads every member's stored schedule. An interval cut short at the run
// length is no sign of the time unit.
void readSchedules(const BreakManagerView& view, double total, std::vector<BreakFacts>& breaks) {
    const int members = view.memberCount();
    for (int m = 1; m <= members; ++m) {
        const ScheduleColumns schedule = view.schedule(m);
        for (std::size_t e = 0; e < schedule.count(); ++e) {
            const int rank = Variant::truncate(schedule.ranks[e]);
            if (rank < 1 || rank > static_cast<int>(breaks.size())) continue;
            const double start = schedule.starts[e];
            const double end = schedule.ends[e];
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

void checkPercent(const BreakSettings& b) {
    if (b.kind != BreakSettings::Kind::percent || b.members == 0) return;
    const double u = b.upTimePercent;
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
    const std::string& name = b.settings.name;
    const double n = b.intervals;
    const double change = b.taken - b.planned;
    const double noise = 4 * std::sqrt(n / 6);
    const bool lost = std::fabs(change) > 0.01 * b.planned && std::fabs(change) > noise;
    const bool fine = b.shortIntervals < 0.25 * n;
    if (fine && !lost) return;
    std::string text = "break " + name + ": ";
    if (!fine)
        text += std::to_string(b.shortIntervals) + " of " + std::to_string(b.intervals) +
                " down intervals are shorter than one time unit, " + std::to_string(b.noneTaken) +
                " of them last 0 at the whole-number times events fall on; ";
    text += "of " + number(b.planned) + " time units planned down, the events take " + number(b.taken) + " (" +
            (change < 0 ? number(-change) + " lost" : number(change) + " more") +
            "); give the model a smaller time unit (minutes rather than hours)";
    warn("whole times " + name, text);
}

}  // namespace

void checkRun(double runEnd) {
    const BreakManagerView view;
    if (!view.exists()) return;
    const double total = view.totalTime();
    std::vector<BreakFacts> breaks;
    int members = 0;
    for (BreakSettings& settings : view.breaks()) {
        members += settings.members;
        breaks.push_back(BreakFacts{std::move(settings)});
    }
    if (members == 0) return;

    if (!(total > 0)) {
        warn("no run length", "breaks have members but the run length is " + number(total) +
                                  " (setBreakManagerTotolTime sets it): nothing is planned, no member goes down");
        return;
    }
    if (runEnd > total)
        warn("run past the run length", "breaks are planned to time " + number(total) + " only (totalTime); the run to " +
                                             number(runEnd) + " has none after it");
    readSchedules(view, total, breaks);
    for (const BreakFacts& b : breaks) {
        if (!b.settings.node) continue;
        checkPercent(b.settings);
        checkWholeTimes(b);
    }
}

}  // namespace kavrin::checks
