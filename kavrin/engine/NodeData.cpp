// The data a node carries: numbers, texts, couplings, data objects.
#include <new>

#include "host/CouplingDataType.h"
#include "host/KavrinEventHandler.h"
#include "host/ObjectDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/BindContext.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/HandlerType.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/LateVariables.h"
#include "kavrin/engine/LazyVariables.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

// The kind says which union member is live, so the two must come from the same node. Empty and
// number kinds own nothing and reach the default.
void freeData(std::uint8_t kind, decltype(TreeNode::data) data) {
    switch (kind) {
    case kindText: delete data.text; break;
    case kindBundle: delete data.bundle; break;
    case kindCoupling:
    case kindObject:
    case kindSimple: delete data.object; break;
    default: break;
    }
}

// Passes ownership to the caller, who must free the data or attach it elsewhere; nothing is
// destroyed here.
TakenData takeData(TreeNode* n) {
    const TakenData taken{n->kind, n->data};
    n->kind = kindNone;
    n->data.number = 0;
    n->setFlag(flagCode, false);
    n->setFlag(flagHandler, false);
    return taken;
}

void clearData(TreeNode* n) {
    // Runs while the object is still attached, since it writes its values into the variables made
    // now. It can throw, and at this point n still has its data.
    makeLateBeforeObjectGoes(n);
    // The node reads as empty before any destructor runs.
    const TakenData taken = takeData(n);
    if (destructionDeferred())
        deferData(taken.kind, taken.data);
    else
        freeData(taken.kind, taken.data);
}

void attachObject(TreeNode* n, SimpleDataType* d, std::uint8_t kind) {
    // Attaching the object n already carries changes only its kind and flags; clearing n first
    // would destroy d itself.
    if (n->dataObject() == d) {
        n->kind = kind;
    } else {
        // A data object belongs to one node at a time.
        TreeNode* previous = d->holder;
        // The former holder is emptied only if it is still registered and still carries d; a
        // holder that has since taken other data keeps it.
        if (previous && previous != n && validlinkQuiet(previous) && previous->dataObject() == d) {
            makeLateBeforeObjectGoes(previous);
            takeData(previous);  // d moves on to n
        }
        // By now the former holder has let go of d, so this destroys only what n carried before.
        clearData(n);
        n->kind = kind;
        n->data.object = d;
    }
    d->holder = n;
    n->setFlag(flagHandler, isEventHandler(d));
    if (kind == kindObject) attributesOf(n, true);
}

// A deleted node's id names nothing, so the lookup does not lead back to n.
bool validlinkQuiet(TreeNode* n) { return registry().find(registry().idOf(n)) == n; }

// The order decides: a class that is both an object and a coupling counts as an object.
std::uint8_t kindOfObject(SimpleDataType* d) {
    if (dynamic_cast<ObjectDataType*>(d)) return kindObject;
    if (dynamic_cast<CouplingDataType*>(d)) return kindCoupling;
    return kindSimple;
}

namespace {

// A plain coupling, or null when the allocator refuses.
CouplingDataType* newCoupling() {
    try {
        return new CouplingDataType;
    } catch (...) {
        return nullptr;
    }
}

CouplingDataType* couplingOf(TreeNode* n) {
    return n && n->kind == kindCoupling ? static_cast<CouplingDataType*>(n->data.object) : nullptr;
}

void attachAndBind(TreeNode* n, SimpleDataType* d, std::uint8_t kind) {
    // Outside the try, so a failure to attach reaches the caller, while a failed bind is only
    // reported and leaves d attached.
    attachObject(n, d, kind);
    try {
        BindPass pass(SimpleDataType::bindAttach);
        runBindPass(d, pass);
    } catch (...) {
        reportCallFailure("bind of " + nodePath(n), describeCurrentException());
    }
}

}  // namespace

}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

std::string gets(TreeNode* n) { return n && n->kind == kindText ? n->data.text->text : std::string(); }

void sets(TreeNode* n, std::string_view text) {
    if (!n) return;
    if (n->kind != kindText) {
        clearData(n);
        // The kind is set after the allocation: if new throws, the node stays empty rather than
        // claiming a text it lacks.
        n->data.text = new TextData;
        n->kind = kindText;
    }
    n->data.text->text = std::string(text);
    n->data.text->version = nextTextVersion();
}

}  // namespace kavrin

