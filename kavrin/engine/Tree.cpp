// The tree: node registry, roots, structure and paths.
#include "kavrin/engine/Tree.h"

#include <algorithm>
#include <new>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/LateVariables.h"
#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/BudgetCheckpoint.h"

void* TreeNode::operator new(std::size_t size) {
    void* p = kavrin::detail::BlockArena::allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void TreeNode::operator delete(void* p) noexcept { kavrin::detail::BlockArena::release(p); }

namespace kavrin::detail {

namespace {
// Slot indices are the low 32 bits of an id less one.
constexpr std::size_t kMaxSlots = (std::size_t(1) << 32) - 1;
}  // namespace

void NodeRegistry::grow() {
    // Where the system refuses a range for every slot, a smaller one does.
    if (!range_.tried() && range_.reserve(kMaxSlots * sizeof(Slot), (std::size_t(1) << 16) * sizeof(Slot)))
        slots_ = reinterpret_cast<Slot*>(range_.base());
    if (!range_.grow((size_ + 1) * sizeof(Slot))) throw std::bad_alloc();
    usable_ = std::min(range_.usable() / sizeof(Slot), kMaxSlots);
}

NodeRegistry::~NodeRegistry() { range_.release(); }

std::uint32_t NodeRegistry::add(TreeNode* n) {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        if (size_ == usable_) grow();
        slot = static_cast<std::uint32_t>(size_++);
        slots_[slot] = freeSlot(0);
    }
    n->slot = slot;
    n->generation = static_cast<std::uint32_t>(slots_[slot] >> 1);
    slots_[slot] = reinterpret_cast<Slot>(n);
    ++live_;
    return slot;
}

void NodeRegistry::remove(TreeNode* n) {
    if (n->slot >= size_ || slots_[n->slot] != reinterpret_cast<Slot>(n)) return;
    n->setFlag(flagDead, true);
    --live_;
    if (n->generation < kMaxGeneration) {
        slots_[n->slot] = freeSlot(n->generation + 1);
        free_.push_back(n->slot);
    } else {
        // Retired: its ids stay dead for good.
        slots_[n->slot] = freeSlot(n->generation);
    }
}

namespace {
TreeNode* makeRoot(const char* name) {
    auto* n = new TreeNode;
    n->name = name;
    registry().add(n);
    return n;
}
}  // namespace

bool isRoot(const TreeNode* n) { return n && (n == engine().model || n == engine().library); }

TreeNode* newChild(TreeNode* parent, const NodeName& name) {
    // A model that builds nodes without end stops at the memory budget.
    if (budgetCheckpoint()) throw MemoryBudgetError();
    auto* n = new TreeNode;
    n->name = name;
    registry().add(n);
    attachLast(parent, n);
    return n;
}

TreeNode* newChild(TreeNode* parent, std::string_view name) { return newChild(parent, NodeName(name)); }

TreeNode* attributesOf(TreeNode* n, bool create) {
    if (!n) return nullptr;
    if (!n->attributes && create && !n->has(flagAttributes)) {
        auto* a = new TreeNode;
        a->name = "variables";
        a->setFlag(flagAttributes, true);
        a->parent = n;
        registry().add(a);
        n->attributes = a;
    }
    return n->attributes;
}

void detach(TreeNode* n) {
    TreeNode* p = n->parent;
    if (!p) return;
    if (n->has(flagAttributes)) {
        if (p->attributes == n) p->attributes = nullptr;
    } else {
        makeLateIn(p);
        auto& sib = p->children;
        sib.erase(n->index);
        for (std::size_t i = n->index; i < sib.size(); ++i) sib[i]->index = static_cast<std::uint32_t>(i);
    }
    n->parent = nullptr;
}

void attachLast(TreeNode* dest, TreeNode* n) {
    n->parent = dest;
    n->index = static_cast<std::uint32_t>(dest->children.size());
    dest->children.push_back(n);
}

void destroy(TreeNode* root) { destroyAll({root}); }

namespace {
// Every node of the subtrees, parents first.
void gatherSubtrees(std::vector<TreeNode*>& all) {
    for (std::size_t i = 0; i < all.size(); ++i) {
        TreeNode* n = all[i];
        if (n->attributes) all.push_back(n->attributes);
        all.insert(all.end(), n->children.begin(), n->children.end());
    }
}
}  // namespace

void destroyAll(std::vector<TreeNode*> roots) {
    if (!destructionDeferred()) {
        destroyNow(std::move(roots));
        return;
    }
    // Dead now for every lookup; freed when what is in use returns.
    std::vector<TreeNode*> all(roots);
    gatherSubtrees(all);
    for (TreeNode* n : all) {
        if (n->has(flagClass)) forgetClass(n);
        if (n->has(flagInstance)) forgetInstance(n);
        registry().remove(n);
        // A dead node reads as empty: code that kept it finds no data there.
        const TakenData taken = takeData(n);
        deferData(taken.kind, taken.data);
    }
    for (TreeNode* r : roots) deferSubtree(r);
}

void destroyNow(std::vector<TreeNode*> all) {
    gatherSubtrees(all);
    // Data objects go first, while the whole subtree still stands, so a
    // destructor that looks at its holder's nodes finds them.
    for (TreeNode* n : all) {
        const TakenData taken = takeData(n);
        freeData(taken.kind, taken.data);
    }
    for (TreeNode* n : all) {
        if (n->has(flagClass)) forgetClass(n);
        registry().remove(n);  // nothing when it died earlier
        delete n;
    }
}

}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

