// Warming memory ahead of the events to come: the one place that knows
// where an event's reads lie.
//
// An event's reads form a chain through the engine's own structures: its
// entry in the list; the registry slot of its involved node and the node;
// the bundles among the node's children and where each was read last;
// the registry slot of a coupling's partner and the partner node. The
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
// the run warms only a model larger than the processor's largest cache
// (warmingPays).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/CouplingDataType.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/CacheSize.h"
#include "kavrin/engine/Event.h"
#include "kavrin/engine/EventList.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

// The involved node's registry slot and the node itself.
inline void warmNode(const Event& e) {
    if (!e.involved) return;
    registry().prefetch(e.involvedId);
    prefetchLine(e.involved);
}

// Where a live node's data leads: its coupling partner's registry slot and
// its sub-nodes' bundles. Reads the node and its child list.
inline void warmLeads(TreeNode* n) {
    if (n->kind == kindCoupling)
        registry().prefetch(NodeRegistry::fromDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()));
    for (TreeNode* c : n->children)
        if (c->kind == kindBundle) prefetchLine(c->data.bundle);
}

// The places its sub-nodes' bundles were read last (the bundles are warm),
// and the coupling partner node, whose registry slot warmLeads fetched.
inline void warmReadPlaces(TreeNode* n) {
    for (TreeNode* c : n->children)
        if (c->kind == kindBundle) c->data.bundle->prefetchReadPlace();
    if (n->kind == kindCoupling)
        if (TreeNode* p = registry().findDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()))
            prefetchLine(p);
}

// The head of the partner's data object, which a call on the partner reads.
inline void warmPartnerData(TreeNode* n) {
    if (n->kind != kindCoupling) return;
    if (TreeNode* p = registry().findDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()))
        if (const SimpleDataType* d = p->dataObject()) prefetchLine(d);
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
// the largest cache: a node takes one block, and the data and child list
// beside it as much again on the whole; an event takes a block in the
// list. A system that tells no cache size warms always.
inline bool warmingPays(std::size_t nodes, std::size_t events) {
    const std::size_t cache = largestCacheBytes();
    return cache == 0 || (2 * nodes + events) * BlockArena::kBlockBytes > cache;
}

// Each step of the chain a few events before it is needed, one step
// further for each event nearer.
template <EventListStructure L>
void warmAhead(const L& events, const ObjectUse& use) {
    constexpr std::size_t kEntry = 12, kNode = 8, kLeads = 5, kReadPlaces = 3, kPartnerData = 1;
    auto live = [](const Event* e) { return e && e->involvedId && registry().find(e->involvedId) == e->involved; };
    events.prefetchAhead(kEntry);
    if (const Event* e = events.ahead(kNode)) warmNode(*e);
    if (const Event* e = events.ahead(kLeads); live(e)) warmLeads(e->involved);
    if (const Event* e = events.ahead(kReadPlaces); live(e)) warmReadPlaces(e->involved);
    if (!use.recent()) return;
    if (const Event* e = events.ahead(kPartnerData); live(e)) warmPartnerData(e->involved);
}

}  // namespace kavrin::detail
