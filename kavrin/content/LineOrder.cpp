// The stations of the model in line order (Content.h).
#include <map>
#include <queue>
#include <vector>

#include "kavrin/content/Content.h"
#include "kavrin/content/LineFlow.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

std::vector<StationRecord> stationsInLineOrder() {
    // Tree order first: parents before children, children in rank order.
    std::vector<StationRecord> found;
    std::vector<TreeNode*> stack{api::model()};
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (const char* kind = stationKind(n)) found.push_back({n, kind});
        for (int i = static_cast<int>(api::content(n)); i >= 1; --i) stack.push_back(api::rank(n, i));
    }
    std::map<double, std::size_t> index;
    for (std::size_t i = 0; i < found.size(); ++i) index[nodeId(found[i].node)] = i;
    std::vector<std::vector<std::size_t>> after(found.size());
    std::vector<int> before(found.size(), 0);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (double id : stationOf(found[i].node)->downstreamIds())
            if (const auto at = index.find(id); at != index.end()) {
                after[i].push_back(at->second);
                ++before[at->second];
            }
    // Kahn's order, the station first in the tree taken first; connect
    // refuses loops, so every station is taken.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (before[i] == 0) ready.push(i);
    std::vector<StationRecord> out;
    while (!ready.empty()) {
        const std::size_t i = ready.top();
        ready.pop();
        out.push_back(found[i]);
        for (std::size_t j : after[i])
            if (--before[j] == 0) ready.push(j);
    }
    return out;
}

}  // namespace kavrin::content
