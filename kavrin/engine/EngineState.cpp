// The one engine state: made as the engine loads, replaced whole by
// restartEngine().
#include "kavrin/engine/EngineState.h"

#include <stdexcept>

#include "host/KitVersion.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/TestHooks.h"

namespace kavrin::detail {
namespace {
EngineState* makeState(const EngineWiring* wiring) {
    auto* s = new EngineState;
    if (wiring) {
        s->wiring = *wiring;
    } else {
        s->wiring.listAllocSize = kit_version::listAllocSize;
        s->wiring.objectAllocSize = kit_version::objectAllocSize;
    }
    return s;
}
}  // namespace

// Made before any library that links the engine starts (they give their
// wiring as they load) and never destroyed: objects of other libraries
// may still reach it while the process exits.
EngineState* g_engine = makeState(nullptr);

}  // namespace kavrin::detail

namespace kavrin {

void restartEngine() {
    using namespace detail;
    EngineState& old = engine();
    if (old.activity || old.inUseDepth > 0) throw std::logic_error("restartEngine: the engine is in use");
    std::vector<TreeNode*> roots;
    if (old.model) roots.push_back(old.model);
    if (old.library) roots.push_back(old.library);
    old.events.clear();
    destroyNow(std::move(roots));
    const EngineWiring wiring = old.wiring;
    api::loc_clock = 0;
    g_engine = makeState(&wiring);
    delete &old;
}

#if KAVRIN_TESTING
void freshEngineState() { restartEngine(); }
#endif

}  // namespace kavrin
