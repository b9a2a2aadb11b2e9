#include "breaks/PercentBreak.h"

#include "host/HostBinding.h"

PercentBreak::PercentBreak() = default;
PercentBreak::~PercentBreak() = default;

void PercentBreak::bindVariables() {
    host::bindobjectclassvariable(holder, upTimePercent, "upTimePercent", "PercentBreak");
    host::bindobjectclassvariable(holder, avgDownTime, "avgDownTime", "PercentBreak");
    FrequencyBreak::bindVariables();
}

// The count is truncated, not rounded: with 0.9 up, 1 - 0.9 lies just below
// 0.1, so 1000 time units at 20 per interruption give 4. An upTimePercent
// above 1 (a percentage typed in) gives a negative count and no plan.
int PercentBreak::getBreakCount(TreeNode* /*member*/) {
    const double total = runLength();
    const double downShare = total * (1.0 - host::get(upTimePercent));
    const double average = host::get(avgDownTime);
    if (!(average > 0)) return 0;
    const int count = Variant::truncate(downShare / average);
    host::set(frequency, count);
    return count;
}
