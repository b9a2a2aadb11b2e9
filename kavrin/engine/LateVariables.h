// Variables an object makes only when first asked for (markMadeWhenAsked,
// Engine.h). createinstance leaves out a class's plain number variables so
// marked and notes, in the object's variable container, which set of them
// it left out; the first look that could tell them missing makes them at
// the ranks they would have had and tells the object (the made hook of
// setLazyVariables).
//
// While a container has variables to make, nothing but appending changes
// its children: what would show, move or remove them (content, rank,
// first, last, setrank, a delete, a move into it, a lookup of one of the
// names) makes them first, and getrank and paths count them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kavrin/engine/NodeName.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

struct LateVariable {
    std::uint32_t rank;  // 0-based among the container's children once made
    NodeName name;
    double value;
};
// In rank order. The engine state keeps every set objects were made
// without, each once.
using LateSet = std::vector<LateVariable>;

struct ClassInfo;

// A class variable objects make late: marked so, and a plain number.
bool isLateVariable(const TreeNode* classVariable);
// The set createinstance leaves out of an object of classNode: 1 + its
// place in the engine state's list, or 0 for none. Throws std::bad_alloc.
std::uint32_t lateSetOf(const TreeNode* classNode, ClassInfo& info);

// A variable container notes its set where other nodes keep their place
// among their siblings, which a container has none of.
inline bool hasLate(const TreeNode* container) { return container->has(flagAttributes) && container->index != 0; }
inline void noteLate(TreeNode* container, std::uint32_t set) { container->index = set; }
// Makes the container's late variables, if any, and tells its object.
// Throws std::bad_alloc or MemoryBudgetError, changing nothing.
void makeLate(TreeNode* container);
inline void makeLateIn(TreeNode* n) {
    if (hasLate(n)) [[unlikely]]
        makeLate(n);
}
// Before n's object leaves it (its data replaced, or the object moved to
// another node): the object writes its values into the variables it still
// had to make, which stay with n.
inline void makeLateBeforeObjectGoes(TreeNode* n) {
    if (n->kind == kindObject && n->attributes) makeLateIn(n->attributes);
}
// makeLate when name is one of the container's late variables.
void makeLateIfNamed(TreeNode* container, std::string_view name);
// True when name is one of the container's variables still to make.
bool isLateIn(const TreeNode* container, std::string_view name);
// The 0-based place n has among its siblings once they are all made.
std::uint32_t rankOnceMade(const TreeNode* n);

}  // namespace kavrin::detail
