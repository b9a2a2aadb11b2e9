// Guarded calls into module objects that name the call after the node
// involved, building the name only when a failure is reported.
#pragma once

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

// Reports "<what> of <path of n>" (n looked up again by id: the call may
// have deleted it).
void reportNodeCallFailure(const char* what, std::uint64_t nodeId, std::string_view description);

// Guarded calls made so far: the run tells by it whether an event's code
// called into objects (EventWarming.h).
extern std::uint64_t g_guardedCalls;

template <class F>
bool guardedOn(const char* what, TreeNode* n, F&& f) {
    ++g_guardedCalls;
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
