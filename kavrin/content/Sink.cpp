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

void Sink::restartStatistics() {
    partCount_ = 0;
    if (parts_) api::set(parts_, 0);
}

}  // namespace kavrin::content
