#include "breaks/FrequencyBreak.h"

#include <string>

#include "breaks/BreakManager.h"
#include "common/ExceptionDefault.h"
#include "host/HostBinding.h"

namespace {
// Margin that keeps a randomly placed interval strictly inside the run.
constexpr double edgeGap = 0.0000001;
constexpr double centreStream = 0;
}  // namespace

FrequencyBreak::FrequencyBreak() = default;
FrequencyBreak::~FrequencyBreak() = default;

void FrequencyBreak::bindVariables() {
    Break::bindVariables();
    host::bindobjectclassvariable(holder, frequency, "frequency", "FrequenceBreak");
    host::bindobjectclassvariable(holder, evenDistribution, "evenDistribution", "FrequenceBreak");
}

int FrequencyBreak::getBreakCount(TreeNode* member) { return evaluateTriggerInt(frequency, member); }

bool FrequencyBreak::isEvenDistribution() { return host::get(evenDistribution) != 0; }

// The count is taken first on every call, even when nothing is planned, so
// a PercentBreak shows its latest count after every reset.
void FrequencyBreak::generateBreakDownTimes(TreeNode* member) {
    const int count = getBreakCount(member);
    breakDownTimes.clear();
    // Room for the whole count at once: a count too large for memory fails
    // here, before a single record is made.
    if (count > 0) {
        try {
            breakDownTimes.reserve(static_cast<std::size_t>(count));
        } catch (int) {
            failWith("FrequencyBreak::generateBreakDownTimes", "has no memory for " + std::to_string(count) +
                                                                   " breaks of " + getNodeName(holder) + " for " +
                                                                   getNodeName(member));
        }
    }
    BreakManager* manager = getBreakManager();
    const double total = manager ? manager->getTotalTime() : 0.0;
    if (!(total > 0)) return;
    if (isEvenDistribution()) {
        planEvenly(member, count, total, *manager);
    } else {
        planAtRandom(member, count, total, *manager);
    }
}

// Centres at the middle of count equal slices of the run. Nothing is
// clipped: the first interval may start before 0 and a long downTime makes
// neighbours overlap until the overlap pass moves them.
void FrequencyBreak::planEvenly(TreeNode* member, int count, double total, BreakManager& manager) {
    // With a count below 1 the loop plans nothing and the slice goes unused.
    const double slice = total / static_cast<double>(count);
    for (int i = 1; i <= count; ++i) {
        const double centre = (i - 1) * slice + 0.5 * slice;
        const double length = evaluateTrigger(downTime, member);
        appendBreakDownTime(centre - 0.5 * length, centre + 0.5 * length);
    }
    manager.resolveOverlaps(breakDownTimes);
}

// One attempt per count: the centre is drawn before downTime is evaluated,
// and an attempt whose length does not fit the run plans nothing and is not
// repeated. Centres near either end are pulled in to keep the interval
// inside the run.
void FrequencyBreak::planAtRandom(TreeNode* member, int count, double total, BreakManager& manager) {
    for (int left = count; left > 0; --left) {
        double centre = host::uniform(0, total, centreStream);
        const double length = evaluateTrigger(downTime, member);
        if (length > total || !(length > 0)) continue;
        if (centre + 0.5 * length > total) {
            centre = total - 0.5 * length - edgeGap;
        } else if (centre - 0.5 * length < 0) {
            centre = 0.5 * length + edgeGap;
        }
        appendBreakDownTime(centre - 0.5 * length, centre + 0.5 * length);
    }
    manager.sortBreakDownTimes(breakDownTimes);
    manager.resolveOverlaps(breakDownTimes);
}
