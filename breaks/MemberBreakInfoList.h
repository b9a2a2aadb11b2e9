// A typed view of the manager's memberList node as a list of
// MemberBreakInfo: entry i is the info attached to the i-th child. The
// view holds only the node reference; the children and their infos belong
// to the tree.
#pragma once

#include "host/TreeNode.h"

class MemberBreakInfo;

class MemberBreakInfoList {
public:
    MemberBreakInfoList() = default;

    void setNode(TreeNode* n) { node_ = n; }
    TreeNode* node() const { return node_; }

    int count() const;
    // The child at the 1-based position i (null outside the list).
    TreeNode* childAt(int i) const;
    // The info of the 1-based position i, taken without a type check.
    MemberBreakInfo* at(int i) const;
    // Removes every child together with its info.
    void clear() const;
    // Makes a new last child holding coupling data and attaches info to it
    // (the host binds it there). Ownership of info passes to the tree.
    // Returns the new child; null (info not taken) without a list node.
    TreeNode* append(MemberBreakInfo* info) const;

private:
    TreeNode* node_ = nullptr;
};
