// Objects, classes and object variables.
#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "host/KavrinEventHandler.h"
#include "host/ObjectDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/LateVariables.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

namespace {

// Keeps the engine's table of classes and makes objects from them: a class is a tree node with a
// ClassInfo entry, an object is a node holding what that entry's factory made. createinstance
// copies the class's variables into a new node, then makeBoundObject runs the factory, attaches
// the object, records its class by node id and binds its variables, and onCreate comes last.
// restoreinstance binds a node that already has its variables, without copying or onCreate.
// Handlers may delete nodes, so creation finds its node again by id after running them.
std::unordered_map<const TreeNode*, ClassInfo>& classes() { return engine().classes; }

// The class each object was made from, by node id: ids are never reused,
// and the entry goes with its node.
std::unordered_map<std::uint64_t, std::uint64_t>& instanceClasses() { return engine().instanceClasses; }

bool isObjectLike(const TreeNode* n) { return n->kind == kindObject || n->has(flagClass) || n->attributes; }

// Copies a class variable: names, numbers, texts and code (with native
// code), bundles, and list nodes with their children. Couplings belong to
// the class's own links and are not copied; data objects are not copied.
void copyVariable(const TreeNode* from, TreeNode* toParent) {
    // This holds at every depth, so a list of three entries whose second is a coupling is copied
    // as a list of two.
    if (from->kind == kindCoupling) return;
    TreeNode* to = newChild(toParent, from->name);
    to->setFlag(flagCode, from->has(flagCode));
    to->setFlag(flagHideLabel, from->has(flagHideLabel));
    switch (from->kind) {
    case kindNumber:
        to->kind = kindNumber;
        to->data.number = from->data.number;
        break;
    case kindText:
        // The copy is made before the kind is set: if the allocation throws, the node is not
        // marked as text with nothing behind it.
        to->data.text = new TextData(*from->data.text);
        to->kind = kindText;
        break;
    case kindBundle:
        to->data.bundle = new Bundle(*from->data.bundle);
        to->kind = kindBundle;
        break;
    default: to->setFlag(flagCode, false); break;
    }
    for (const TreeNode* c : from->children) copyVariable(c, to);
}

}  // namespace

// The names the loaded libraries declare (their definitions), which outlive
// any one engine state as the libraries do.
std::set<std::string, std::less<>>& givenVariables() {
    static auto* names = new std::set<std::string, std::less<>>;
    return *names;
}

// The table is keyed by address, and a dead node's address goes to the next new node, which would
// otherwise inherit this entry.
void forgetClass(TreeNode* classNode) { classes().erase(classNode); }

void forgetInstance(TreeNode* object) { instanceClasses().erase(registry().idOf(object)); }

namespace {

// After none, n is still there but has no object; after changed, n itself may be gone and only its
// id may be used.
enum class Made { none, changed, bound };

// Makes the class's object, gives it to n and binds it. changed: binding
// deleted n or took its object away, so there is nothing to go on with.
Made makeBoundObject(TreeNode* classNode, const ClassInfo& info, TreeNode* n) {
    ObjectDataType* object = nullptr;
    std::string callName = "create " + info.name;
    bool made = guarded(callName, [&] {
        if (info.factory) object = info.factory(info.name.c_str());
    });
    if (!object) {
        // Reported here only when the call itself went through: the class has no factory, or the
        // factory returned null.
        if (made) reportCallFailure(callName, "the class made no object");
        return Made::none;
    }
    attachObject(n, object, kindObject);
    const std::uint64_t id = registry().idOf(n);
    // Recorded before bindVariables runs, so that classOf and isOptionalVariable already answer
    // for n while it binds. classOf needs both this entry and flagInstance.
    instanceClasses()[id] = registry().idOf(classNode);
    n->setFlag(flagInstance, true);
    guardedOn("bindVariables", n, [&] { object->bindVariables(); });
    // The id is checked first, so n is not read once deleted. Whether bindVariables succeeded
    // plays no part in the answer.
    return nodeFromId(id) == n && n->data.object == object ? Made::bound : Made::changed;
}

}  // namespace

