// The memory budget: the process's memory in use, measured at checkpoints
// the engine sets, against a limit the command line sets. Part of the
// engine's public face (Engine.h includes it).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "host/Export.h"

namespace kavrin {

// The heap would pass the memory budget.
class KAVRIN_VISIBLE MemoryBudgetError : public std::runtime_error {
public:
    MemoryBudgetError();
};

// Bytes of memory the process holds (its resident set; under the address
// sanitizer the bytes allocated).
KAVRIN_VISIBLE std::size_t heapInUse();
// Half the machine's memory, or of the process's cgroup limit when lower.
KAVRIN_VISIBLE std::size_t defaultMemoryBudget();
// 0: no budget; until set, defaultMemoryBudget(). Checked at trigger
// calls, events, new nodes and allocations, so a reset or run past it
// stops within a few milliseconds.
KAVRIN_VISIBLE void setMemoryBudget(std::size_t bytes);
KAVRIN_VISIBLE std::size_t memoryBudget();
// Measures now: true when the heap with extra bytes more passes the budget.
KAVRIN_VISIBLE bool memoryWouldPassBudget(std::size_t extra);
// Whether a measurement found the budget passed since the last clear.
KAVRIN_VISIBLE bool memoryBudgetPassed();
KAVRIN_VISIBLE void clearMemoryBudgetPassed();
// What MemoryBudgetError says sets the budget, in its parentheses:
// "--memory-limit sets it" until changed.
KAVRIN_VISIBLE void setMemoryBudgetOrigin(std::string origin);
// "64 MiB", "1.5 GiB", "300 bytes".
KAVRIN_VISIBLE std::string formatBytes(std::size_t bytes);

}  // namespace kavrin
