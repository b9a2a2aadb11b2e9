// Guarded calls into module objects that name the call after the node
// involved, building the name only when a failure is reported.
#pragma once

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

// Reports "<what> of <path of n>" (n looked up again by id: the call may
// have deleted it).
void reportNodeCallFailure(const char* what, std::uint64_t nodeId, std::string_view description);

template <class F>
bool guardedOn(const char* what, TreeNode* n, F&& f) {
    ++engine().guardedCalls;
    std::uint64_t id = n ? registry().idOf(n) : 0;
    InUse scope;
    try {
        f();
        return true;
    } catch (...) {
        reportNodeCallFailure(what, id, describeCurrentException());
        return false;
    }
}

}  // namespace kavrin::detail
