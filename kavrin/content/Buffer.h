// Buffer: a store between stations of a line, "/Kavrin/Buffer". It holds
// up to "capacity" parts (read at each reset; 0 is no buffer, a part only
// passes through when a station after it takes it at once; math.huge
// has no limit; a negative or NaN capacity is refused) and gives them on
// first in, first out. Variables:
//   "contents"               parts it holds now
//   "stats_entered"          parts that came in since the reset
//   "stats_maxcontents"      the most it held
//   "stats_averagecontents"  parts held on average over time
#pragma once

#include "host/KavrinEventHandler.h"
#include "kavrin/content/LineFlow.h"

namespace kavrin::content {

class Buffer final : public KavrinEventHandler, public FlowStation {
public:
    static constexpr const char* className = "Buffer";

    void bindVariables() override;
    double onReset() override;

    bool acceptPart() override;
    void restartStatistics() override;
    bool givePart() override;
    void roomFreed() override;
    void partAvailable() override;
    void refreshStatistics() override;
    double partsHeld() const override { return contents_; }

    // Brings the time-weighted contents up to the clock and writes the variables.
    void updateState();

private:
    void change(double delta);
    void writeVariables();

    TreeNode* capacityVar_ = nullptr;
    TreeNode* contentsVar_ = nullptr;
    TreeNode* enteredVar_ = nullptr;
    TreeNode* maxVar_ = nullptr;
    TreeNode* averageVar_ = nullptr;

    bool counting_ = false;  // reset since it was made or opened
    double capacity_ = 0;
    double contents_ = 0;
    double entered_ = 0;
    double max_ = 0;
    double integral_ = 0;  // contents over time since the reset
    double resetAt_ = 0;
    double lastChange_ = 0;
};

}  // namespace kavrin::content
