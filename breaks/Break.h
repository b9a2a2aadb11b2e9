// Break: the abstract object class of the three break kinds.
//
// A break names the members it interrupts (members, coupled entry by entry
// with each member's "breaks" variable), the trigger that gives the length
// of one interruption (downTime), and the triggers the manager runs when an
// interval starts and ends on a member (objectDown, objectResume). On
// creation it registers with the model's manager; its node then lives
// inside the manager's node.
//
// The nodes it refers to belong to the host tree. breakDownTimes owns its
// records; it is empty except between a generateBreakDownTimes call and the
// assembly taking the records.
#pragma once

#include <cstdint>

#include "breaks/BreakDownTimeList.h"
#include "common/TriggerCall.h"
#include "host/KavrinEventHandler.h"

class Break : public KavrinEventHandler {
public:
    // d as a break of one of the three kinds, or null (BreakKinds.cpp).
    static Break* of(SimpleDataType* d);

    Break();
    ~Break() override;  // deletes the records still held
    // Breaks destroyed so far in this process: a break the manager
    // remembers stands only while none has gone.
    static std::uint64_t destroyedCount() { return destroyed_; }

    void bindVariables() override;
    double onCreate(double x, double y, double z, int isCopy) override;

    // Plans the member's interruptions over the run [0, totalTime] into
    // breakDownTimes (emptied first), each record with the break's current
    // getListRank. Every call evaluates the triggers afresh.
    virtual void generateBreakDownTimes(TreeNode* member) = 0;

    // Couples members with the member's "breaks" variable (created when
    // missing) and names the two new entries after the member and the break.
    // No check for duplicates or kind. Returns the last setname's result.
    double addMember(TreeNode* member);
    int getMemberCount();
    // The member object of the 1-based entry of members.
    TreeNode* getMember(int index);
    // The 1-based place of this break's entry in the manager's breakList.
    int getListRank();

    // "NULL", or the node's name when the host accepts it as a valid link.
    static const char* getNodeName(TreeNode* node);

    BreakDownTimeList breakDownTimes;
    // Where records are made while the manager has the break plan (its
    // RecordPool); null otherwise, and records come from the general
    // allocator.
    RecordPool* recordPool = nullptr;
    TreeNode* downTime = nullptr;
    TreeNode* members = nullptr;
    TreeNode* objectDown = nullptr;
    TreeNode* objectResume = nullptr;
    TreeNode* breakManager = nullptr;

protected:
    // Runs a trigger with the member first and nine empty values; the result
    // read as a number. Inline: planning calls it twice an interval.
    static double evaluateTrigger(TreeNode* trigger, TreeNode* member) {
        return callTrigger(trigger, Variant(member)).toNumber();
    }
    // The same, read as an integer (truncated toward zero).
    static int evaluateTriggerInt(TreeNode* trigger, TreeNode* member) {
        return callTrigger(trigger, Variant(member)).toInt();
    }
    // The run length of the model's manager; 0 without a manager.
    static double runLength();
    void appendBreakDownTime(double startTime, double endTime);

private:
    static inline std::uint64_t destroyed_ = 0;
};
