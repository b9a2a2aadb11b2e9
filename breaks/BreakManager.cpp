// The manager as an object: lookup, registration of breaks, run length.
// Reset and timer events are in BreakManagerEvents.cpp, the schedule
// assembly in MemberScheduleAssembly.cpp.
#include "breaks/BreakManager.h"

#include "breaks/Break.h"
#include "host/HostBinding.h"

namespace {
constexpr const char* managerPath = "/BreakManager";
constexpr const char* managerClassPath = "/Ostrelle/BreakManager";
constexpr double managerRank = 3;
}  // namespace

BreakManager::BreakManager() = default;
BreakManager::~BreakManager() = default;

BreakManager* getBreakManager() {
    TreeNode* model = host::model();
    TreeNode* found = host::node(managerPath, model);
    if (host::objectexists(found) == 0) {
        TreeNode* classNode = host::node(managerClassPath, host::library());
        found = host::createinstance(classNode, model, 0);
        // Leaves before the naming calls below, which need a node to work on.
        if (!found) {
            host::_mpt("Error: getBreakManager cannot find or create the model's BreakManager");
            host::_mpr();
            return nullptr;
        }
        host::setname(found, "BreakManager");
        host::setrank(found, managerRank);
        host::switch_hidelabel(found, 1);
    }
    // Applies to a node just created as well as to one found, so a library class that yields
    // another type also ends in null. Callers must test the result, as generateBreakDownTimes
    // does.
    BreakManager* manager = BreakManager::of(host::nodedata(found));
    if (!manager) {
        host::_mpt("Error: getBreakManager the model's /BreakManager holds no break manager");
        host::_mpr();
    }
    return manager;
}

void BreakManager::addBreak(Break* aBreak) {
    host::transfernode(aBreak->holder, holder);
    // The new entry leads to aBreak->breakManager, whose owner object is the break; getBreak
    // follows that same path back.
    host::createcoupling(breakList, aBreak->breakManager);
}

double BreakManager::getTotalTime() { return host::get(totalTime); }

void BreakManager::setTotalTime(double value) { host::set(totalTime, value); }

Break* BreakManager::getBreak(int rank) {
    TreeNode* entry = host::rank(breakList, rank);
    TreeNode* partner = host::tonode(host::get(entry));
    return Break::of(host::nodedata(host::ownerobject(partner)));
}

Break* BreakManager::breakOfRank(int rank) {
    const double partnerId = host::get(host::rank(breakList, rank));
    // The unsigned cast lets one compare reject both ends: rank 1 gives slot 0 and rank 16 slot
    // 15, while rank 17 gives 16 and rank 0 wraps to a huge value, so both take the uncached
    // lookup.
    const auto slot = static_cast<unsigned>(rank - 1);
    if (slot >= kKnownRanks || partnerId == 0)
        return Break::of(host::nodedata(host::ownerobject(host::tonode(partnerId))));
    KnownBreak& known = knownBreaks_[slot];
    // A live partner's owner lives too, so its data can be read; an object
    // put in a destroyed break's place could sit at its address.
    if (known.partnerId == partnerId && known.destroyedBefore == Break::destroyedCount() &&
        host::nodedata(known.owner) == known.brk) [[likely]]
        return known.brk;
    TreeNode* owner = host::ownerobject(host::tonode(partnerId));
    Break* found = Break::of(host::nodedata(owner));
    // The destroyed count is stored with the break, so any later destruction makes the entry stale
    // and forces a new lookup. A failed lookup stores partnerId 0, which never matches because 0
    // was turned away above, so null is looked up afresh each time.
    known = found ? KnownBreak{partnerId, owner, found, Break::destroyedCount()} : KnownBreak{};
    return found;
}

void BreakManager::bindVariables() {
    host::bindobjectclassvariable(holder, totalTime, "totalTime", "BreakManager");
    host::bindobjectclassvariable(holder, breakList, "breakList", "BreakManager");
    host::bindobjectclassvariable(holder, memberList, "memberList", "BreakManager");
    // Must follow the memberList bind: the view copies the pointer, and would otherwise keep the
    // old one.
    memberBreakInfos.setNode(memberList);
    KavrinEventHandler::bindVariables();
}
