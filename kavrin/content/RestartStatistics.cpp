// The end of a warm-up for every host object of the model.
#include <vector>

#include "host/ObjectDataType.h"
#include "kavrin/content/Content.h"
#include "kavrin/content/Crew.h"
#include "kavrin/content/LineFlow.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

// Walks the tree depth first from the model on its own stack, without recursion, and restarts the
// statistics of each station and crew it meets.
void restartStatistics() {
    restartMachineStatistics();
    std::vector<TreeNode*> stack{api::model()};
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (FlowStation* station = stationOf(n)) station->restartStatistics();
        if (auto* crew = dynamic_cast<Crew*>(objectOf(n))) crew->restartStatistics();
        const int count = static_cast<int>(api::content(n));
        // Pushed last to first, so rank 1 is popped next: with three children the visits go 1, 2,
        // 3.
        for (int i = count; i >= 1; --i) stack.push_back(api::rank(n, i));
    }
}

}  // namespace kavrin::content
