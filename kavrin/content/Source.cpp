/*
 * Makes parts one at a time: an arrival event makes a part and offers it downstream, and only once
 * that part is gone is the next arrival planned. A part nobody takes stays held until a station
 * asks for it, room is freed or the line changes. Blocked time is added up whenever the state is
 * brought up to the clock.
 */
#include "kavrin/content/Source.h"

#include <algorithm>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

void Source::bindVariables() {
    api::bindobjectclassvariable(holder, interarrival_, "interarrivaltime", className);
    api::bindobjectclassvariable(holder, parts_, "stats_parts", className);
    api::bindobjectclassvariable(holder, timeBlocked_, "stats_timeblocked", className);
    markLazy(timeBlocked_);
    KavrinEventHandler::bindVariables();
}

double Source::onReset() {
    // Only a plain number is checked up front; code gives its value anew for each part.
    if (interarrival_ && !isCode(interarrival_))
        requireNotNegative(api::get(interarrival_), holder, "interarrivaltime", "no parts");
    KavrinEventHandler::onReset();
    counting_ = true;
    holding_ = false;
    partCount_ = 0;
    blockedTotal_ = 0;
    lastChange_ = kavrin::time();
    scheduleArrival();
    writeVariables();
    return 0;
}

double Source::onTimerEvent(TreeNode* involved, int code, void* data) {
    if (code == lineChangedCode) {
        if (holding_) handOn();
        return 0;
    }
    if (code != arrivalCode) return KavrinEventHandler::onTimerEvent(involved, code, data);
    if (holding_) return 0;  // cannot happen: no arrival is planned while a part waits
    // Comes before holding_ is set, so the time up to this arrival does not count as blocked.
    updateState();
    partCount_ += 1;
    holding_ = true;
    handOn();
    writeVariables();
    return 0;
}

bool Source::givePart() {
    if (!holding_) return false;
    released();
    return true;
}

void Source::roomFreed() {
    if (holding_) handOn();
}

// The zero-delay event makes the offer run from onTimerEvent, not inside the call that changed the
// line.
void Source::lineChanged() {
    if (holder) api::createevent(holder, 0, lineChangedCode, nullptr, nullptr);
}

void Source::handOn() {
    // Not holding while offering: the room the offer frees on the way must
    // not bring the same part back here. With nothing after it the part
    // leaves the model.
    holding_ = false;
    const bool taken = !hasDownstream() || offerDownstream();
    // Set again even when the part was taken, because released() counts blocked time only while
    // holding_ is true.
    holding_ = true;
    if (taken) released();
}

// With a gap of 5, a part made at 5 and taken at 8 adds 3 to the blocked time, and the next
// arrives at 13.
void Source::released() {
    updateState();
    holding_ = false;
    scheduleArrival();
    writeVariables();
}

void Source::scheduleArrival() {
    const double gap = timeValue(interarrival_, holder, "interarrivaltime", "no parts");
    // A gap of 0 ends the chain: no arrival is pending then, and the next reset starts it again.
    if (gap > 0 && holder) api::createevent(holder, gap, arrivalCode, nullptr, nullptr);
}

void Source::updateState() {
    const double now = kavrin::time();
    if (holding_) blockedTotal_ += std::max(0.0, now - lastChange_);
    lastChange_ = std::max(lastChange_, now);
    writeVariables();
}

void Source::refreshStatistics() {
    if (counting_) updateState();
}

void Source::writeVariables() {
    if (parts_) api::set(parts_, partCount_);
    if (timeBlocked_) api::set(timeBlocked_, blockedTotal_);
}

void Source::restartStatistics() {
    // Moves lastChange_ to now, so a part held across the restart counts as blocked only from here
    // on.
    updateState();
    partCount_ = blockedTotal_ = 0;
    writeVariables();
}

}  // namespace kavrin::content