TreeNode* createChild(TreeNode* parent, std::string_view name) {
    if (!parent) return nullptr;
    return newChild(parent, name);
}

void deleteNode(TreeNode* n) {
    if (!n) return;
    if (isRoot(n)) {
        api::clearcontents(n);
        return;
    }
    detach(n);
    destroy(n);
}

std::string getname(TreeNode* n) { return n ? n->name.str() : std::string(); }

TreeNode* childNamed(TreeNode* parent, std::string_view name) {
    if (!parent) return nullptr;
    if (hasLate(parent)) [[unlikely]]
        makeLateIfNamed(parent, name);
    for (TreeNode* c : parent->children)
        if (c->name == name) return c;
    return nullptr;
}

double nodeId(TreeNode* n) { return n ? static_cast<double>(registry().idOf(n)) : 0.0; }

bool isAlive(double id) { return registry().findDouble(id) != nullptr; }

double liveNodeId(TreeNode* n) { return n && !n->has(flagDead) ? static_cast<double>(registry().idOf(n)) : 0.0; }

std::size_t liveNodeCount() { return registry().live(); }

TreeNode* up(TreeNode* n) { return n ? n->parent : nullptr; }

bool isLabelHidden(TreeNode* n) { return n && n->has(flagHideLabel); }

std::string nodePath(TreeNode* n) {
    std::string path;
    if (!n) return path;
    std::vector<TreeNode*> chain;
    TreeNode* root = n;
    while (root->parent) {
        chain.push_back(root);
        root = root->parent;
    }
    if (root == engine().library) path.append("LIBRARY:");
    char sep = '/';
    bool named = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TreeNode* c = *it;
        if (c->has(flagAttributes)) {
            sep = '>';
            continue;
        }
        path.push_back(sep);
        sep = '/';
        named = true;
        if (c->name.empty()) {
            path.push_back('(');
            path.append(std::to_string(rankOnceMade(c) + 1));
            path.push_back(')');
        } else {
            path.append(c->name);
        }
    }
    if (!named) path.push_back('/');
    return path;
}

}  // namespace kavrin

