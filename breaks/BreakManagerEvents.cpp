// The running side of the manager: rebuilding the schedules at reset and
// walking them with timer events. onTimerEvent is the module's main loop:
// it allocates nothing; its type check is a compare (ObjectCast.h).
//
// Trigger code is model code and may delete anything, this manager
// included. What it deletes stays readable until the host's call returns,
// so after every trigger the handlers look again, through the host, at
// what they hold and stop where it is gone.
#include "breaks/Break.h"
#include "breaks/BreakManager.h"
#include "breaks/MemberBreakInfo.h"
#include "breaks/ScheduleTime.h"
#include "common/ExceptionDefault.h"
#include "common/TriggerCall.h"
#include "host/HostBinding.h"

double BreakManager::onReset() {
    KavrinEventHandler::onReset();
    memberBreakInfos.clear();
    if (getTotalTime() <= 0) return 0;
    // Schedules hold whole-number times of 32 bits: a longer run could not
    // be walked to its end.
    if (!isScheduleTime(getTotalTime()))
        failWith("BreakManager::onReset",
                 "totalTime " + formatTime(getTotalTime()) +
                     " is beyond the schedules' range of whole-number times (up to 2147483647)");
    try {
        assembleMemberSchedules();
        scheduleFirstBreaks();
    } catch (const ExceptionDefault& e) {
        reportAndFail(e);
    }
    return 0;
}

// The clock stands at 0 at reset, so entry times serve as delays.
void BreakManager::scheduleFirstBreaks() {
    const int count = memberBreakInfos.count();
    for (int i = 1; i <= count; ++i) {
        TreeNode* child = memberBreakInfos.childAt(i);
        MemberBreakInfo* info = MemberBreakInfo::of(host::nodedata(child));
        if (!info || info->getEntryCount() <= 0) continue;
        const double start = info->getBreakStartTime(0);
        const double end = info->getBreakEndTime(0);
        host::createevent(holder, start, breakStartCode, nullptr, child);
        host::createevent(holder, end, breakEndCode, nullptr, child);
    }
}

// Each member has a chain of start events and a chain of end events that
// share the cursor: only the end chain moves it. The host runs events of
// equal time in creation order, so an end event moves the cursor before the
// next entry's start event, due at the same whole time, reads it.
//
// The accessors' out-of-bound failure (trigger code took the table away
// under a pending event) is the module's own type, which the host cannot
// read: it is reported like the reset's, so the line says what went wrong.
// Every other failure reaches the host as raised.
double BreakManager::onTimerEvent(TreeNode* involved, int code, void* data) {
    if (code != breakStartCode && code != breakEndCode) {
        KavrinEventHandler::onTimerEvent(involved, code, data);
        return 0;
    }
    try {
        walkMember(involved, code);
    } catch (const ExceptionDefault& e) {
        reportAndFail(e);
    }
    return 0;
}

void BreakManager::walkMember(TreeNode* involved, int code) {
    MemberBreakInfo* info = MemberBreakInfo::of(host::nodedata(involved));
    if (!info) return;
    const int index = info->getIndex();
    const int rank = info->getBreakRank(index);
    Break* aBreak = breakOfRank(rank);
    const bool starts = code == breakStartCode;
    if (aBreak) {
        callTrigger(starts ? aBreak->objectDown : aBreak->objectResume, Variant(info->getMemberNode()), Variant(index));
        if (!stillHolds(holder, this) || !stillHolds(involved, info)) return;
    }
    const int next = index + 1;
    double due;
    if (!info->nextTime(next, starts, due)) return;
    if (!starts) info->setIndex(next);
    host::createevent(holder, due - *host::loc_clock, code, nullptr, involved);
}
