#include "kavrin/engine/InUse.h"
#include "kavrin/engine/EngineState.h"

#include <utility>
#include <vector>

namespace kavrin::detail {

namespace {

using DeferredData = TakenData;

std::vector<TreeNode*>& deferredSubtrees() { return engine().deferredSubtrees; }

std::vector<DeferredData>& deferredData() { return engine().deferredData; }

}  // namespace

void deferSubtree(TreeNode* root) {
    deferredSubtrees().push_back(root);
    engine().deferredPending = true;
}

void deferData(std::uint8_t kind, decltype(TreeNode::data) data) {
    if (kind == kindNone || kind == kindNumber) return;
    // A bundle is reached only through its node, by the host's bundle
    // functions, which run no other code while they hold it: once the node
    // reads as empty nothing can hold the bundle, so it goes at once. A
    // reset that replaces every schedule then reuses their rows instead of
    // taking fresh memory for a second set.
    if (kind == kindBundle) {
        freeData(kind, data);
        return;
    }
    deferredData().push_back(DeferredData{kind, data});
    engine().deferredPending = true;
}

void releaseDeferred() {
    // Destructors are module code and may delete more: what they delete
    // waits for the next round, not for a scope that will never close.
    // The data list keeps its room from round to round (a reset of a
    // million members defers a million data objects); this never runs
    // inside itself, as the depth it raises keeps scopes from reaching 0.
    static auto* data = new std::vector<DeferredData>;
    while (engine().deferredPending) {
        engine().deferredPending = false;
        std::vector<TreeNode*> subtrees;
        subtrees.swap(deferredSubtrees());
        data->swap(deferredData());
        ++engine().inUseDepth;
        for (const DeferredData& d : *data) freeData(d.kind, d.data);
        data->clear();
        if (!subtrees.empty()) destroyNow(std::move(subtrees));
        --engine().inUseDepth;
    }
}

}  // namespace kavrin::detail

namespace kavrin {

CallInProgress::CallInProgress() { ++detail::engine().inUseDepth; }

CallInProgress::~CallInProgress() {
    if (--detail::engine().inUseDepth == 0 && detail::engine().deferredPending) detail::releaseDeferred();
}

}  // namespace kavrin
