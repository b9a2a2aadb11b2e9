#include "kavrin/content/Machine.h"

#include "kavrin/content/Content.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavrin/content/Crew.h"
#include "kavrin/content/MachineTrace.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

std::vector<Machine*>& liveMachines() {
    static std::vector<Machine*> machines;
    return machines;
}

// Machines whose variables are behind their state.
std::vector<Machine*>& markedMachines() {
    static std::vector<Machine*> machines;
    return machines;
}

void write(TreeNode* variable, double value) {
    if (variable) api::set(variable, value);
}

}  // namespace

Machine::Machine() : liveIndex_(static_cast<std::uint32_t>(liveMachines().size())) { liveMachines().push_back(this); }

Machine::~Machine() {
    if (!repairs_.empty()) dropRepairs();
    if (markedIndex_ != notMarked) {
        auto& marked = markedMachines();
        Machine* moved = marked.back();
        marked[markedIndex_] = moved;
        moved->markedIndex_ = markedIndex_;
        marked.pop_back();
    }
    auto& live = liveMachines();
    Machine* moved = live.back();
    live[liveIndex_] = moved;
    moved->liveIndex_ = liveIndex_;
    live.pop_back();
}

const std::vector<Machine*>& Machine::all() { return liveMachines(); }

const char* const Machine::statisticsNames[Machine::statisticsCount] = {
    "stats_openstops",    "stats_stops", "stats_timedown",    "stats_timeup",
    "stats_availability", "stats_parts", "stats_timestarved", "stats_timeblocked",
};

void Machine::bindVariables() {
    api::bindobjectclassvariable(holder, cycletime_, "cycletime", className);
    api::bindobjectclassvariable(holder, state_, "state", className);
    markLazy(state_);
    TreeNode* found[statisticsCount];
    for (int i = 0; i < statisticsCount; ++i) found[i] = variableIfMade(holder, statisticsNames[i]);
    holdStatistics(found);
    KavrinEventHandler::bindVariables();
}

void Machine::holdStatistics(TreeNode* const* found) {
    if (std::none_of(found, found + statisticsCount, [](TreeNode* n) { return n != nullptr; })) {
        statistics_.reset();
        return;
    }
    if (!statistics_) statistics_ = std::make_unique<TreeNode*[]>(statisticsCount);
    for (int i = 0; i < statisticsCount; ++i) {
        statistics_[i] = found[i];
        markLazy(found[i]);
    }
}

void Machine::statisticsMade(TreeNode* object, TreeNode* const* made, std::size_t count) {
    Machine* m = machineOf(object);
    if (!m) return;
    // By the names the class gave them, which the new nodes still carry.
    TreeNode* found[statisticsCount] = {};
    if (m->statistics_) std::copy(m->statistics_.get(), m->statistics_.get() + statisticsCount, found);
    for (std::size_t k = 0; k < count; ++k)
        for (int i = 0; i < statisticsCount; ++i)
            if (!found[i] && getname(made[k]) == statisticsNames[i]) found[i] = made[k];
    m->holdStatistics(found);
    // They hold the class's values, as the machine's did until it first
    // wrote them.
    if (m->written_) m->writeVariables();
}

double Machine::onReset() {
    if (cycletime_ && !isCode(cycletime_)) requireNotNegative(api::get(cycletime_), holder, "cycletime", "no parts");
    KavrinEventHandler::onReset();
    counting_ = true;
    if (machineTraceEnabled()) forgetStateChanges(nodeId(holder));
    openStops_ = 0;
    downState_ = 0;
    stopCount_ = 0;
    timeDownTotal_ = 0;
    timeUpTotal_ = 0;
    partCount_ = 0;
    timeStarvedTotal_ = 0;
    timeBlockedTotal_ = 0;
    holding_ = false;
    waiting_ = false;
    lastChange_ = kavrin::time();
    partInProgress_ = false;
    ++partGeneration_;
    repairs_.clear();  // the crews reset too
    crewWaits_.clear();
    deferred_.clear();
    workClocks_.clear();
    workStops_.clear();
    workedBefore_ = 0;
    countedFrom_ = kavrin::time();
    // In a line every station resets first: the first part is taken by an
    // event of the reset's own moment.
    if (connected() && holder)
        api::createevent(holder, 0, flowStartCode, nullptr, nullptr);
    else
        startPart();
    markChanged();
    return 0;
}