namespace kavrin::api {

TreeNode* model() {
    if (!engine().model) engine().model = makeRoot("model");
    return engine().model;
}

TreeNode* library() {
    if (!engine().library) engine().library = makeRoot("library");
    return engine().library;
}

// Paths: components separated by '/' name children (first match); a
// component after '>' names a variable of the node reached so far. A path
// that begins "MODEL:" starts at the model root whatever start is.
TreeNode* node(const char* path, TreeNode* start) {
    if (!path) return nullptr;
    std::string_view p(path);
    if (p.starts_with("MODEL:")) {
        start = model();
        p.remove_prefix(6);
    }
    TreeNode* n = start;
    bool inVariables = false;
    while (n) {
        std::size_t skip = 0;
        while (skip < p.size() && (p[skip] == '/' || p[skip] == '>')) {
            if (p[skip] == '>') inVariables = true;
            ++skip;
        }
        p.remove_prefix(skip);
        if (p.empty()) break;
        // By hand: find_first_of asks memchr once per character, which made
        // this lookup (a break's planning does one per member) cost ten
        // times the search among the children.
        std::size_t end = 0;
        while (end < p.size() && p[end] != '/' && p[end] != '>') ++end;
        std::string_view part = p.substr(0, end);
        p.remove_prefix(end);
        n = childNamed(inVariables ? n->attributes : n, part);
        inVariables = false;
    }
    return n;
}

double objectexists(TreeNode* n) { return n ? 1.0 : 0.0; }

double content(TreeNode* n) {
    if (!n) return 0.0;
    makeLateIn(n);
    return static_cast<double>(n->children.size());
}

TreeNode* rank(TreeNode* n, double r) {
    if (n) makeLateIn(n);
    if (!n || !(r >= 1) || r >= static_cast<double>(n->children.size()) + 1) return nullptr;
    // r is below 2^32 + 1 here: a signed conversion, one instruction.
    return n->children[static_cast<std::size_t>(static_cast<std::int64_t>(r)) - 1];
}

TreeNode* first(TreeNode* n) {
    if (n) makeLateIn(n);
    return n && !n->children.empty() ? n->children.front() : nullptr;
}

TreeNode* last(TreeNode* n) {
    if (n) makeLateIn(n);
    return n && !n->children.empty() ? n->children.back() : nullptr;
}

double getrank(TreeNode* n) {
    if (!n || !n->parent || n->has(flagAttributes)) return 0;
    return rankOnceMade(n) + 1.0;
}

TreeNode* tonode(double id) { return registry().findDouble(id); }

double setname(TreeNode* n, const char* name) {
    if (!n) return 0;
    n->name = name ? name : "";
    return 1;
}

const char* namebbgetbuffer(TreeNode* n) { return n ? n->name.c_str() : ""; }

double validlink(TreeNode* n, const char* /*context*/) {
    return n && registry().find(registry().idOf(n)) == n ? 1.0 : 0.0;
}

double setrank(TreeNode* n, double r) {
    if (!n || !n->parent || n->has(flagAttributes)) return 0;
    makeLateIn(n->parent);
    auto& sib = n->parent->children;
    std::size_t count = sib.size();
    std::size_t to;
    if (!(r >= 1))
        to = 0;
    else if (r >= static_cast<double>(count))
        to = count - 1;
    else
        to = static_cast<std::size_t>(r) - 1;
    std::size_t from = n->index;
    if (to < from)
        std::rotate(sib.begin() + to, sib.begin() + from, sib.begin() + from + 1);
    else if (to > from)
        std::rotate(sib.begin() + from, sib.begin() + from + 1, sib.begin() + to + 1);
    for (std::size_t i = std::min(from, to); i <= std::max(from, to); ++i)
        sib[i]->index = static_cast<std::uint32_t>(i);
    return 1;
}

double switch_hidelabel(TreeNode* n, double on) {
    if (!n) return 0;
    n->setFlag(flagHideLabel, on != 0);
    return 1;
}

double clearcontents(TreeNode* n) {
    if (!n) return 0;
    // What was still to make goes with the rest.
    if (hasLate(n)) noteLate(n, 0);
    std::vector<TreeNode*> children(n->children.begin(), n->children.end());
    n->children.reset();
    for (TreeNode* c : children) c->parent = nullptr;
    destroyAll(std::move(children));
    return 1;
}

TreeNode* nodeinsertinto(TreeNode* n) { return n ? newChild(n, "") : nullptr; }

double transfernode(TreeNode* n, TreeNode* destination) {
    if (!n || !destination || isRoot(n) || n->has(flagAttributes)) return 0;
    // A node that died but whose memory is still kept must stay out of the tree.
    if (!validlinkQuiet(n) || !validlinkQuiet(destination)) return 0;
    for (TreeNode* a = destination; a; a = a->parent)
        if (a == n) return 0;
    makeLateIn(destination);
    if (n->parent == destination && n->index + 1 == destination->children.size()) return 1;
    detach(n);
    attachLast(destination, n);
    return 1;
}

}  // namespace kavrin::api
