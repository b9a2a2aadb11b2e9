// Sink: the last station of a line, "/Kavrin/Sink". It takes every part it
// is offered, and every part a Buffer before it holds, and counts it in
// "stats_parts".
#pragma once

#include "host/KavrinEventHandler.h"
#include "kavrin/content/LineFlow.h"

namespace kavrin::content {

class Sink final : public KavrinEventHandler, public FlowStation {
public:
    static constexpr const char* className = "Sink";

    void bindVariables() override;
    double onReset() override;

    bool acceptPart() override;
    void partAvailable() override;
    void restartStatistics() override;
    bool canSend() const override { return false; }

private:
    TreeNode* parts_ = nullptr;
    double partCount_ = 0;
};

}  // namespace kavrin::content
