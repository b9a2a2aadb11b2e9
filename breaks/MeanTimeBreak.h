// MeanTimeBreak: alternates down and up times per member over the run,
// starting at the firstFailureTime trigger; downTime and upTime are
// evaluated for every step, so each may be drawn at random per member.
// Its intervals come out ordered and separated by positive gaps.
#pragma once

#include "breaks/Break.h"

class MeanTimeBreak : public Break {
public:
    MeanTimeBreak();
    ~MeanTimeBreak() override;

    void bindVariables() override;
    void generateBreakDownTimes(TreeNode* member) override;

    TreeNode* firstFailureTime = nullptr;
    TreeNode* upTime = nullptr;
};
