// The engine's inside view of a tree node, and the node registry behind
// node ids. Modules see TreeNode only as an opaque handle.
//
// Ownership: a node owns its children, its attribute container (an object's
// or a class's variables) and its data (number, text, bundle, or a data
// object deleted with `delete`). Nodes themselves are new/delete, served by
// the block arena.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "host/TreeNode.h"
#include "kavrin/engine/ChildList.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/NodeName.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/GrowingRange.h"

class SimpleDataType;
class KavrinEventHandler;

namespace kavrin::detail {

class Bundle;

// A version no text had before: one count serves every text.
std::uint64_t nextTextVersion();

// Text data; code is text marked as code, optionally with a native callable.
struct TextData {
    std::string text;
    NativeCode native;  // empty unless set with setNativeCode
    // A new one with every new text, a copy's with a copy: one version
    // stands for one text, so a compiled text is known again without
    // reading it.
    std::uint64_t version = nextTextVersion();
};

enum NodeFlag : std::uint8_t {
    flagCode = 1,  // text data is code
    flagHideLabel = 2,
    flagAttributes = 4,  // this node is an owner's variable container
    flagHandler = 8,     // object data is a KavrinEventHandler
    flagClass = 16,      // a class node (defineClass)
    flagLazy = 32,       // a variable its object brings up to date when read; a class's: made late
    flagInstance = 64,   // an object made from a class (classOf knows it)
    // Unregistered: the node is kept only until what is in use returns.
    // Code that holds the node itself asks this, not the registry.
    flagDead = 128,
};

}  // namespace kavrin::detail

// One block of the arena (a cache line): a model of a million objects holds
// some twenty million of them.
struct TreeNode {
    kavrin::detail::NodeName name;
    // In the arena beside the node (a short list takes one block).
    kavrin::detail::ChildList children;
    TreeNode* parent = nullptr;      // for a variable container: its owner
    TreeNode* attributes = nullptr;  // variable container, or null
    union {
        double number;
        SimpleDataType* object;  // coupling, object and simple data
        kavrin::detail::Bundle* bundle;
        kavrin::detail::TextData* text;
    } data{0.0};
    std::uint32_t slot = 0;        // registry slot
    std::uint32_t generation = 0;  // the slot's generation while this node lives
    // 0-based place among the parent's children; a variable container, which
    // has none, notes there the late variables its object has still to make
    // (LateVariables.h).
    std::uint32_t index = 0;
    std::uint8_t kind = kavrin::kindNone;
    std::uint8_t flags = 0;

    bool has(kavrin::detail::NodeFlag f) const { return (flags & f) != 0; }
    void setFlag(kavrin::detail::NodeFlag f, bool on) {
        flags = on ? static_cast<std::uint8_t>(flags | f) : static_cast<std::uint8_t>(flags & ~f);
    }
    // From the block arena, next to the objects made with the node.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    SimpleDataType* dataObject() const {
        constexpr unsigned objectKinds =
            1u << kavrin::kindCoupling | 1u << kavrin::kindObject | 1u << kavrin::kindSimple;
        return kind < 32 && (objectKinds >> kind & 1) ? data.object : nullptr;
    }
};

static_assert(sizeof(TreeNode) <= kavrin::detail::BlockArena::kBlockBytes, "a node takes one block");

namespace kavrin::detail {

// Node ids: generation * 2^32 + slot + 1, so every id is a positive integer
// a double holds exactly (generations stay below 2^21). A slot's generation
// moves on when its node dies, and a slot whose generation is used up is
// retired, so an id never names a second node.
class NodeRegistry {
public:
    constexpr NodeRegistry() = default;
    ~NodeRegistry();
    NodeRegistry(const NodeRegistry&) = delete;
    NodeRegistry& operator=(const NodeRegistry&) = delete;

    // Throws std::bad_alloc when no slot is left.
    std::uint32_t add(TreeNode* n);
    void remove(TreeNode* n);

