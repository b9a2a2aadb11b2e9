// FrequencyBreak: plans a count of interruptions per member over the whole
// run, evenly spaced (evenDistribution not 0) or at random centres drawn
// from random stream 0. The count is the frequency trigger's result
// truncated toward zero: a number of interruptions, not a rate.
#pragma once

#include "breaks/Break.h"

class BreakManager;

class FrequencyBreak : public Break {
public:
    FrequencyBreak();
    ~FrequencyBreak() override;

    void bindVariables() override;
    void generateBreakDownTimes(TreeNode* member) override;
    // The number of interruptions to plan for the member.
    virtual int getBreakCount(TreeNode* member);

    bool isEvenDistribution();

    TreeNode* frequency = nullptr;
    TreeNode* evenDistribution = nullptr;

private:
    void planEvenly(TreeNode* member, int count, double total, BreakManager& manager);
    void planAtRandom(TreeNode* member, int count, double total, BreakManager& manager);
};
