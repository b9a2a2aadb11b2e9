// BreakManager: the one object per model that turns break definitions into
// interruptions of their members during a run.
//
// Lives in the model at "/BreakManager" (created on first need by
// getBreakManager). Registered breaks are coupled into breakList in
// registration order; an entry's 1-based place is that break's rank. At
// every reset with a positive totalTime it rebuilds one schedule per member
// under memberList and walks them with timer events 1001 (interval starts)
// and 1002 (interval ends).
//
// The nodes it refers to belong to the host tree, never to the manager.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "breaks/BreakDownTimeList.h"
#include "breaks/MemberBreakInfoList.h"
#include "breaks/RecordPool.h"
#include "common/ObjectCast.h"
#include "host/HostBinding.h"
#include "host/KavrinEventHandler.h"

class Break;

class BreakManager : public KavrinEventHandler {
public:
    static constexpr int breakStartCode = 1001;
    static constexpr int breakEndCode = 1002;

    BreakManager();
    ~BreakManager() override;

    // d as a manager, or null when it is none (ObjectCast.h).
    static BreakManager* of(SimpleDataType* d) { return checkedCast<BreakManager, BreakManager>(d); }

    void bindVariables() override;
    double onTimerEvent(TreeNode* involved, int code, void* data) override;
    double onReset() override;

    // Moves the break's node inside the manager and couples breakList with
    // the break's breakManager list: the break's rank is the new count.
    void addBreak(Break* aBreak);
    double getTotalTime();
    void setTotalTime(double value);
    // The break of the rank-th entry (1-based) of breakList; null when the
    // entry leads to no break.
    Break* getBreak(int rank);
    // getBreak for the timer events: the same answer, remembered by rank.
    // A remembered break stands while the entry's partner is the same live
    // node, its owner still holds that break and no break has been
    // destroyed since.
    Break* breakOfRank(int rank);

    // Member schedule assembly, run by onReset.
    void assembleMemberSchedules();
    // Moves every record of the break's breakDownTimes, in order, to the end
    // of list; the break's list is left empty. Nothing is copied or deleted.
    static void collectBreakDownTimes(Break& aBreak, BreakDownTimeList& list);
    // By startTime, ascending; records of equal start keep their order.
    void sortBreakDownTimes(BreakDownTimeList& list);
    // On a list sorted by start: every interval that begins before its
    // predecessor's (possibly moved) end is moved to begin 1e-7 after it,
    // keeping its length but ending no later than totalTime.
    void resolveOverlaps(BreakDownTimeList& list);
    // By rank - 1, whether the break absorbs (its optional "absorb" is not
    // 0); empty when none does.
    std::vector<char> absorbingBreaks();
    // resolveOverlaps, except that an interval of an absorbing break that
    // begins inside the interval before it, of another break, keeps only
    // what sticks out (from 1e-7 after that end) and is removed when
    // nothing does. What is dropped goes to absorbed, one record each.
    void resolveOverlapsAbsorbing(BreakDownTimeList& list, const std::vector<char>& absorbing,
                                  BreakDownTimeList& absorbed);

    // The first start and end events of every member with a schedule.
    void scheduleFirstBreaks();
    // One timer event of a member's walk (code 1001 or 1002).
    void walkMember(TreeNode* involved, int code);

    MemberBreakInfoList memberBreakInfos;  // view of memberList
    RecordPool records;                    // the break records of the assembly
    TreeNode* totalTime = nullptr;
    TreeNode* breakList = nullptr;
    TreeNode* memberList = nullptr;

private:
    struct KnownBreak {
        double partnerId = 0;  // get of the breakList entry; 0 for none
        TreeNode* owner = nullptr;
        Break* brk = nullptr;
        std::uint64_t destroyedBefore = 0;  // Break::destroyedCount() then
    };
    // By rank; only the first few ranks are remembered.
    static constexpr unsigned kKnownRanks = 16;
    std::array<KnownBreak, kKnownRanks> knownBreaks_{};
};

// True while n holds d: what a handler checks again after running model
// code (a node deleted meanwhile holds nothing).
inline bool stillHolds(TreeNode* n, SimpleDataType* d) { return host::nodedata(n) == d; }

// Finds the model's manager at "/BreakManager", creating it from the
// library class "/Ostrelle/BreakManager" (named "BreakManager", rank 3 in
// the model, label hidden) when no object stands there. A node at that path
// that holds anything but a manager is no manager. Null, after one "Error: "
// console line, when there is no manager to give.
BreakManager* getBreakManager();
