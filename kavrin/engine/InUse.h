// Deferred destruction: nothing is freed while code that may hold it runs.
//
// Every call from the host into model or module code (a handler, a
// command, trigger code, a bind pass) runs inside an InUse scope. While
// any scope is open, a node that is deleted dies at once for every lookup
// (its id names nothing, its pending events are dropped), but its memory,
// its subtree and its data stay until the outermost scope closes; a data
// object taken off a node is kept the same way. So a handler whose own
// object, involved node or trigger was deleted under it returns through
// memory that is still there, and can tell by its ids what is gone. A
// bundle is the exception: no code but the host's own bundle functions
// ever holds one, and they call out to nothing, so a bundle taken off a
// node is freed at once.
#pragma once

#include <cstdint>

#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

// Frees what was deferred; run when the outermost scope closes.
void releaseDeferred();

class InUse {
public:
    InUse() { ++engine().inUseDepth; }
    ~InUse() {
        if (--engine().inUseDepth == 0 && engine().deferredPending) releaseDeferred();
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
};

inline bool destructionDeferred() { return engine().inUseDepth > 0; }

// Keeps a detached subtree (already unregistered) until release.
void deferSubtree(TreeNode* root);
// Keeps a node's former data until release.
void deferData(std::uint8_t kind, decltype(TreeNode::data) data);

}  // namespace kavrin::detail
