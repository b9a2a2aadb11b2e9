// Bodies of the kit base classes SimpleDataType, CouplingDataType and
// ObjectDataType, and the bind passes that drive their bind().
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "host/CouplingDataType.h"
#include "host/ObjectDataType.h"
#include "host/SimpleDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/BindContext.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

namespace {
// The text the kit's default toString hands out; valid until the next one.
// Static as the kit's contract is a pointer that outlives the call; it
// holds nothing a fresh engine state would have to forget.
std::string& displayBuffer() {
    // Allocated once and never deleted, so the pointer toString returns stays usable even while
    // the process exits.
    static std::string* buffer = new std::string;
    return *buffer;
}
}  // namespace

// Null outside a pass, so the accessors below test it and fall back to a neutral answer.
BindPass* currentBindPass() { return engine().pass; }

// The pass reaches bind() through the engine state, not as an argument: the bind functions the
// object calls read it from there. Passes nest, as when one object's bind() asks another for its
// text, so the former pass is put back on return and on a throw alike. The exception goes on to
// the caller.
void runBindPass(SimpleDataType* d, BindPass& pass) {
    BindPass* previous = engine().pass;
    engine().pass = &pass;
    InUse scope;
    try {
        d->bind();
    } catch (...) {
        engine().pass = previous;
        throw;
    }
    engine().pass = previous;
}

}  // namespace kavrin::detail

using kavrin::detail::BindPass;
using kavrin::detail::currentBindPass;

// ---- SimpleDataType ----

SimpleDataType::SimpleDataType() = default;
SimpleDataType::~SimpleDataType() = default;

void* SimpleDataType::operator new(std::size_t size) {
    void* p = kavrin::api::kavrinmalloc(size);
    // This operator new is not noexcept, so returning null would let the constructor run on a null
    // address; it has to throw. describeCurrentException words this one as "integer failure 0".
    if (!p) throw 0;
    return p;
}

void SimpleDataType::operator delete(void* p) noexcept { kavrin::api::kavrinfree(p); }

int SimpleDataType::isClassType(int) { return 0; }
int SimpleDataType::getClassTypeCode() { return 0; }
const char* SimpleDataType::getTypeName() { return nullptr; }
// Binds nothing: a type that keeps this body gets empty text from toString and false from
// getBoundValue and setBoundValue.
void SimpleDataType::bind() {}

// The text is whatever bind() appends in a display pass. Members a = 1 and b = 2.5 bound with
// bindNumber give "a: 1, b: 2.5, " when not verbose; the last separator stays.
char* SimpleDataType::toString(int verbose) {
    BindPass pass(bindDisplay);
    pass.verbose = verbose != 0;
    kavrin::detail::runBindPass(this, pass);
    std::string& buffer = kavrin::detail::displayBuffer();
    // Filled only after the pass is over, so a toString nested in bind() cannot mix its text into
    // this one. If bind() throws, the former text stays.
    buffer = std::move(pass.display);
    return buffer.data();
}

TreeNode* SimpleDataType::getObjectTree() { return nullptr; }
TreeNode* SimpleDataType::getLabelNode(int, bool) { return nullptr; }
TreeNode* SimpleDataType::getLabelNode(const char*, bool) { return nullptr; }
TreeNode* SimpleDataType::getNodeForPath(const char*) { return nullptr; }
void SimpleDataType::bindEvents() {}
TreeNode* SimpleDataType::getEventInfoObject(const char*) { return nullptr; }
const char* SimpleDataType::getEventInfo(const char*, int) { return nullptr; }
const char* SimpleDataType::getEventInfo(int, int) { return nullptr; }
void SimpleDataType::bindStatistics() {}
int SimpleDataType::getStatisticCount() { return 0; }
TreeNode* SimpleDataType::getStatisticNode(int) { return nullptr; }

int SimpleDataType::getBindMode() const {
    BindPass* p = currentBindPass();
    // bindNumberMember has no case for bindAttach, so a bindNumber outside a pass leaves the field
    // and the tree alone.
    return p ? p->mode : bindAttach;
}

bool SimpleDataType::isDisplayVerbose() const {
    BindPass* p = currentBindPass();
    return p && p->verbose;
}

void SimpleDataType::appendToDisplayStr(const char* text) {
    BindPass* p = currentBindPass();
    if (p && text) p->display += text;
}

double SimpleDataType::getCurValue() const {
    BindPass* p = currentBindPass();
    return p ? p->curValue : 0.0;
}

const char* SimpleDataType::getCurValueName() const {
    BindPass* p = currentBindPass();
    // Points into the pass's own string, so it must not be kept beyond the pass.
    return p ? p->curValueName.c_str() : "";
}

// Looks below start, or below holder when start is null. A missing child is made only when assert
// is non-zero; one already there is returned with whatever kind it has, so callers check the kind
// before reading.
TreeNode* SimpleDataType::bindByName(const char* name, int kind, int assert, TreeNode* start) {
    TreeNode* parent = start ? start : holder;
    if (!parent || !name) return nullptr;
    TreeNode* n = kavrin::childNamed(parent, name);
    if (!n && assert) {
        n = kavrin::detail::newChild(parent, name);
        if (kind != kavrin::kindNone) kavrin::api::nodeadddata(n, kind);
    }
    return n;
}

