// SimpleDataType: the kit base of every data object a node can carry.
//
// Declared here, defined in libkavrin. The virtual operations keep the
// host's slot order; a module overrides the ones it needs and inherits the
// rest. Instances live in host memory: operator new takes them from the
// host allocator (a failed allocation throws the integer failure 0 and
// nothing is constructed), the virtual destructor returns them.
//
// Ownership: once attached to a node (nodeaddsimpledata and friends) the
// object belongs to that node, and the host deletes it with the node's data.
#pragma once

#include <cstddef>

#include "host/Export.h"
#include "host/TreeNode.h"

class KAVRIN_KIT SimpleDataType {
public:
    // What a bind pass does with each bound member.
    enum BindMode : int {
        bindAttach = 0,    // resolve sub-node references only
        bindLoad = 1,      // node to field (numbers truncated for integers)
        bindSave = 2,      // field to node
        bindDisplay = 4,   // append "name: value" to the display text
        bindGetValue = 5,  // field named getCurValueName() to getCurValue()
        bindSetValue = 6,  // getCurValue() into the field so named
    };

    SimpleDataType();
    SimpleDataType(const SimpleDataType&) = delete;
    SimpleDataType& operator=(const SimpleDataType&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // --- virtual operations, in slot order ---
    virtual int isClassType(int type);
    virtual int getClassTypeCode();
    virtual ~SimpleDataType();
    // The module-qualified type name, or null for "none".
    virtual const char* getTypeName();
    // Declares the bound members; called by the host on every bind pass.
    virtual void bind();
    // Display text owned by the object (or its class); valid until the next
    // display. The kit default lists the bound members.
    virtual char* toString(int verbose);
    virtual TreeNode* getObjectTree();
    virtual TreeNode* getLabelNode(int label, bool assert);
    virtual TreeNode* getLabelNode(const char* label, bool assert);
    virtual TreeNode* getNodeForPath(const char* path);
    virtual void bindEvents();
    virtual TreeNode* getEventInfoObject(const char* eventTitle);
    virtual const char* getEventInfo(const char* eventTitle, int info);
    virtual const char* getEventInfo(int eventIndex, int info);
    virtual void bindStatistics();
    virtual int getStatisticCount();
    virtual TreeNode* getStatisticNode(int index);

    // --- bind machinery, valid inside bind() ---
    int getBindMode() const;
    bool isDisplayVerbose() const;
    void appendToDisplayStr(const char* text);
    double getCurValue() const;
    const char* getCurValueName() const;
    // The member's node under holder, created when missing.
    TreeNode* bindByName(const char* name, int kind, int assert, TreeNode* start);
    // An integer member saved as a number; loading truncates toward zero.
    void bindNumber(const char* name, int& field);
    void bindNumber(const char* name, double& field);
    // A member that is itself a sub-node of holder with the given data kind
    // (6: bundle), created when missing.
    void bindSubNodeByName(const char* name, TreeNode*& field, int kind);

    // The node that carries this object; set by the host when it attaches it.
    TreeNode* holder = nullptr;
};
