#include "kavrin/engine/LazyVariables.h"

namespace kavrin {

void setLazyVariables(LazyRefresh refresh, LazySettle settle) {
    detail::engine().wiring.lazyRefresh = refresh;
    detail::engine().wiring.lazySettle = settle;
}

void markLazy(TreeNode* variable) {
    if (variable) variable->setFlag(detail::flagLazy, true);
}

}  // namespace kavrin
