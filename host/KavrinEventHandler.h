// KavrinEventHandler: the kit base of objects that take part in a run.
// Declared here, defined in libkavrincontent. Every handler returns a number
// the host ignores unless it says otherwise; the defaults do nothing and
// return 0.
#pragma once

#include "host/ObjectDataType.h"

class KAVRIN_KIT KavrinEventHandler : public ObjectDataType {
public:
    KavrinEventHandler();
    ~KavrinEventHandler() override;

    // --- virtual operations, in slot order after ObjectDataType's ---
    virtual double onReceive(TreeNode* item, int port);
    virtual double onSend(TreeNode* item, int port);
    // A createevent event of this object fell due.
    virtual double onTimerEvent(TreeNode* involved, int code, void* data);
    // createinstance made the object (after bindVariables).
    virtual double onCreate(double x, double y, double z, int isCopy);
    virtual double onDestroy(TreeNode* view);
    virtual double onDraw(TreeNode* view);
    virtual double onDrawPlanar(TreeNode* view);
    virtual double onPreDraw(TreeNode* view);
    virtual double onOutOpen(int port);
    virtual double onInOpen(int port);
    virtual double onClick(TreeNode* view, int code);
    virtual double onMessage(TreeNode* from, double p1, double p2, double p3);
    // The model is reset: the clock stands at 0 and no event is pending.
    virtual double onReset();
    virtual double onStartSimulation();
    virtual double onDrag(TreeNode* view);
    virtual double onRunWarm();
    virtual double onUndo(bool isUndo, TreeNode* record);
    virtual double stopObject(int state, int id, double priority);
    virtual double stopObjectAndSetState(int state, int stateProfile, int id, double priority);
    virtual double resumeObject(int id);
    virtual double resumeObject(int id, int stateProfile);
    virtual double getPickOffset(TreeNode* item, TreeNode* toObject, double* offset);
    virtual double getPlaceOffset(TreeNode* item, TreeNode* fromObject, double* offset);
    virtual double updateLocations();
    virtual double rotateAroundAxis(double angle, int axis);
    virtual double flipAroundAxis(int axis);
    virtual double copyVariables(TreeNode* other);
    virtual double onTransportInNotify(TreeNode* item, int port);
    virtual double onTransportOutNotify(TreeNode* item, int port);
    virtual double onTransportOutComplete(TreeNode* item, int port, TreeNode* transporter);
    virtual double onTransportInComplete(TreeNode* item, int port, TreeNode* transporter);
};

// Brings every object's state statistics up to the current time.
KAVRIN_KIT void updatestates();
