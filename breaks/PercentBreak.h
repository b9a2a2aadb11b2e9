// PercentBreak: a FrequencyBreak whose count follows from the share of the
// run the member is to be up (upTimePercent, a fraction of 1) and the
// average length of one interruption (avgDownTime). The count is written
// into the frequency variable, which is never evaluated here.
#pragma once

#include "breaks/FrequencyBreak.h"

class PercentBreak : public FrequencyBreak {
public:
    PercentBreak();
    ~PercentBreak() override;

    void bindVariables() override;
    // totalTime * (1 - upTimePercent) / avgDownTime, truncated; 0 (and
    // frequency untouched) when avgDownTime is not positive.
    int getBreakCount(TreeNode* member) override;

    TreeNode* upTimePercent = nullptr;
    TreeNode* avgDownTime = nullptr;
};
