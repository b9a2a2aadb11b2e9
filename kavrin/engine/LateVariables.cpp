#include "kavrin/engine/LateVariables.h"

#include <algorithm>
#include <bit>
#include <new>

#include "kavrin/engine/EngineState.h"
#include "kavrin/memory/BudgetCheckpoint.h"
#include "kavrin/memory/MemoryBudget.h"

namespace kavrin::detail {

namespace {

// A model that changes a class between its objects over and over gets a
// set each time; past this many its objects simply get every variable.
constexpr std::size_t kMaxLateSets = 1024;

const LateSet& lateSet(const TreeNode* container) { return engine().lateSets[container->index - 1]; }

// The variables createinstance copies: every one but a coupling.
template <class Visit>
void forEachCopied(const TreeNode* vars, Visit visit) {
    std::uint32_t rank = 0;
    for (const TreeNode* v : vars->children)
        if (v->kind != kindCoupling) visit(v, rank++);
}

bool sameSet(const LateSet& set, const TreeNode* vars) {
    std::size_t i = 0;
    bool same = true;
    forEachCopied(vars, [&](const TreeNode* v, std::uint32_t rank) {
        if (!same || !isLateVariable(v)) return;
        same = i < set.size() && set[i].rank == rank && set[i].name == v->name &&
               std::bit_cast<std::uint64_t>(set[i].value) == std::bit_cast<std::uint64_t>(v->data.number);
        ++i;
    });
    return same && i == set.size();
}

}  // namespace

bool isLateVariable(const TreeNode* v) {
    return v->has(flagLazy) && v->kind == kindNumber && v->children.empty() && !v->attributes && !v->has(flagCode) &&
           !v->has(flagHideLabel);
}

std::uint32_t lateSetOf(const TreeNode* classNode, ClassInfo& info) {
    const TreeNode* vars = classNode->attributes;
    if (!vars) return 0;
    auto& sets = engine().lateSets;
    if (info.lateSet && sameSet(sets[info.lateSet - 1], vars)) return info.lateSet;
    LateSet set;
    forEachCopied(vars, [&](const TreeNode* v, std::uint32_t rank) {
        if (isLateVariable(v)) set.push_back({rank, v->name, v->data.number});
    });
    if (set.empty()) return info.lateSet = 0;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sameSet(sets[i], vars)) return info.lateSet = static_cast<std::uint32_t>(i + 1);
    if (sets.size() >= kMaxLateSets) return info.lateSet = 0;
    sets.push_back(std::move(set));
    return info.lateSet = static_cast<std::uint32_t>(sets.size());
}

void makeLate(TreeNode* c) {
    if (!hasLate(c)) return;
    // A dead object makes nothing: its nodes are only kept until code in
    // use returns.
    if (c->has(flagDead)) {
        noteLate(c, 0);
        return;
    }
    const LateSet& set = lateSet(c);
    // Everything that can fail comes first, so a failure leaves the
    // container as it was.
    std::vector<TreeNode*> made;
    made.reserve(set.size());
    try {
        for (const LateVariable& v : set) {
            if (budgetCheckpoint()) throw MemoryBudgetError();
            auto* n = new TreeNode;
            made.push_back(n);
            n->name = v.name;
            n->kind = kindNumber;
            n->data.number = v.value;
            n->parent = c;
            registry().add(n);
        }
        c->children.reserve(c->children.size() + made.size());
    } catch (...) {
        for (TreeNode* n : made) {
            registry().remove(n);  // nothing for one not added
            delete n;
        }
        throw;
    }
    auto& children = c->children;
    for (std::size_t i = 0; i < made.size(); ++i)
        children.insert(std::min<std::size_t>(set[i].rank, children.size()), made[i]);
    for (std::size_t i = std::min<std::size_t>(set.front().rank, children.size()); i < children.size(); ++i)
        children[i]->index = static_cast<std::uint32_t>(i);
    noteLate(c, 0);
    if (engine().wiring.lazyMade) engine().wiring.lazyMade(c->parent, made.data(), made.size());
}

bool isLateIn(const TreeNode* c, std::string_view name) {
    if (!hasLate(c)) return false;
    for (const LateVariable& v : lateSet(c))
        if (v.name == name) return true;
    return false;
}

void makeLateIfNamed(TreeNode* c, std::string_view name) {
    if (isLateIn(c, name)) makeLate(c);
}

std::uint32_t rankOnceMade(const TreeNode* n) {
    std::uint32_t r = n->index;
    const TreeNode* c = n->parent;
    if (!c || !hasLate(c)) return r;
    // The made ones take their ranks; those after them move down by one each.
    for (const LateVariable& v : lateSet(c)) {
        if (v.rank > r) break;
        ++r;
    }
    return r;
}

}  // namespace kavrin::detail

namespace kavrin {

void markMadeWhenAsked(TreeNode* classVariable) {
    if (classVariable) classVariable->setFlag(detail::flagLazy, true);
}

TreeNode* variableIfMade(TreeNode* object, std::string_view name) {
    if (!object) return nullptr;
    if (object->attributes && detail::isLateIn(object->attributes, name)) return nullptr;
    return classVariable(object, name);
}

}  // namespace kavrin
