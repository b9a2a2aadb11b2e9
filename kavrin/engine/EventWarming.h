// Warming memory ahead of the events to come: the one place that knows
// where an event's reads lie.
//
// An event's reads form a chain through the engine's own structures: its
// entry in the list; the registry slot of its involved node and the node;
// the node's data object and child list; the children, and the registry
// slot of a coupling's partner; the bundles among the children, and the
// partner node; where each bundle was read last, and the partner's data
// object. The
// time of one event does not cover the chain, so each step is fetched a
// few events before it is needed, as far as the event list can name the
// events to come (ahead(k), prefetchAhead(k); EventList.h). It knows no
// layout of a module's or a content class's objects: only nodes, the
// registry, bundles and couplings.
//
// Prefetches never fault, so a dead node's place costs nothing; only a live
// node is read.
//
// Warming pays only where those reads would miss the caches: while the
// model fits in them, a prefetch fetches nothing and costs its own work, so
// the run warms only a model larger than half the cache it can count on
// (warmingPays), whatever size the system claims.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/CouplingDataType.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/CacheSize.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Event.h"
#include "kavrin/engine/EventList.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/GrowingRange.h"

namespace kavrin::detail {

// Each step reads only what an earlier step fetched: a read that misses
// would hold the run up for as long as the fetch it is there to hide.

// The involved node's registry slot and the node itself.
inline void warmNode(const Event& e) {
    if (!e.involved) return;
    registry().prefetch(e.involvedId);
    prefetchLine(e.involved);
}

// The first children a step looks at: a node of many children warms only
// these.
constexpr std::size_t kWarmChildren = 8;

inline auto warmedChildren(TreeNode* n) {
    struct Range {
        TreeNode* const* first;
        TreeNode* const* last;
        TreeNode* const* begin() const { return first; }
        TreeNode* const* end() const { return last; }
    };
    const auto& c = n->children;
    return Range{c.begin(), c.begin() + (c.size() < kWarmChildren ? c.size() : kWarmChildren)};
}

// A data object whole: one of the block arena takes at most kMaxBytes, and
// a call into it may read any of them.
inline void warmObject(const SimpleDataType* d) {
    for (std::size_t at = 0; at < BlockArena::kMaxBytes; at += BlockArena::kBlockBytes)
        prefetchLine(reinterpret_cast<const char*>(d) + at);
}

// A live node's data object and its child list. Reads the node.
inline void warmData(TreeNode* n) {
    if (const SimpleDataType* d = n->dataObject()) warmObject(d);
    if (!n->children.empty()) prefetchLine(n->children.begin());
}

// Its sub-nodes and its coupling partner's registry slot. Reads the child
// list and the data object.
inline void warmChildren(TreeNode* n) {
    for (TreeNode* c : warmedChildren(n)) prefetchLine(c);
    if (n->kind == kindCoupling)
        registry().prefetch(NodeRegistry::fromDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()));
}

// Its sub-nodes' bundles and the partner node. Reads the sub-nodes and the
// partner's slot.
inline void warmLeads(TreeNode* n) {
    for (TreeNode* c : warmedChildren(n))
        if (c->kind == kindBundle) prefetchLine(c->data.bundle);
    if (n->kind == kindCoupling)
        if (TreeNode* p =
                registry().peek(NodeRegistry::fromDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId())))
            prefetchLine(p);
}

// The places its sub-nodes' bundles were read last, and, when asked, the
// head of the partner's data object, which a call on the partner reads.
// Reads the bundles and the partner node.
inline void warmReadPlaces(TreeNode* n, bool partnerData) {
    for (TreeNode* c : warmedChildren(n))
        if (c->kind == kindBundle) c->data.bundle->prefetchReadPlace();
    if (partnerData && n->kind == kindCoupling)
        if (TreeNode* p = registry().findDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()))
            if (const SimpleDataType* d = p->dataObject()) warmObject(d);
}

// Whether the code of the events lately called into objects (guarded calls,
// Guard.h). Only then are the partners' objects fetched: a walk whose code
// leaves them alone would fetch lines that nothing reads. Kept only while
// the run warms; it starts as if every event had.
class ObjectUse {
public:
    // Called around each event's handler.
    std::uint64_t before() const { return engine().guardedCalls; }
    void after(std::uint64_t before) { recent_ = recent_ << 1 | (engine().guardedCalls != before); }
    // Any of the last sixteen events; so at the start of a run.
    bool recent() const { return (recent_ & 0xffff) != 0; }

private:
    std::uint32_t recent_ = ~0u;
};

// Whether a model of nodes tree nodes and events pending events outgrows
// half the cache the run can count on (CacheSize.h). Its size is what the engine's memory ranges hold
// (the arenas, with every node, object, row and event, and the registry),
// or, where the arenas are off (the sanitizer build), a block a node and as
// much again for the data and child list beside it, and a block an event.
// Half, as reads scattered over a set near the cache's size already miss
// often: the cache also holds the script and the other processors' lines.
inline bool warmingPays(std::size_t nodes, std::size_t events) {
    const std::size_t cache = trustedCacheBytes(largestCacheBytes());
    const std::size_t estimate = (2 * nodes + events) * BlockArena::kBlockBytes;
    return std::max(memory::rangeStatistics().usable, estimate) > cache / 2;
}

// Each step of the chain a few events before it is needed, one step
// further for each two events nearer.
template <EventListStructure L>
void warmAhead(const L& events, const ObjectUse& use) {
    constexpr std::size_t kEntry = 14, kNode = 12, kData = 10, kChildren = 8, kLeads = 6, kReadPlaces = 4;
    // Reads the slot and the node, which warmNode fetched.
    auto live = [](const Event* e) { return e && e->involvedId && registry().find(e->involvedId) == e->involved; };
    events.prefetchAhead(kEntry);
    if (const Event* e = events.ahead(kNode)) warmNode(*e);
    if (const Event* e = events.ahead(kData); live(e)) warmData(e->involved);
    if (const Event* e = events.ahead(kChildren); live(e)) warmChildren(e->involved);
    if (const Event* e = events.ahead(kLeads); live(e)) warmLeads(e->involved);
    if (const Event* e = events.ahead(kReadPlaces); live(e)) warmReadPlaces(e->involved, use.recent());
}

}  // namespace kavrin::detail
