#include "kavrin/content/Sink.h"

#include "kavrin/engine/Api.h"

namespace kavrin::content {

void Sink::bindVariables() {
    api::bindobjectclassvariable(holder, parts_, "stats_parts", className);
    KavrinEventHandler::bindVariables();
}

double Sink::onReset() {
    KavrinEventHandler::onReset();
    partCount_ = 0;
    if (parts_) api::set(parts_, 0);
    return 0;
}

bool Sink::acceptPart() {
    partCount_ += 1;
    if (parts_) api::set(parts_, partCount_);
    return true;
}

// A part waits in a station before (a Buffer): the sink takes all there are.
void Sink::partAvailable() {
    while (askUpstream()) acceptPart();
}

void Sink::restartStatistics() {
    partCount_ = 0;
    if (parts_) api::set(parts_, 0);
}

}  // namespace kavrin::content
