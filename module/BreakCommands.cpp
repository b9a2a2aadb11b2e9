// The break commands: create a break of each kind, get the model's manager,
// add a member to a break, set the run length. Thin: each reads its
// parameters, calls one operation of the break scheduling and returns.
//
// Bad input the tree cannot take (no break, no member, a missing library
// class) is refused before anything changes: one "Error: " console line
// naming the command, then the integer failure.
#include <string>

#include "breaks/Break.h"
#include "breaks/BreakManager.h"
#include "common/Commands.h"
#include "common/ExceptionDefault.h"
#include "common/Params.h"
#include "host/HostBinding.h"

namespace {

constexpr double objectKind = 4;

TreeNode* createBreak(const char* command, const char* classPath) {
    TreeNode* classNode = host::node(classPath, host::library());
    if (!classNode) failWith(command, std::string("cannot find the class ") + classPath + " in the library");
    TreeNode* created = host::createinstance(classNode, host::model(), 0);
    if (!created) failWith(command, std::string("could not create an instance of ") + classPath);
    return created;
}

// The lookup has said why when there is none.
BreakManager& requireManager() {
    BreakManager* manager = getBreakManager();
    if (!manager) throw 0;
    return *manager;
}

}  // namespace

OSTRELLE_VARIANT_COMMAND(createFrequencyBreak) {
    (void)call;  // takes no parameter
    return Variant(createBreak("createFrequencyBreak", "/Ostrelle/FrequencyBreak"));
}

OSTRELLE_VARIANT_COMMAND(createMeanTimeBreak) {
    (void)call;  // takes no parameter
    return Variant(createBreak("createMeanTimeBreak", "/Ostrelle/MeanTimeBreak"));
}

OSTRELLE_VARIANT_COMMAND(createPercentBreak) {
    (void)call;  // takes no parameter
    return Variant(createBreak("createPercentBreak", "/Ostrelle/PercentBreak"));
}

OSTRELLE_VARIANT_COMMAND(getBreakManager) {
    (void)call;  // takes no parameter
    return Variant(requireManager().holder);
}

// Returns 1. Duplicates are not checked: adding a member twice makes it
// receive the break's plan twice. A member must be an object, which alone
// has variables to hold its "breaks".
OSTRELLE_NUMBER_COMMAND(addBreakMember) {
    constexpr const char* command = "addBreakMember";
    TreeNode* breakNode = params::node(call, 1);
    TreeNode* member = params::node(call, 2);
    if (!breakNode) failWith(command, "parameter 1 is not a node");
    if (host::getdatatype(breakNode) != objectKind) failWith(command, "parameter 1 holds no object");
    Break* aBreak = Break::of(host::nodedata(breakNode));
    if (!aBreak) failWith(command, "parameter 1 is not a break");
    if (!member) failWith(command, "parameter 2 is not a node");
    if (host::getdatatype(member) != objectKind) failWith(command, "parameter 2 holds no object");
    aBreak->addMember(member);
    return 1;
}

// Returns the run length set: 0 when parameter 1 is no number.
OSTRELLE_NUMBER_COMMAND(setBreakManagerTotolTime) {
    const double total = params::number(call, 1);
    requireManager().setTotalTime(total);
    return total;
}
