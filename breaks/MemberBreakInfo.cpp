/*
 * Keeps one member's schedule as rows of a bundle in the tree; bind supplies the table that
 * initForMember then lays out, and reads that come back null end in nullRead.
 */
#include "breaks/MemberBreakInfo.h"

#include <string>

#include "common/ExceptionDefault.h"
#include "common/NoValue.h"
#include "host/HostBinding.h"

namespace {
constexpr double bundleKind = 6;
constexpr double numberFieldType = 1;
}  // namespace

MemberBreakInfo::MemberBreakInfo() = default;
MemberBreakInfo::~MemberBreakInfo() = default;

const char* MemberBreakInfo::getTypeName() { return "Ostrelle::MemberBreakInfo"; }

void MemberBreakInfo::bind() {
    bindNumber("_index", index_);
    bindSubNodeByName("_table", table, static_cast<int>(bundleKind));
}

void MemberBreakInfo::initForMember(TreeNode* member) {
    host::nodepoint(holder, member);
    host::clearbundle(table, 0);
    // Reads address fields by position, so this order must match breakRankField 0, startTimeField
    // 1 and endTimeField 2.
    host::addbundlefield(table, "breakRank", numberFieldType, 0);
    host::addbundlefield(table, "starTime", numberFieldType, 0);
    host::addbundlefield(table, "endTime", numberFieldType, 0);
}

int MemberBreakInfo::nullRead(int entry, const char* accessor) {
    const int n = getEntryCount();
    // With 3 entries, entry 3 throws, while a null at entry 2 means a missing field and reads as
    // 0.
    if (n <= 0 || entry >= n) outOfBound(accessor);
    return 0;
}

void MemberBreakInfo::outOfBound(const char* accessor) {
    throw ExceptionDefault(std::string("Error: ") + accessor + " is trying to access out of bound bundle data");
}
