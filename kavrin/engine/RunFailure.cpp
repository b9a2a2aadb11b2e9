/*
 * Turns whatever stops a reset or run into one exception with one message. PhaseScope sets the
 * phase in the shared engine state; while it lasts, notePhaseFailure and noteModuleLine leave
 * notes there. stopOnNotedFailure and failPhase pass a noted failure, or the exception in flight,
 * to failPhaseWith, which marks the model broken and throws StopRequested or RunError. The wording
 * depends on the phase, so these must run before the scope ends.
 */
#include "kavrin/engine/RunFailure.h"

#include <charconv>
#include <new>
#include <optional>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

namespace {

std::string shortest(double v) {
    // The shortest form that reads back as the same double takes at most 24 characters, as
    // -2.2250738585072014e-308 does, so the conversion cannot run out of room.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string prefix() {
    if (engine().phase == Phase::run) return "runmodel failed at time " + shortest(api::loc_clock) + ": ";
    return "resetmodel failed: ";
}

// Raises the exception being handled again to test its type; with none in flight, the bare throw
// would end the program through std::terminate.
bool isOutOfMemory() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string describeInFlight() {
    try {
        throw;
    } catch (const TriggerError& e) {
        return e.what();
    } catch (const MemoryBudgetError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return memoryBudgetPassed() ? MemoryBudgetError().what() : std::string("out of memory");
    } catch (...) {
        std::string d = describeCurrentException();
        // A module whose allocation the budget refused fails in its own way,
        // perhaps with a line saying what it was making.
        if (memoryBudgetPassed())
            return engine().moduleLine.empty() ? std::string(MemoryBudgetError().what())
                                               : engine().moduleLine + ": " + MemoryBudgetError().what();
        // With the module line "bad size" and d "integer failure 3", the result is "bad size
        // (integer failure 3)".
        if (d.rfind("integer failure", 0) == 0 && !engine().moduleLine.empty())
            d = engine().moduleLine + " (" + d + ")";
        return d;
    }
}
}  // namespace

PhaseScope::PhaseScope(Phase p) : outer_(engine().phase) {
    // Only an outermost scope starts with no notes; a nested one keeps them, so the outer phase
    // can still stop on an earlier failure.
    if (outer_ == Phase::none) {
        engine().noted.reset();
        engine().moduleLine.clear();
        clearMemoryBudgetPassed();
    }
    engine().phase = p;
}

PhaseScope::~PhaseScope() { engine().phase = outer_; }

}  // namespace kavrin::detail

namespace kavrin {

bool modelResettingOrRunning() { return detail::engine().phase != detail::Phase::none; }

}  // namespace kavrin

namespace kavrin::detail {

bool notePhaseFailure(std::string_view call, std::string_view description) {
    if (engine().phase == Phase::none) return false;
    if (!engine().noted) engine().noted = std::string(call) + " failed: " + std::string(description);
    return true;
}

void noteModuleLine(std::string_view line) {
    if (engine().phase != Phase::none) engine().moduleLine = line;
}

void stopOnNotedFailure() {
    if (engine().noted) failPhaseWith(*engine().noted);
}

void failPhaseWith(const std::string& cause) {
    // Set before either throw, so an interrupted phase leaves the model broken just as a failed
    // one does.
    engine().broken = true;
    if (stopFlagged()) {
        if (engine().phase == Phase::run) throw StopRequested("interrupted at time " + shortest(api::loc_clock));
        throw StopRequested("interrupted during the reset");
    }
    throw RunError(prefix() + cause);
}

void failPhase(const char* what, std::uint64_t nodeId) {
    // A failure noted earlier wins over the exception now in flight, which then goes undescribed.
    if (engine().noted) failPhaseWith(*engine().noted);
    std::string cause = describeInFlight();
    // A trigger's message already says where it ran.
    bool named = false;
    try {
        throw;
    } catch (const TriggerError&) {
        named = true;
    } catch (...) {}
    if (!named) {
        TreeNode* n = nodeFromId(nodeId);
        std::string where = std::string(what) + " of " + (n ? nodePath(n) : std::string("a deleted node"));
        // Memory runs out where the records are made, after the trigger that
        // gave their count or length.
        if ((memoryBudgetPassed() || isOutOfMemory()) && engine().moduleLine.empty())
            if (const std::string trigger = lastTrigger(); !trigger.empty()) where += ", after " + trigger;
        cause = where + ": " + cause;
    }
    failPhaseWith(cause);
}

bool modelBroken() { return engine().broken; }
void setModelBroken(bool broken) { engine().broken = broken; }

namespace {
// Borrowed, not owned: the flag must outlive its use here, since each check reads it afresh.
const volatile std::sig_atomic_t* g_stopFlag = nullptr;
}  // namespace

}  // namespace kavrin::detail

namespace kavrin {

void watchStopFlag(const volatile std::sig_atomic_t* flag) { detail::g_stopFlag = flag; }

bool stopFlagged() { return detail::g_stopFlag && *detail::g_stopFlag != 0; }

int stopFlagValue() noexcept { return detail::g_stopFlag ? *detail::g_stopFlag : 0; }

}  // namespace kavrin
