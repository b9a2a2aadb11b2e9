#include "kavrin/content/Buffer.h"

#include <algorithm>
#include <cmath>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

void Buffer::bindVariables() {
    api::bindobjectclassvariable(holder, capacityVar_, "capacity", className);
    api::bindobjectclassvariable(holder, contentsVar_, "contents", className);
    api::bindobjectclassvariable(holder, enteredVar_, "stats_entered", className);
    api::bindobjectclassvariable(holder, maxVar_, "stats_maxcontents", className);
    api::bindobjectclassvariable(holder, averageVar_, "stats_averagecontents", className);
    markLazy(averageVar_);
    KavrinEventHandler::bindVariables();
}

double Buffer::onReset() {
    const double c = capacityVar_ ? api::get(capacityVar_) : 0;
    requireNotNegative(c, holder, "capacity", "no room of its own; math.huge: no limit");
    KavrinEventHandler::onReset();
    counting_ = true;
    capacity_ = std::floor(c);
    contents_ = entered_ = max_ = integral_ = 0;
    resetAt_ = lastChange_ = kavrin::time();
    writeVariables();
    return 0;
}

bool Buffer::acceptPart() {
    if (contents_ < capacity_) {
        change(+1);
        tellDownstreamOfPart();
        return true;
    }
    // Empty and with no room of its own: through, when one after takes it now.
    if (contents_ == 0 && offerDownstream()) {
        updateState();
        entered_ += 1;
        writeVariables();
        return true;
    }
    return false;
}

bool Buffer::givePart() {
    if (contents_ > 0) {
        change(-1);
        tellUpstreamOfRoom();
        return true;
    }
    if (askUpstream()) {
        updateState();
        entered_ += 1;
        writeVariables();
        return true;
    }
    return false;
}

// Room after a capacity-0 buffer reaches the stations before it. (A buffer
// with room of its own has taken what they offered already.)
void Buffer::roomFreed() {
    if (capacity_ == 0) tellUpstreamOfRoom();
}

// A part before it comes in while there is room, else, through a buffer
// of capacity 0, reaches the stations after it.
void Buffer::partAvailable() {
    if (contents_ < capacity_) {
        bool took = false;
        while (contents_ < capacity_ && askUpstream()) {
            change(+1);
            took = true;
        }
        if (took) tellDownstreamOfPart();
    } else if (contents_ == 0) {
        tellDownstreamOfPart();
    }
}

void Buffer::change(double delta) {
    updateState();
    contents_ += delta;
    if (delta > 0) entered_ += delta;
    max_ = std::max(max_, contents_);
    writeVariables();
}

void Buffer::updateState() {
    const double now = kavrin::time();
    integral_ += contents_ * std::max(0.0, now - lastChange_);
    lastChange_ = std::max(lastChange_, now);
    writeVariables();
}

void Buffer::refreshStatistics() {
    if (counting_) updateState();
}

void Buffer::writeVariables() {
    if (contentsVar_) api::set(contentsVar_, contents_);
    if (enteredVar_) api::set(enteredVar_, entered_);
    if (maxVar_) api::set(maxVar_, max_);
    const double span = lastChange_ - resetAt_;
    if (averageVar_) api::set(averageVar_, span > 0 ? integral_ / span : contents_);
}

// The average and the most held count from now, starting from what it holds.
void Buffer::restartStatistics() {
    updateState();
    entered_ = integral_ = 0;
    max_ = contents_;
    resetAt_ = lastChange_;
    writeVariables();
}

}  // namespace kavrin::content
