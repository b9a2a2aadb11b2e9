/*
 * Forwards list operations to the host tree under node_ and caches nothing, so every answer
 * reflects the tree as it stands.
 */
#include "breaks/MemberBreakInfoList.h"

#include "breaks/MemberBreakInfo.h"
#include "host/HostBinding.h"

namespace {
constexpr double couplingKind = 3;
}

int MemberBreakInfoList::count() const { return static_cast<int>(host::content(node_)); }

TreeNode* MemberBreakInfoList::childAt(int i) const { return host::rank(node_, i); }

MemberBreakInfo* MemberBreakInfoList::at(int i) const { return MemberBreakInfo::of(host::nodedata(childAt(i))); }

void MemberBreakInfoList::clear() const { host::clearcontents(node_); }

TreeNode* MemberBreakInfoList::append(MemberBreakInfo* info) const {
    TreeNode* child = host::nodeinsertinto(node_);
    // Nothing is attached yet, so the caller still owns info and must delete it, as
    // assembleMemberSchedules does.
    if (!child) return nullptr;
    host::nodeadddata(child, couplingKind);
    host::nodeaddcouplingdata(child, info, 1);
    return child;
}