double Machine::onTimerEvent(TreeNode* involved, int code, void* data) {
    if (code == flowStartCode) {
        if (isUp() && !partInProgress_ && !holding_) takeNext();
        return 0;
    }
    if (code == lineChangedCode) {
        // As the neighbours left have it: a part for no station after goes,
        // and one is taken from nothing with no station before.
        if (isUp() && !partInProgress_) {
            if (holding_)
                tryHandOff();
            else if (waiting_)
                takeNext();
        }
        return 0;
    }
    if (code == repairDoneCode) {
        repairDone(reinterpret_cast<std::uintptr_t>(data));
        return 0;
    }
    if (code == workCheckCode || code == workResumeCode) {
        const auto token = reinterpret_cast<std::uintptr_t>(data);
        code == workCheckCode ? workCheck(token) : workResume(token);
        return 0;
    }
    if (code != partDoneCode) return KavrinEventHandler::onTimerEvent(involved, code, data);
    if (reinterpret_cast<std::uintptr_t>(data) != partGeneration_ || !partInProgress_ || !isUp()) return 0;
    partInProgress_ = false;
    partCount_ += 1;
    updateState();
    finishPart();
    return 0;
}

double Machine::stopObject(int state, int /*id*/, double /*priority*/) {
    if (!bypassRules_ && rulesInUse() && workingTimeStop(state)) [[unlikely]]
        return 0;
    const bool wasUp = isUp();
    if (wasUp) updateState();  // the up time ends here
    ++openStops_;
    if (wasUp) {
        downState_ = state;
        stopCount_ += 1;
        pausePart();
        if (machineTraceEnabled())
            recordStateChange(kavrin::time(), getname(holder), nodeId(holder), true, stoppingFor_);
    }
    markChanged();
    if (!bypassRules_ && Crew::anyLive()) [[unlikely]]
        crewStop(api::ownerobject(runningCode()));
    return 0;
}

double Machine::stopObjectAndSetState(int state, int /*stateProfile*/, int id, double priority) {
    return stopObject(state, id, priority);
}

double Machine::resumeObject(int /*id*/) {
    if (!bypassRules_ && rulesInUse() && workingTimeResume()) [[unlikely]]
        return 0;
    if (isUp()) return 0;  // nothing open: nothing to resume
    if (Crew::anyLive() && crewResume()) [[unlikely]]
        return 0;
    if (openStops_ == 1) updateState();  // the down time ends here
    --openStops_;
    if (isUp()) {
        downState_ = 0;
        if (machineTraceEnabled())
            recordStateChange(kavrin::time(), getname(holder), nodeId(holder), false, resumingFor_);
        if (partInProgress_) {
            partResumedAt_ = kavrin::time();
            schedulePartEnd();
        } else if (!connected() && !holding_) {
            // What continueWork comes to outside a line, its statistics
            // being up to the clock already: the next part from nothing.
            waiting_ = false;
            startPart();
        } else {
            continueWork();
        }
        if (!deferred_.empty()) [[unlikely]]
            unparkChecks();
    }
    markChanged();
    return 0;
}

double Machine::resumeObject(int id, int /*stateProfile*/) { return resumeObject(id); }

void Machine::updateState() {
    const double now = kavrin::time();
    const double passed = std::max(0.0, now - lastChange_);
    if (!isUp())
        timeDownTotal_ += passed;
    else if (holding_)
        timeBlockedTotal_ += passed;
    else if (waiting_)
        timeStarvedTotal_ += passed;
    else
        timeUpTotal_ += passed;
    if (passed > 0 && isUp() && (holding_ || waiting_) && machineTraceEnabled())
        recordFlowSpan(lastChange_, now, nodeId(holder), holding_);
    lastChange_ = std::max(lastChange_, now);
    markChanged();
}

void Machine::updateAll() {
    for (Machine* m : liveMachines())
        if (m->holder && m->counting_) m->updateState();
    settleAll();
}

void Machine::markChanged() {
    if (markedIndex_ != notMarked) return;
    auto& marked = markedMachines();
    markedIndex_ = static_cast<std::uint32_t>(marked.size());
    marked.push_back(this);
}

void Machine::settle() {
    if (markedIndex_ == notMarked) return;
    auto& marked = markedMachines();
    Machine* moved = marked.back();
    marked[markedIndex_] = moved;
    moved->markedIndex_ = markedIndex_;
    marked.pop_back();
    markedIndex_ = notMarked;
    writeVariables();
}

void Machine::refreshVariable(TreeNode* variable) {
    // variable -> its object's variable container -> the object
    // A read sees the time since the last change counted: the state a
    // machine stays in adds up while nothing happens to it.
    if (FlowStation* station = stationOf(up(up(variable)))) station->refreshStatistics();
}

void Machine::refreshStatistics() {
    if (counting_) updateState();
    settle();
}

void Machine::settleAll() {
    // writeVariables reads no lazy variable, so the list only shrinks here.
    auto& marked = markedMachines();
    // The end of a run marks nearly every machine, in the order of their
    // events: taken in the order they were made, which is the order their
    // variables lie in memory, their writes run through it front to back.
    const auto settle = [](Machine* m) {
        m->markedIndex_ = notMarked;
        m->writeVariables();
    };
    const auto& live = liveMachines();
    if (marked.size() > live.size() / 4) {
        for (Machine* m : live)
            if (m->markedIndex_ != notMarked) settle(m);
    } else {
        for (Machine* m : marked) settle(m);
    }
    marked.clear();
}

