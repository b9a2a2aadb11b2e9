// The object allocator: every module object lives in blocks counted here,
// small ones in the block arena beside the nodes they were made with.
#include <cstdlib>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/TestHooks.h"
#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/BudgetCheckpoint.h"

namespace kavrin {

std::size_t liveObjectCount() { return kavrin::detail::engine().liveBlocks; }
#if KAVRIN_TESTING
void failNextAllocation() { kavrin::detail::engine().failNext = true; }
#endif

}  // namespace kavrin

namespace kavrin::api {

void* kavrinmalloc(std::size_t size) {
#if KAVRIN_TESTING
    if (kavrin::detail::engine().failNext) {
        kavrin::detail::engine().failNext = false;
        return nullptr;
    }
#endif
    // Past the budget: refused, as an allocator out of memory refuses.
    if (size >= kavrin::detail::kLargeAllocation ? kavrin::detail::overBudget(size)
                                                 : kavrin::detail::budgetCheckpoint()) [[unlikely]]
        return nullptr;
    void* p = kavrin::detail::BlockArena::allocate(size);
    if (p) ++kavrin::detail::engine().liveBlocks;
    return p;
}

void kavrinfree(void* p) {
    if (!p) return;
    kavrin::detail::BlockArena::release(p);
    --kavrin::detail::engine().liveBlocks;
}

}  // namespace kavrin::api
