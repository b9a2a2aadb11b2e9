// The engine's checkpoints against the memory budget. Measuring costs more
// than an event, so the hot calls (trigger code, events, module
// allocations) only count down and measure every kCheckEvery calls; a
// large allocation is measured at once with its size added.
#pragma once

#include <cstddef>

namespace kavrin::detail {

constexpr int kCheckEvery = 1 << 16;
constexpr std::size_t kLargeAllocation = 1 << 20;  // measured at once
extern int g_budgetCountdown;

// True when the heap, with extra bytes more, is past the budget; remembers
// it for memoryBudgetPassed(). Restarts the countdown.
bool overBudget(std::size_t extra);

// The countdown; true when a measurement found the heap past the budget.
inline bool budgetCheckpoint() {
    if (--g_budgetCountdown > 0) [[likely]]
        return false;
    return overBudget(0);
}

}  // namespace kavrin::detail
