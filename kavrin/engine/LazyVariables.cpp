#include "kavrin/engine/LazyVariables.h"

namespace kavrin::detail {
LazyRefresh g_lazyRefresh = nullptr;
LazySettle g_lazySettle = nullptr;
}  // namespace kavrin::detail

namespace kavrin {

void setLazyVariables(LazyRefresh refresh, LazySettle settle) {
    detail::g_lazyRefresh = refresh;
    detail::g_lazySettle = settle;
}

void markLazy(TreeNode* variable) {
    if (variable) variable->setFlag(detail::flagLazy, true);
}

}  // namespace kavrin