    std::uint64_t idOf(const TreeNode* n) const {
        return (static_cast<std::uint64_t>(n->generation) << 32) + n->slot + 1;
    }
    TreeNode* find(std::uint64_t id) const {
        // A low half of 0 wraps to a slot past any size: no id names it.
        const std::uint64_t slot = (id & 0xffffffffu) - 1;
        if (slot >= size_) return nullptr;
        const Slot s = slots_[slot];
        if (s & kFreeTag) return nullptr;
        auto* n = reinterpret_cast<TreeNode*>(s);
        return n->generation == (id >> 32) ? n : nullptr;
    }
    // The node a double id names: one that is no whole number in the id
    // range names none. One conversion and its way back do what fromDouble
    // does: NaN, fractions and numbers past the 64-bit range come back
    // changed (the conversion gives its "indefinite" integer for the last
    // two), and a whole number out of the id range fails find's slot or
    // generation test, as generations stay below 2^21.
    TreeNode* findDouble(double id) const {
#if defined(__x86_64__)
        const long long i = _mm_cvttsd_si64(_mm_set_sd(id));
        return static_cast<double>(i) == id ? find(static_cast<std::uint64_t>(i)) : nullptr;
#else
        return find(fromDouble(id));
#endif
    }
    // The node the slot of id holds, without the generation test: an
    // address to warm, never to read, as it may be a later node's. Null for
    // a free slot or none.
    TreeNode* peek(std::uint64_t id) const {
        const std::uint64_t slot = (id & 0xffffffffu) - 1;
        if (slot >= size_) return nullptr;
        const Slot s = slots_[slot];
        return s & kFreeTag ? nullptr : reinterpret_cast<TreeNode*>(s);
    }
    // Starts fetching the slot find(id) reads.
    void prefetch(std::uint64_t id) const {
        std::uint64_t slot = (id & 0xffffffffu) - 1;
        if (slot < size_) prefetchLine(&slots_[slot]);
    }
    static std::uint64_t fromDouble(double id) {
        if (!(id >= 1.0 && id < 9007199254740992.0)) return 0;
        // Signed conversions: in this range they are single instructions.
        const auto i = static_cast<std::int64_t>(id);
        return static_cast<double>(i) == id ? static_cast<std::uint64_t>(i) : 0;
    }
    std::size_t live() const { return live_; }

private:
    void grow();  // throws std::bad_alloc when no slot is left
    static constexpr std::uint32_t kMaxGeneration = (1u << 21) - 1;
    // One word a slot: the live node (whose generation is the slot's), or,
    // with the low bit set, the generation the slot's next node gets. A
    // retired slot keeps its last such word and is never handed out again.
    using Slot = std::uintptr_t;
    static constexpr Slot kFreeTag = 1;
    static Slot freeSlot(std::uint32_t generation) { return Slot(generation) << 1 | kFreeTag; }
    // Slots live in one growing range reserved at the first node, so the
    // table never moves: a growing vector copied every slot at each
    // doubling and left the old copies behind.
    memory::GrowingRange range_;
    Slot* slots_ = nullptr;
    std::size_t size_ = 0;    // slots handed out so far
    std::size_t usable_ = 0;  // slots the range holds usable
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

// Tree surgery used across the engine.
TreeNode* newChild(TreeNode* parent, std::string_view name);
TreeNode* newChild(TreeNode* parent, const NodeName& name);
// The container of n's variables, created when create is set.
TreeNode* attributesOf(TreeNode* n, bool create);
// Detaches n from its parent's children (O(siblings after n)).
void detach(TreeNode* n);
// Appends a detached n as dest's last child.
void attachLast(TreeNode* dest, TreeNode* n);
// Destroys n's subtree and data; n must be detached (or a root being torn
// down). The nodes die at once; while code is in use (InUse.h) their memory
// is kept until it returns.
void destroy(TreeNode* n);
// The same for several detached subtrees at once.
void destroyAll(std::vector<TreeNode*> roots);
// Frees the subtrees now, whatever is in use.
void destroyNow(std::vector<TreeNode*> roots);
// What a node held, once taken off it.
struct TakenData {
    std::uint8_t kind;
    decltype(TreeNode::data) data;
};
// Leaves n with kind none, reading as empty, and hands over what it held;
// nothing is freed.
TakenData takeData(TreeNode* n);
// Drops n's data (deleting a data object, or keeping it until what is in
// use returns), leaving kind none.
void clearData(TreeNode* n);
// Frees data taken off a node.
void freeData(std::uint8_t kind, decltype(TreeNode::data) data);
// True for the model and library roots, which live for the process.
bool isRoot(const TreeNode* n);

// Gives n the data object d as data of the given kind (coupling, object or
// simple), deleting n's old data and taking d from any node that held it.
void attachObject(TreeNode* n, SimpleDataType* d, std::uint8_t kind);
// The kind a data object is attached as by its dynamic type.
std::uint8_t kindOfObject(SimpleDataType* d);
// True while n is registered; n must point at a node that was created.
bool validlinkQuiet(TreeNode* n);

// Tells the class table a class node, or an object made from one, is going away.
void forgetClass(TreeNode* classNode);
void forgetInstance(TreeNode* object);

}  // namespace kavrin::detail
