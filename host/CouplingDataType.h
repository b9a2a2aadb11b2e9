// CouplingDataType: the data of a node that refers to another node, its
// partner. createcoupling makes two entries whose partners are each other;
// nodepoint makes one entry point one way. A module derives from it to hang
// its own state on such an entry (bound like any SimpleDataType).
#pragma once

#include "host/SimpleDataType.h"

class KAVRIN_KIT CouplingDataType : public SimpleDataType {
public:
    CouplingDataType();
    ~CouplingDataType() override;

    // The partner, or null when it is unset or no longer alive.
    TreeNode* partner() const;
    void setPartner(TreeNode* n);
    // The partner's node id as stored (0 when unset); it may name a node
    // that no longer lives.
    double partnerId() const { return partnerId_; }

private:
    // The partner's node id, never a raw address: a deleted partner reads
    // as null instead of dangling.
    double partnerId_ = 0;
};
