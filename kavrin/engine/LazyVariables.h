// Variables brought up to date when read (see setLazyVariables).
#pragma once

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

// Before n's number is read.
inline void refreshIfLazy(TreeNode* n) {
    if (n->has(flagLazy) && engine().wiring.lazyRefresh) [[unlikely]]
        engine().wiring.lazyRefresh(n);
}
// At the end of a reset or a run.
inline void settleLazyVariables() {
    if (engine().wiring.lazySettle) engine().wiring.lazySettle();
}

}  // namespace kavrin::detail
