// A Machine's stops for breaks with a crew (Crew.h). Going down, it asks
// the break's crew for a repairer; the break's resume then tells how long
// the repair takes (the time since it went down, as the break planned
// it), and the repair runs that long from when a repairer was free: the
// machine comes up only then. Which break stops or resumes it is the break
// whose trigger code runs (runningCode). Only while crews live.
#include <algorithm>

#include "kavrin/content/Crew.h"
#include "kavrin/content/Machine.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

Crew* crewById(double id) { return dynamic_cast<Crew*>(objectOf(api::tonode(id))); }

// The break object whose trigger runs now, or null.
TreeNode* triggeringBreak() { return api::ownerobject(runningCode()); }

}  // namespace

bool Machine::crewStop(TreeNode* owner) {
    Crew* crew = Crew::ofBreak(owner);
    if (!crew || !holder) return false;
    Repair r;
    r.breakId = nodeId(owner);
    r.crewId = nodeId(crew->holder);
    r.downAt = kavrin::time();
    r.token = ++repairTokens_;
    repairs_.push_back(r);
    if (crew->request(nodeId(holder))) repairerGranted(crew);
    return true;
}

bool Machine::crewResume() {
    TreeNode* owner = triggeringBreak();
    if (!owner) return false;
    const double breakId = nodeId(owner);
    const auto r = std::find_if(repairs_.begin(), repairs_.end(),
                                [&](const Repair& x) { return x.breakId == breakId && x.length < 0; });
    if (r == repairs_.end()) return false;
    return settleRepair(static_cast<std::size_t>(r - repairs_.begin()), kavrin::time() - r->downAt);
}

bool Machine::settleRepair(std::size_t at, double length) {
    Repair& r = repairs_[at];
    const double now = kavrin::time();
    r.length = length;
    if (r.grantedAt < 0) return true;  // the repair starts when a repairer is free
    const double end = r.grantedAt + r.length;
    if (end > now) {
        api::createevent(holder, end - now, repairDoneCode, reinterpret_cast<void*>(r.token), nullptr);
        return true;
    }
    const double crewId = r.crewId;
    repairEnded(r);
    repairs_.erase(repairs_.begin() + static_cast<std::ptrdiff_t>(at));
    if (Crew* crew = crewById(crewId)) crew->release();
    return false;
}

// A stop that waited for working time counts its time down here.
void Machine::repairEnded(const Repair& r) {
    if (workStops_.empty()) return;
    const auto w =
        std::find_if(workStops_.begin(), workStops_.end(), [&](const auto& x) { return x.breakId == r.breakId; });
    if (w != workStops_.end()) w->down += kavrin::time() - std::max(r.downAt, countedFrom_);
}

bool Machine::settleRepairOf(double breakId, double length) {
    const auto r = std::find_if(repairs_.begin(), repairs_.end(),
                                [&](const Repair& x) { return x.breakId == breakId && x.length < 0; });
    if (r == repairs_.end()) return false;
    if (settleRepair(static_cast<std::size_t>(r - repairs_.begin()), length)) return true;
    resumeFor(breakId);
    return true;
}

void Machine::resumeFor(double breakId) {
    bypassRules_ = true;
    resumingFor_ = breakId;
    resumeObject(0);
    resumingFor_ = 0;
    bypassRules_ = false;
    armNext(breakId);
}

void Machine::repairerGranted(Crew* crew) {
    const double crewId = nodeId(crew->holder);
    const auto r = std::find_if(repairs_.begin(), repairs_.end(),
                                [&](const Repair& x) { return x.crewId == crewId && x.grantedAt < 0; });
    if (r == repairs_.end()) {
        crew->release();  // nothing of this machine waits any more
        return;
    }
    const double now = kavrin::time();
    r->grantedAt = now;
    auto w =
        std::find_if(crewWaits_.begin(), crewWaits_.end(), [&](const CrewWait& x) { return x.breakId == r->breakId; });
    if (w == crewWaits_.end()) w = crewWaits_.insert(crewWaits_.end(), CrewWait{r->breakId, 0, 0});
    if (now > r->downAt) {
        w->waits += 1;
        w->time += now - r->downAt;
    }
    if (r->length >= 0) api::createevent(holder, r->length, repairDoneCode, reinterpret_cast<void*>(r->token), nullptr);
}

void Machine::repairDone(std::uintptr_t token) {
    const auto r = std::find_if(repairs_.begin(), repairs_.end(), [&](const Repair& x) { return x.token == token; });
    if (r == repairs_.end()) return;
    const double crewId = r->crewId;
    const double breakId = r->breakId;
    resumingFor_ = breakId;
    repairEnded(*r);
    repairs_.erase(r);
    if (Crew* crew = crewById(crewId)) crew->release();
    resumeObject(0);  // no trigger runs now: the plain resume
    resumingFor_ = 0;
    if (rulesInUse()) armNext(breakId);
}

void Machine::dropRepairs() {
    const std::vector<Repair> held = std::move(repairs_);
    repairs_.clear();
    for (const Repair& r : held)
        if (Crew* crew = crewById(r.crewId)) crew->forget(nodeId(holder));
    for (const Repair& r : held)
        if (r.grantedAt >= 0)
            if (Crew* crew = crewById(r.crewId)) crew->release();
}

std::vector<CrewWaitRecord> crewWaits() {
    std::vector<CrewWaitRecord> out;
    const double now = kavrin::time();
    for (const Machine* m : Machine::all()) {
        if (!m->holder) continue;
        const double id = nodeId(m->holder);
        for (const Machine::CrewWait& w : m->crewWaits_) out.push_back({id, w.breakId, w.waits, w.time});
        // Still waiting at the clock.
        for (const Machine::Repair& r : m->repairs_) {
            if (r.grantedAt >= 0) continue;
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const CrewWaitRecord& x) { return x.memberId == id && x.breakId == r.breakId; });
            if (at == out.end()) at = out.insert(out.end(), CrewWaitRecord{id, r.breakId, 0, 0});
            at->waits += 1;
            at->time += std::max(0.0, now - r.downAt);
        }
    }
    return out;
}

}  // namespace kavrin::content