namespace {

// The value-pass half of bindNumber, shared by both field types. True when
// the pass is about this member.
bool valuePassMatches(const char* name) {
    BindPass* p = currentBindPass();
    if (!p || !name || p->curValueName != name) return false;
    // Tells the caller that the member exists, which a value of 0 alone could not.
    p->matched = true;
    return true;
}

void appendLine(SimpleDataType& d, const char* name, const char* value) {
    const char* end = d.isDisplayVerbose() ? "\r\n" : ", ";
    std::string line = std::string(name) + ": " + value + end;
    d.appendToDisplayStr(line.c_str());
}

}  // namespace

namespace {

// An integer member reads a saved number truncated toward zero.
template <class T>
T fromNumber(double v) {
    if constexpr (std::is_same_v<T, int>)
        return Variant::truncate(v);
    else
        return v;
}

// One bind step of a number member, for every bind mode.
template <class T>
void bindNumberMember(SimpleDataType& d, const char* name, T& field) {
    switch (d.getBindMode()) {
    case SimpleDataType::bindLoad: {
        TreeNode* n = d.bindByName(name, kavrin::kindNumber, 0, nullptr);
        if (n && n->kind == kavrin::kindNumber) field = fromNumber<T>(n->data.number);
        break;
    }
    case SimpleDataType::bindSave: kavrin::api::set(d.bindByName(name, kavrin::kindNumber, 1, nullptr), field); break;
    case SimpleDataType::bindDisplay: {
        char buffer[32];
        auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, field);
        *r.ptr = '\0';
        appendLine(d, name, buffer);
        break;
    }
    case SimpleDataType::bindGetValue:
        if (valuePassMatches(name)) currentBindPass()->curValue = field;
        break;
    case SimpleDataType::bindSetValue:
        if (valuePassMatches(name)) field = fromNumber<T>(currentBindPass()->curValue);
        break;
    default: break;
    }
}

}  // namespace

void SimpleDataType::bindNumber(const char* name, int& field) { bindNumberMember(*this, name, field); }

void SimpleDataType::bindNumber(const char* name, double& field) { bindNumberMember(*this, name, field); }

// Unlike bindNumber this ignores the bind mode: any call makes the missing sub-node, in a display
// pass too. Without a holder or a name the field keeps its old pointer.
void SimpleDataType::bindSubNodeByName(const char* name, TreeNode*& field, int kind) {
    if (!holder || !name) return;
    TreeNode* n = kavrin::childNamed(holder, name);
    if (!n) {
        // A data type binds the same names for every object of it (a reset
        // makes a schedule table for each of a million members): the name made
        // last is kept at hand, so that naming a new sub-node needs no hash
        // and lookup in the table of names.
        static auto* last = new kavrin::detail::NodeName;
        if (last->view() != name) *last = std::string_view(name);
        n = kavrin::detail::newChild(holder, *last);
    }
    // Only a node without data is given the kind; one that already holds data keeps it, even of
    // another kind.
    if (n->kind == kavrin::kindNone && kind != kavrin::kindNone) kavrin::api::nodeadddata(n, kind);
    field = n;
}

// ---- CouplingDataType ----

CouplingDataType::CouplingDataType() = default;
CouplingDataType::~CouplingDataType() = default;

// The partner is held by id, since an address may be reused for another node after a delete. A
// null partner is stored as id 0.
TreeNode* CouplingDataType::partner() const { return kavrin::api::tonode(partnerId_); }
void CouplingDataType::setPartner(TreeNode* n) { partnerId_ = kavrin::nodeId(n); }

// ---- ObjectDataType ----

ObjectDataType::ObjectDataType() = default;
ObjectDataType::~ObjectDataType() = default;

int ObjectDataType::getClassType() { return 0; }
double ObjectDataType::dragConnection(TreeNode*, char, unsigned int) { return 0; }
void ObjectDataType::bindVariables() {}

// ---- bind passes for the host's own layers ----

namespace kavrin {

// runBindPass restores the former pass before the failure reaches the guard, which reports it and
// turns it into false.
bool bindData(SimpleDataType* d, int mode) {
    if (!d) return false;
    return detail::guardedOn("bind", d->holder, [&] {
        BindPass pass(mode);
        detail::runBindPass(d, pass);
    });
}

// value is written only when a member matched and the pass succeeded, so a caller's default
// survives a false. If two members are bound under the same name, the one bound last gives the
// value.
bool getBoundValue(SimpleDataType* d, std::string_view name, double& value) {
    if (!d) return false;
    BindPass pass(SimpleDataType::bindGetValue);
    pass.curValueName = std::string(name);
    if (!detail::guardedOn("bind", d->holder, [&] { detail::runBindPass(d, pass); })) return false;
    if (pass.matched) value = pass.curValue;
    return pass.matched;
}

// Every number member bound under the name is written during the pass itself. False after a
// failure in bind() therefore doesn't prove that the member kept its old value.
bool setBoundValue(SimpleDataType* d, std::string_view name, double value) {
    if (!d) return false;
    BindPass pass(SimpleDataType::bindSetValue);
    pass.curValueName = std::string(name);
    pass.curValue = value;
    if (!detail::guardedOn("bind", d->holder, [&] { detail::runBindPass(d, pass); })) return false;
    return pass.matched;
}

}  // namespace kavrin