// Takes an id, as the failed call may have deleted the node; the name then reads, for example,
// "onCreate of a deleted node".
void reportNodeCallFailure(const char* what, std::uint64_t nodeId, std::string_view description) {
    TreeNode* n = nodeFromId(nodeId);
    std::string name = what;
    name += " of ";
    name += n ? nodePath(n) : std::string("a deleted node");
    reportCallFailure(name, description);
}

}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

void defineClass(TreeNode* classNode, std::string_view className, ObjectFactory factory) {
    if (!classNode) return;
    classNode->setFlag(flagClass, true);
    // Defining a class again replaces its entry and empties its list of optional names, so
    // declareOptionalVariable has to come after this.
    classes()[classNode] = ClassInfo{std::string(className), factory, 0, {}};
    attributesOf(classNode, true);
}

// Finds or makes: a second call with the same name returns the node the first one made. getvarnode
// only looks.
TreeNode* classVariable(TreeNode* classOrObject, std::string_view name) {
    TreeNode* vars = attributesOf(classOrObject, true);
    if (!vars) return nullptr;
    TreeNode* n = childNamed(vars, name);
    return n ? n : newChild(vars, name);
}

TreeNode* getvarnode(TreeNode* object, std::string_view name) {
    return object ? childNamed(object->attributes, name) : nullptr;
}