double Machine::cycleTime() {
    // A number, read at once when it is one timeValue gives back as it is.
    if (cycletime_ && !isCode(cycletime_)) {
        const double value = api::get(cycletime_);
        if (value == 0) return 0;
        if (value > 0 && std::isfinite(value)) return value;
    }
    return timeValue(cycletime_, holder, "cycletime", "no parts");
}

namespace {
std::string shortestText(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

void Machine::startPart() {
    // Most machines make no parts.
    if (const double duration = cycleTime(); duration > 0) startPart(duration);
}

void Machine::lineChanged() {
    if (holder) api::createevent(holder, 0, lineChangedCode, nullptr, nullptr);
}

void Machine::startPart(double duration) {
    if (!holder) return;
    if (duration <= 0) return;  // this machine makes no parts
    if (!isUp()) {
        // Taken while it went down on the way (code run for the part
        // before stopped it): the part waits, paused, for it to come up.
        partInProgress_ = true;
        partRemaining_ = duration;
        return;
    }
    // Parts that end when they start would make parts forever at one time:
    // refused once the clock, or the run's stop time, is too large for the
    // cycle time to move it.
    const double now = kavrin::time();
    const double stop = kavrin::runStopTime();
    const double horizon = std::isfinite(stop) && stop > now ? stop : now;
    if (horizon + duration <= horizon)
        throw std::runtime_error("cycletime " + shortestText(duration) + " of " + nodePath(holder) +
                                 " cannot advance the clock at time " + shortestText(horizon));
    partInProgress_ = true;
    partRemaining_ = duration;
    partResumedAt_ = kavrin::time();
    schedulePartEnd();
}

void Machine::schedulePartEnd() {
    if (!deferred_.empty()) [[unlikely]]
        unparkChecks();
    ++partGeneration_;
    api::createevent(holder, partRemaining_, partDoneCode, reinterpret_cast<void*>(partGeneration_), nullptr);
}

void Machine::pausePart() {
    if (!partInProgress_) return;
    partRemaining_ = std::max(0.0, partRemaining_ - (kavrin::time() - partResumedAt_));
    ++partGeneration_;  // the pending part end no longer counts
}

void Machine::writeVariables() {
    written_ = true;
    write(state_, isUp() ? 0 : downState_);
    if (!statistics_) return;
    TreeNode* const* s = statistics_.get();
    const double total = timeUpTotal_ + timeDownTotal_ + timeStarvedTotal_ + timeBlockedTotal_;
    const double values[statisticsCount] = {
        static_cast<double>(openStops_),
        stopCount_,
        timeDownTotal_,
        timeUpTotal_,
        total > 0 ? (timeUpTotal_ + timeStarvedTotal_ + timeBlockedTotal_) / total : 1.0,
        partCount_,
        timeStarvedTotal_,
        timeBlockedTotal_,
    };
    for (int i = 0; i < statisticsCount; ++i) write(s[i], values[i]);
}

// The warm-up ends: what each Machine counts starts again from zero at the
// clock, while its state and the part in progress go on.
void restartMachineStatistics() {
    for (Machine* m : liveMachines()) {
        if (!m->holder) continue;
        m->updateState();
        m->workedBefore_ += m->timeUpTotal_;
        m->workStops_.clear();
        m->countedFrom_ = kavrin::time();
        m->stopCount_ = m->timeDownTotal_ = m->timeUpTotal_ = m->partCount_ = 0;
        m->timeStarvedTotal_ = m->timeBlockedTotal_ = 0;
        m->crewWaits_.clear();
        m->markChanged();
    }
}

std::vector<MachineStates> machineStates() {
    // In line order (stationsInLineOrder); one outside the model's tree
    // after, by node id.
    std::unordered_map<TreeNode*, double> place;
    const std::vector<StationRecord> line = stationsInLineOrder();
    for (std::size_t i = 0; i < line.size(); ++i) place[line[i].node] = static_cast<double>(i);
    std::vector<std::pair<double, Machine*>> machines;
    for (Machine* m : liveMachines())
        if (m->holder) {
            const auto at = place.find(m->holder);
            machines.emplace_back(at != place.end() ? at->second : 1e15 + nodeId(m->holder), m);
        }
    std::sort(machines.begin(), machines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MachineStates> out;
    for (const auto& [id, m] : machines) {
        m->updateState();
        MachineStates s;
        s.name = getname(m->holder);
        const bool makesParts = m->cycletime_ && (isCode(m->cycletime_) || api::get(m->cycletime_) > 0);
        (makesParts ? s.working : s.idle) = m->timeUpTotal_;
        s.starved = m->timeStarvedTotal_;
        s.blocked = m->timeBlockedTotal_;
        s.down = m->timeDownTotal_;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace kavrin::content
