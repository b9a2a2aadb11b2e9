// A Machine's side of the line: what it takes, what it hands on, and when it
// is starved or blocked (LineFlow.h has the protocol). Every change of state
// first brings the statistics up to the clock, so the time before it counts
// for the state it ends.
#include "kavrin/content/Machine.h"

namespace kavrin::content {

bool Machine::acceptPart() {
    if (!isUp() || !waiting_) return false;
    const double duration = cycleTime();
    // The cycle time's code may have stopped it, or given it a part.
    if (duration <= 0 || !isUp() || !waiting_) return false;
    updateState();
    waiting_ = false;
    startPart(duration);
    return true;
}

bool Machine::givePart() {
    if (!isUp() || !holding_) return false;
    updateState();
    holding_ = false;
    takeNext();
    return true;
}

void Machine::roomFreed() {
    if (isUp() && holding_) tryHandOff();
}

void Machine::partAvailable() {
    if (isUp() && waiting_) takeNext();
}

void Machine::finishPart() {
    if (hasDownstream()) {
        holding_ = true;
        tryHandOff();
    } else {
        takeNext();
    }
}

void Machine::continueWork() {
    if (holding_)
        tryHandOff();
    else
        takeNext();
}

void Machine::tryHandOff() {
    updateState();
    // Not holding while offering: room freed on the way must not offer the
    // same part again. With no station after it left, the part leaves.
    holding_ = false;
    const bool taken = !hasDownstream() || offerDownstream();
    holding_ = !taken;
    if (!taken) return;  // blocked until the next station has room
    takeNext();
}

void Machine::takeNext() {
    updateState();
    if (!hasUpstream()) {
        waiting_ = false;
        startPart();
        return;
    }
    const double duration = cycleTime();
    if (duration <= 0) return;                           // makes no parts, so takes none
    if (!isUp() || partInProgress_ || holding_) return;  // what the cycle time's code did
    waiting_ = false;                                    // a part offered while asking is not for this call
    if (askUpstream()) {
        startPart(duration);
    } else {
        waiting_ = true;  // starved until the station before has a part
        markChanged();
    }
}

}  // namespace kavrin::content