void declareOptionalVariable(TreeNode* classNode, std::string_view name) {
    const auto it = classes().find(classNode);
    if (it == classes().end()) return;
    std::vector<std::string>& names = it->second.optional;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

namespace {
// Process-wide, unlike the tables in engine(), and nothing sets it back to false.
bool optionalInUse = false;
}  // namespace

bool optionalVariablesInUse() { return optionalInUse; }
void noteOptionalVariable() { optionalInUse = true; }

std::vector<std::string> optionalVariables(TreeNode* classOrObject) {
    TreeNode* cls = isClass(classOrObject) ? classOrObject : classOf(classOrObject);
    // The entry is sure to exist, as isClass and classOf both check for it. The caller gets a
    // copy, which later declarations do not touch.
    return cls ? classes().find(cls)->second.optional : std::vector<std::string>();
}

bool isOptionalVariable(TreeNode* object, std::string_view name) {
    TreeNode* cls = classOf(object);
    if (!cls) return false;
    const std::vector<std::string>& names = classes().find(cls)->second.optional;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isGivenVariable(std::string_view name) { return givenVariables().count(name) != 0; }

// A name already given (every reset asserts the members' variables again)
// costs a lookup, not a string.
void declareGivenVariable(std::string_view name) {
    if (!isGivenVariable(name)) givenVariables().emplace(name);
}

TreeNode* variables(TreeNode* object) {
    if (!object) return nullptr;
    return attributesOf(object, object->kind == kindObject || object->has(flagClass));
}

ObjectDataType* objectOf(TreeNode* objectNode) {
    return objectNode && objectNode->kind == kindObject ? static_cast<ObjectDataType*>(objectNode->data.object)
                                                        : nullptr;
}

namespace {
KavrinEventHandler* handlerOf(TreeNode* n) {
    // flagHandler is set only for data objects that are KavrinEventHandlers.
    return n && n->has(flagHandler) ? static_cast<KavrinEventHandler*>(n->data.object) : nullptr;
}
}  // namespace

// The flag spares other nodes the lookup, but the entry must exist too, since callers use the
// result of find unchecked.
bool isClass(TreeNode* n) { return n && n->has(flagClass) && classes().count(n) != 0; }

// Null once the class is deleted: its id is never reused, so it cannot lead to another node.
TreeNode* classOf(TreeNode* object) {
    if (!object || object->kind != kindObject || !object->has(flagInstance)) return nullptr;
    const auto it = instanceClasses().find(registry().idOf(object));
    TreeNode* cls = it == instanceClasses().end() ? nullptr : nodeFromId(it->second);
    return isClass(cls) ? cls : nullptr;
}

bool restoreinstance(TreeNode* classNode, TreeNode* n) {
    if (!n || !isClass(classNode)) return false;
    // A copy, as the factory and bindVariables may redefine or delete the class while info is
    // still being read.
    const ClassInfo info = classes().find(classNode)->second;
    TreeNode* vars = attributesOf(n, true);
    for (const std::string& name : info.optional)
        if (childNamed(vars, name)) noteOptionalVariable();
    // On failure n is left to the caller, whereas createinstance deletes the node it made.
    return makeBoundObject(classNode, info, n) == Made::bound;
}

double stopobject(TreeNode* object, int state) {
    KavrinEventHandler* h = handlerOf(object);
    double result = 0;
    if (h) guardedOn("stopObject", object, [&] { result = h->stopObject(state, 0, 0); });
    return result;
}

double resumeobject(TreeNode* object) {
    KavrinEventHandler* h = handlerOf(object);
    double result = 0;
    if (h) guardedOn("resumeObject", object, [&] { result = h->resumeObject(0); });
    return result;
}

std::string displaytext(TreeNode* n, bool verbose) {
    SimpleDataType* d = n ? n->dataObject() : nullptr;
    if (!d) return std::string();
    std::string text;
    guardedOn("toString", n, [&] {
        const char* s = d->toString(verbose ? 1 : 0);
        // Copied inside the guarded call, while the object's text is still at hand; a null result
        // gives an empty string.
        if (s) text = s;
    });
    return text;
}

}  // namespace kavrin

namespace kavrin::api {

// Climbs to the nearest attributes node and returns its parent. From a variable x of object A the
// steps are x, A's attributes, then A; an object in a plain container has no owner unless
// something above it does.
TreeNode* ownerobject(TreeNode* n) {
    for (TreeNode* a = n; a; a = a->parent)
        if (a->has(flagAttributes)) return a->parent;
    return nullptr;
}

TreeNode* assertvariable(TreeNode* object, const char* name, double kind) {
    if (!object || !name || !isObjectLike(object)) return nullptr;
    declareGivenVariable(name);
    TreeNode* vars = attributesOf(object, true);
    TreeNode* n = childNamed(vars, name);
    if (!n) {
        n = newChild(vars, name);
        // The kind counts only for a new variable; one that exists keeps its data, so repeated
        // asserts do not disturb its value.
        if (kind != 0) nodeadddata(n, kind);
    }
    return n;
}

double bindobjectclassvariable(TreeNode* holder, TreeNode*& field, const char* name, const char* /*className*/) {
    if (!holder || !name) {
        field = nullptr;
        return 0;
    }
    field = kavrin::classVariable(holder, name);
    return 1;
}

TreeNode* createinstance(TreeNode* classNode, TreeNode* container, double /*f*/) {
    if (!classNode || !container || !validlinkQuiet(container)) return nullptr;
    InUse scope;
    auto it = classes().find(classNode);
    if (it == classes().end()) {
        reportCallFailure("createinstance", nodePath(classNode) + " is not a class");
        return nullptr;
    }
    const std::uint32_t late = lateSetOf(classNode, it->second);
    const ClassInfo info = it->second;
    TreeNode* n = newChild(container, classNode->name);
    TreeNode* vars = attributesOf(n, true);
    if (classNode->attributes)
        for (const TreeNode* v : classNode->attributes->children)
            if (!late || !isLateVariable(v)) copyVariable(v, vars);
    // Noted before the object is bound, as bindVariables may ask for a variable that was not
    // copied.
    noteLate(vars, late);

    const std::uint64_t id = registry().idOf(n);
    switch (makeBoundObject(classNode, info, n)) {
    case Made::none: kavrin::deleteNode(n); return nullptr;
    // The node may have survived with another object or none; it is returned without onCreate, or
    // null if it is gone.
    case Made::changed: return nodeFromId(id);
    case Made::bound: break;
    }
    if (KavrinEventHandler* h = handlerOf(n)) guardedOn("onCreate", n, [&] { h->onCreate(0, 0, 0, 0); });
    return nodeFromId(id);
}

}  // namespace kavrin::api
