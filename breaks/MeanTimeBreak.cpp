#include "breaks/MeanTimeBreak.h"

#include "host/HostBinding.h"

MeanTimeBreak::MeanTimeBreak() = default;
MeanTimeBreak::~MeanTimeBreak() = default;

void MeanTimeBreak::bindVariables() {
    Break::bindVariables();
    host::bindobjectclassvariable(holder, firstFailureTime, "firstFailureTime", "MeanTimeBreak");
    host::bindobjectclassvariable(holder, upTime, "upTime", "MeanTimeBreak");
}

// Trigger order per member: firstFailureTime, downTime, then upTime and
// downTime once for every interval appended. The interval that would end at
// or after the run's end is dropped whole; the downTime evaluated for it is
// spent.
void MeanTimeBreak::generateBreakDownTimes(TreeNode* member) {
    const double total = runLength();
    if (!(total > 0)) return;
    breakDownTimes.clear();

    double start = evaluateTrigger(firstFailureTime, member);
    if (start > total) return;
    double end = start + evaluateTrigger(downTime, member);
    for (;;) {
        if (!(end > start)) return;  // a down time of 0 or less: keep what is planned
        if (!(end < total)) return;
        appendBreakDownTime(start, end);
        start = end + evaluateTrigger(upTime, member);
        if (!(start > end)) {  // no up time: this break plans nothing for the member
            breakDownTimes.clear();
            return;
        }
        end = start + evaluateTrigger(downTime, member);
    }
}
