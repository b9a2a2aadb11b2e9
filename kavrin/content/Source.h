// Source: the first station of a line, "/Kavrin/Source". It makes a part
// every "interarrivaltime" (a number, or code run with the source as
// param(1) for every part; 0 makes none, a negative or NaN one is refused)
// from each reset on, the first one interarrival time after the reset, and
// hands it to the first station after it that takes it. A part no station
// after it takes waits in the source, which is blocked and makes no more
// until it has handed it on; the next interarrival time runs from then.
// With no station after it, its parts leave the model. Variables:
//   "stats_parts"        parts made
//   "stats_timeblocked"  model time spent holding a part nobody took
#pragma once

#include "host/KavrinEventHandler.h"
#include "kavrin/content/LineFlow.h"

namespace kavrin::content {

class Source final : public KavrinEventHandler, public FlowStation {
public:
    static constexpr const char* className = "Source";

    void bindVariables() override;
    double onReset() override;
    double onTimerEvent(TreeNode* involved, int code, void* data) override;

    bool givePart() override;
    void restartStatistics() override;
    void roomFreed() override;
    void refreshStatistics() override;
    void lineChanged() override;
    double partsHeld() const override { return holding_ ? 1 : 0; }
    bool canReceive() const override { return false; }

    // Brings the blocked time up to the clock and writes the variables.
    void updateState();

private:
    static constexpr int arrivalCode = 1;
    static constexpr int lineChangedCode = 2;
    void scheduleArrival();
    void handOn();  // the part just made or held
    void released();
    void writeVariables();

    TreeNode* interarrival_ = nullptr;
    TreeNode* parts_ = nullptr;
    TreeNode* timeBlocked_ = nullptr;

    bool counting_ = false;  // reset since it was made or opened
    bool holding_ = false;
    double partCount_ = 0;
    double blockedTotal_ = 0;
    double lastChange_ = 0;
};

}  // namespace kavrin::content
