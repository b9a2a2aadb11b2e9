// ObjectDataType: the kit base of model objects. An object's variables live
// in its holder's attribute subtree; bindVariables ties member fields to
// those variable nodes (host bindobjectclassvariable).
#pragma once

#include "host/SimpleDataType.h"

class KAVRIN_KIT ObjectDataType : public SimpleDataType {
public:
    ObjectDataType();
    ~ObjectDataType() override;

    virtual int getClassType();
    virtual double dragConnection(TreeNode* toObject, char key, unsigned int classType);
    // Called by the host whenever it binds the object, before any event.
    // Overrides bind their own fields and then call the base.
    virtual void bindVariables();
};
