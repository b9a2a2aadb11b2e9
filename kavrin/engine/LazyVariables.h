// Variables brought up to date when read (see setLazyVariables).
#pragma once

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

extern LazyRefresh g_lazyRefresh;
extern LazySettle g_lazySettle;

// Before n's number is read.
inline void refreshIfLazy(TreeNode* n) {
    if (n->has(flagLazy) && g_lazyRefresh) [[unlikely]]
        g_lazyRefresh(n);
}
// At the end of a reset or a run.
inline void settleLazyVariables() {
    if (g_lazySettle) g_lazySettle();
}

}  // namespace kavrin::detail
