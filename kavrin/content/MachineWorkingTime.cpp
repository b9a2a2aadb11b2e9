// A Machine's stops for mean-time breaks marked workingTimeOnly: their up
// times count the machine's working time only (not time starved, blocked
// or down). The break plans on the calendar as if the machine always
// worked; its stop k falls due when the machine has worked as long as the
// plan's start less the down times of the stops before (the plan's time
// in working time). A stop that comes earlier waits, re-armed at the
// clock plus what is missing, as working time cannot pass faster (or,
// while the machine does not work, when it works again); then
// the machine is down for the down time planned. Only while optional
// variables are in use (Engine.h).
#include <algorithm>

#include "kavrin/content/Crew.h"
#include "kavrin/content/Machine.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

// A whole-number schedule met by a sum of doubles: within this it is met.
constexpr double slack = 1e-9;

TreeNode* triggeringBreak() { return api::ownerobject(runningCode()); }

bool countsWorkingTime(TreeNode* breakObject) { return api::get(getvarnode(breakObject, "workingTimeOnly")) != 0; }

}  // namespace

bool Machine::rulesInUse() { return optionalVariablesInUse(); }

double Machine::workedTime() const {
    const bool working = isUp() && !holding_ && !waiting_;
    return timeUpTotal_ + (working ? std::max(0.0, kavrin::time() - lastChange_) : 0.0) + workedBefore_;
}

double& Machine::downSumOf(double breakId) {
    auto at = std::find_if(workClocks_.begin(), workClocks_.end(), [&](const auto& c) { return c.first == breakId; });
    if (at == workClocks_.end()) at = workClocks_.insert(workClocks_.end(), {breakId, 0.0});
    return at->second;
}

WorkingTimeRecord& Machine::recordOf(double breakId) {
    auto at = std::find_if(workStops_.begin(), workStops_.end(), [&](const auto& r) { return r.breakId == breakId; });
    if (at == workStops_.end()) at = workStops_.insert(workStops_.end(), WorkingTimeRecord{0, breakId, 0, 0});
    return *at;
}

std::vector<WorkingTimeRecord> workingTimeStops() {
    std::vector<WorkingTimeRecord> out;
    const double now = kavrin::time();
    for (const Machine* m : Machine::all()) {
        if (!m->holder) continue;
        for (WorkingTimeRecord r : m->workStops_) {
            r.memberId = nodeId(m->holder);
            // Down at the clock.
            for (const Machine::Deferred& d : m->deferred_)
                if (d.breakId == r.breakId && d.downAt >= 0)
                    r.down += std::max(0.0, now - std::max(d.downAt, m->countedFrom_));
            out.push_back(r);
        }
    }
    return out;
}

bool Machine::workingTimeStop(int state) {
    TreeNode* owner = triggeringBreak();
    if (!owner || !holder || !countsWorkingTime(owner)) return false;
    Deferred d;
    d.breakId = nodeId(owner);
    d.state = state;
    d.calledAt = kavrin::time();
    d.need = d.calledAt - downSumOf(d.breakId);
    d.token = ++repairTokens_;
    const bool first =
        std::none_of(deferred_.begin(), deferred_.end(), [&](const Deferred& x) { return x.breakId == d.breakId; });
    deferred_.push_back(d);
    if (first) armCheck(deferred_.back());
    return true;
}

void Machine::armCheck(const Deferred& d) {
    const double missing = d.need - workedTime();
    api::createevent(holder, std::max(0.0, missing), workCheckCode, reinterpret_cast<void*>(d.token), nullptr);
}

bool Machine::workingTimeResume() {
    TreeNode* owner = triggeringBreak();
    if (!owner || !countsWorkingTime(owner)) return false;
    const double breakId = nodeId(owner);
    const auto d = std::find_if(deferred_.begin(), deferred_.end(),
                                [&](const Deferred& x) { return x.breakId == breakId && x.length < 0; });
    if (d == deferred_.end()) return false;
    d->length = kavrin::time() - d->calledAt;
    downSumOf(breakId) += d->length;
    if (d->crewed) {
        const double length = d->length;
        deferred_.erase(d);
        settleRepairOf(breakId, length);
        return true;
    }
    if (d->downAt >= 0)
        api::createevent(holder, std::max(0.0, d->downAt + d->length - kavrin::time()), workResumeCode,
                         reinterpret_cast<void*>(d->token), nullptr);
    return true;
}

void Machine::workCheck(std::uintptr_t token) {
    const auto d =
        std::find_if(deferred_.begin(), deferred_.end(), [&](const Deferred& x) { return x.token == token; });
    if (d == deferred_.end() || d->downAt >= 0) return;
    if (workedTime() + slack < d->need) {
        // Not working now: working time cannot come before it works again.
        if (isUp() && !holding_ && !waiting_)
            armCheck(*d);
        else
            d->parked = true;
        return;
    }
    d->downAt = kavrin::time();
    const Deferred now = *d;
    recordOf(now.breakId).stops += 1;
    bypassRules_ = true;
    stoppingFor_ = now.breakId;
    stopObject(now.state, 0, 0);
    stoppingFor_ = 0;
    bypassRules_ = false;
    if (Crew::anyLive() && crewStop(api::tonode(now.breakId))) {
        // The crew's repair brings it up.
        const auto at =
            std::find_if(deferred_.begin(), deferred_.end(), [&](const Deferred& x) { return x.token == token; });
        if (at == deferred_.end()) return;
        if (now.length < 0) {
            at->crewed = true;
            return;
        }
        deferred_.erase(at);
        settleRepairOf(now.breakId, now.length);
        return;
    }
    if (now.length >= 0)
        api::createevent(holder, now.length, workResumeCode, reinterpret_cast<void*>(now.token), nullptr);
}

void Machine::workResume(std::uintptr_t token) {
    const auto d =
        std::find_if(deferred_.begin(), deferred_.end(), [&](const Deferred& x) { return x.token == token; });
    if (d == deferred_.end()) return;
    const double breakId = d->breakId;
    recordOf(breakId).down += kavrin::time() - std::max(d->downAt, countedFrom_);
    deferred_.erase(d);
    resumeFor(breakId);
}

// It works again: the checks that wait for it look again.
void Machine::unparkChecks() {
    for (Deferred& d : deferred_)
        if (d.parked) {
            d.parked = false;
            armCheck(d);
        }
}

// The next stop of the break counts from here.
void Machine::armNext(double breakId) {
    const auto next = std::find_if(deferred_.begin(), deferred_.end(),
                                   [&](const Deferred& x) { return x.breakId == breakId && x.downAt < 0; });
    if (next != deferred_.end()) armCheck(*next);
}

}  // namespace kavrin::content
