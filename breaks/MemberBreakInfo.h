// MemberBreakInfo: one member's break schedule for the current run.
//
// Attached as coupling data to a child of the manager's memberList; that
// child (the holder) points one way at the member object. The schedule is
// the bundle sub-node "_table" with the fields "breakRank", "starTime",
// "endTime", one entry per interval in schedule order; "_index" is the
// cursor. A member with absorbing breaks may also have "_absorbed", what
// they lost inside others (addAbsorbed). The sub-nodes belong to the tree
// and are saved with the model.
//
// Owned by the host once attached (nodeaddcouplingdata); deleted with the
// holder's data when the manager empties memberList at the next reset.
#pragma once

#include "common/NoValue.h"
#include "common/ObjectCast.h"
#include "host/CouplingDataType.h"
#include "host/HostBinding.h"

class MemberBreakInfo : public CouplingDataType {
public:
    // Cursor 0, no table: the table appears when the host binds the info
    // after attaching it to a node.
    MemberBreakInfo();
    ~MemberBreakInfo() override;

    // d as a schedule, or null (ObjectCast.h).
    static MemberBreakInfo* of(SimpleDataType* d) { return checkedCast<MemberBreakInfo, MemberBreakInfo>(d); }

    const char* getTypeName() override;  // "Ostrelle::MemberBreakInfo"
    // "_index" as an integer number, "_table" as a bundle sub-node.
    void bind() override;

    // Points the holder at member and starts an empty table with the three
    // fields. Requires the info to be attached and bound.
    void initForMember(TreeNode* member);
    // Inline: the assembly writes every planned interval through it.
    void addBreakEntry(int breakRank, double startTime, double endTime) {
        host::addbundleentry(table, Variant(breakRank), Variant(startTime), Variant(endTime), noValue, noValue, noValue,
                             noValue, noValue, noValue, noValue);
    }
    // Notes the part of an interval an absorbing break lost inside another
    // in the bundle sub-node "_absorbed" (same fields), made on first use.
    void addAbsorbed(int breakRank, double startTime, double endTime);
    int getEntryCount() { return static_cast<int>(host::getbundlenrentries(table)); }

    int getIndex() const { return index_; }
    void setIndex(int value) { index_ = value; }
    TreeNode* getMemberNode() { return host::tonode(host::get(holder)); }

    // Whole-number reads of one entry (0-based). An entry number at or past
    // the entry count, or any read of an empty table, throws
    // ExceptionDefault "Error: MemberBreakInfo::<name> is trying to access
    // out of bound bundle data"; nothing is printed here.
    int getBreakRank(const int& entry) { return readField(entry, breakRankField, "MemberBreakInfo::getBreakRank"); }
    int getBreakStartTime(const int& entry) {
        return readField(entry, startTimeField, "MemberBreakInfo::getBreakStartTime");
    }
    int getBreakEndTime(const int& entry) { return readField(entry, endTimeField, "MemberBreakInfo::getBreakEndTime"); }
    // For the timer events: the whole-number start (or end) of the entry
    // after the one in hand, into time; false, reading nothing more, when
    // there is none. What getEntryCount and the accessor give, in one read
    // where the entry is there.
    bool nextTime(int entry, bool start, double& time) {
        const Variant v = host::getbundlevalue(table, entry, Variant(start ? startTimeField : endTimeField));
        if (v.isNull()) [[unlikely]] {
            if (entry >= getEntryCount()) return false;
            time = 0;
            return true;
        }
        time = v.toInt();
        return true;
    }

    TreeNode* table = nullptr;
    const int breakRankField = 0;
    const int startTimeField = 1;
    const int endTimeField = 2;

private:
    int index_ = 0;  // the cursor, bound as "_index"
    // Inline, with the failure out of line: every timer event reads two
    // entries through it. A read in range gives a number, so only a null
    // answer needs the entry count to tell an entry out of bound from a
    // field that the table lacks (which reads 0).
    [[gnu::always_inline]] int readField(const int& entry, int field, const char* accessor) {
        const Variant v = host::getbundlevalue(table, entry, Variant(field));
        if (v.isNull()) [[unlikely]]
            return nullRead(entry, accessor);
        return v.toInt();
    }
    int nullRead(int entry, const char* accessor);
    [[noreturn]] static void outOfBound(const char* accessor);
};
