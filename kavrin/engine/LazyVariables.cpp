/*
 * Keeps the three lazy-variable hooks in the engine state, a later call replacing all three, and
 * flags single nodes as lazy.
 */
#include "kavrin/engine/LazyVariables.h"
#include "kavrin/engine/EngineState.h"

namespace kavrin {

void setLazyVariables(LazyRefresh refresh, LazySettle settle, LazyMade made) {
    detail::engine().wiring.lazyRefresh = refresh;
    detail::engine().wiring.lazySettle = settle;
    detail::engine().wiring.lazyMade = made;
}

void markLazy(TreeNode* variable) {
    if (variable) variable->setFlag(detail::flagLazy, true);
}

}  // namespace kavrin
