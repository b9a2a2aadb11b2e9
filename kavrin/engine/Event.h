// One pending event of the model, as every event-list structure holds it.
#pragma once

#include <cstdint>

struct TreeNode;

namespace kavrin::detail {

// The nodes an event calls are held both ways: the address lets the run
// warm the node before the event is due; the id decides whether the node
// still lives (an address may have been reused for another node).
struct Event {
    double time = 0;
    TreeNode* object = nullptr;
    TreeNode* involved = nullptr;  // null for none
    std::uint64_t objectId = 0;
    std::uint64_t involvedId = 0;  // 0 for none
    void* data = nullptr;
    int code = 0;
};

}  // namespace kavrin::detail
