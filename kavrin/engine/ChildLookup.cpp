// Lookup of a child by its exact name, for names a path cannot spell
// (a "/" or ">" in the name).
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin {

TreeNode* childNamed(TreeNode* parent, std::string_view name) {
    const int count = static_cast<int>(api::content(parent));
    for (int i = 1; i <= count; ++i) {
        TreeNode* child = api::rank(parent, i);
        if (api::namebbgetbuffer(child) == name) return child;
    }
    return nullptr;
}

}  // namespace kavrin