namespace kavrin::api {

namespace {
double valueOf(TreeNode* n);
[[gnu::noinline]] double lazyValueOf(TreeNode* n) {
    refreshIfLazy(n);
    // Calls valueOf rather than get, which would see the flag again and never end. The kind is
    // tested after the refresh, so a change made by the hook counts.
    return valueOf(n);
}
}  // namespace

// A lazy variable is brought up to date out of line, so the plain read
// takes no frame.
double get(TreeNode* n) {
    if (!n) return 0;
    if (n->has(flagLazy)) [[unlikely]]
        return lazyValueOf(n);
    return valueOf(n);
}

namespace {
double valueOf(TreeNode* n) {
    if (n->kind == kindNumber) return n->data.number;
    if (n->kind == kindCoupling) {
        // The stored id while its node lives: no need to touch the partner.
        double id = static_cast<CouplingDataType*>(n->data.object)->partnerId();
        // setPartner stores an id or 0, whole numbers below 2^53: they
        // convert exactly, with no test.
        return registry().find(static_cast<std::uint64_t>(static_cast<std::int64_t>(id))) ? id : 0.0;
    }
    return 0;
}
}  // namespace

double getnodenum(TreeNode* n) { return get(n); }

double set(TreeNode* n, double v) {
    if (!n) return 0;
    // An empty node becomes a number; a node of another kind keeps its data, yet v is still
    // returned.
    if (n->kind == kindNone) n->kind = kindNumber;
    if (n->kind == kindNumber) n->data.number = v;
    return v;
}

double nodeadddata(TreeNode* n, double kind) {
    if (!n) return 0;
    switch (Variant::truncate(kind)) {
    case kindNone: clearData(n); return 1;
    case kindNumber:
        clearData(n);
        n->kind = kindNumber;
        return 1;
    // A node that already holds a text keeps its TextData, emptied and given a new version.
    case kindText: sets(n, ""); return 1;
    case kindCoupling: {
        CouplingDataType* c = newCoupling();
        if (!c) return 0;
        attachObject(n, c, kindCoupling);
        return 1;
    }
    case kindBundle:
        clearData(n);
        n->data.bundle = new Bundle;
        n->kind = kindBundle;
        return 1;
    default: return 0;  // objects and simple data need an object; 5 is no kind
    }
}

double getdatatype(TreeNode* n) { return n ? n->kind : 0; }

SimpleDataType* nodedata(TreeNode* n) { return n ? n->dataObject() : nullptr; }

double nodepoint(TreeNode* from, TreeNode* to) {
    if (!from) return 0;
    CouplingDataType* c = couplingOf(from);
    // An existing coupling is pointed anew; data of another kind is replaced by a fresh one.
    if (!c) {
        c = newCoupling();
        if (!c) return 0;
        attachObject(from, c, kindCoupling);
    }
    c->setPartner(to);
    return 1;
}

double createcoupling(TreeNode* a, TreeNode* b) {
    if (!a || !b) return 0;
    CouplingDataType* ca = newCoupling();
    // Both couplings exist before a child is added, so a refusal leaves a and b unchanged.
    CouplingDataType* cb = ca ? newCoupling() : nullptr;
    if (!cb) {
        delete ca;
        return 0;
    }
    TreeNode* ea = newChild(a, "");
    TreeNode* eb = newChild(b, "");
    attachObject(ea, ca, kindCoupling);
    attachObject(eb, cb, kindCoupling);
    // Each coupling points at the other's new child, not at a or b, so reading ea gives the id of
    // eb.
    ca->setPartner(eb);
    cb->setPartner(ea);
    return 1;
}

double nodeaddsimpledata(TreeNode* n, SimpleDataType* d, double /*flags*/) {
    if (!n || !d) return 0;
    attachAndBind(n, d, kindOfObject(d));
    return 1;
}

double nodeaddcouplingdata(TreeNode* n, CouplingDataType* d, double /*flags*/) {
    if (!n || !d) return 0;
    attachAndBind(n, d, kindCoupling);
    return 1;
}

}  // namespace kavrin::api
