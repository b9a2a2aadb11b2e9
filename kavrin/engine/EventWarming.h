// Warming memory ahead of the events to come: the one place that knows
// where an event's reads lie.
//
// An event's reads form a chain (its entry in the list; the registry slot
// and neighbourhood of its involved node; the bundles and partner slot the
// node leads to; the read places and the partner node; the partner's
// object, while the events' code calls objects) that the time of one event
// does not cover. So each step of the chain is fetched a few events before
// it is needed, as far as the event list can name the events to come
// (ahead(k), prefetchAhead(k); EventList.h).
//
// It relies on the layout of the block arena ("What lies together" in
// BlockArena.h): the objects made for one node lie in the lines around it.
// A bundle's read place is where getbundlevalue read it last
// (Bundle::noteRead): a reader of a schedule goes on from where it stopped.
// Prefetches never fault, so a dead node's place costs nothing; only a live
// node is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/CouplingDataType.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/Event.h"
#include "kavrin/engine/EventList.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

static_assert(BlockArena::kBlockBytes == 64, "a block is a cache line");

// Starts fetching what an event will read: its registry slot and the lines
// around its involved node that it reads. A member's schedule node, as the
// break manager makes it, lies among its data object (the cursor, table
// and member), the node, the coupling the node got first (dead once the
// data object took its place), the "_table" sub-node, the child list and
// the bundle, whose first line holds the rows' place and the read place
// (the second the field names, for reads by name); the next member's data
// object follows. Only the lines read are fetched: each line fetched in
// vain holds a slot of the memory system, and at a hundred thousand
// members those slots are what an event waits on.
inline void warmNeighbourhood(const Event& e) {
    if (!e.involved) return;
    registry().prefetch(e.involvedId);
    const char* at = reinterpret_cast<const char*>(e.involved);
    // Written out: a loop of prefetches costs more to count than to issue.
    prefetchLine(at - 64);
    prefetchLine(at);
    prefetchLine(at + 128);
    prefetchLine(at + 192);
    prefetchLine(at + 256);
}

// Starts fetching where a live node's data leads: its coupling partner's
// registry slot and its sub-nodes' bundles. Reads only the node and its
// neighbourhood.
inline void warmLeads(TreeNode* n) {
    if (n->kind == kindCoupling)
        registry().prefetch(NodeRegistry::fromDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId()));
    for (TreeNode* c : n->children)
        if (c->kind == kindBundle) prefetchLine(c->data.bundle);
}

// The place its sub-nodes' bundles were read last (the bundles are warm).
inline void warmReadPlaces(TreeNode* n) {
    for (TreeNode* c : n->children)
        if (c->kind == kindBundle) c->data.bundle->prefetchReadPlace();
}

// The coupling partner of a live node, whose registry slot warmLeads
// fetched; null for none.
inline TreeNode* partnerOf(TreeNode* n) {
    if (n->kind != kindCoupling) return nullptr;
    return registry().findDouble(static_cast<CouplingDataType*>(n->data.object)->partnerId());
}

// The partner node, which even a glance at it reads (its id); where calls
// on the partner follow, also the line after the next, where an object's
// first variable comes after its variable container (a Machine's cycle
// time, read on every resume).
inline void warmPartner(TreeNode* n, bool called) {
    if (TreeNode* p = partnerOf(n)) {
        prefetchLine(p);
        if (called) prefetchLine(reinterpret_cast<const char*>(p) + 128);
    }
}

// The partner's data object: its first lines, which hold what a call on it
// reads (a Machine's state fills four).
inline void warmPartnerData(TreeNode* n) {
    TreeNode* p = partnerOf(n);
    if (!p) return;
    if (const SimpleDataType* d = p->dataObject()) {
        const char* at = reinterpret_cast<const char*>(d);
        prefetchLine(at);
        prefetchLine(at + 64);
        prefetchLine(at + 128);
        prefetchLine(at + 192);
    }
}

// Whether the code of the events lately called into objects (stopobject,
// resumeobject: guarded calls, Guard.h). Only then are the partners'
// objects fetched: a walk whose code leaves them alone would fetch four or
// five lines per event that nothing reads.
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

// The events to come lie in order in the list (in the current unit's
// bucket, for the buckets), so each step of an event's chain of reads (its entry; its registry slot and
// neighbourhood; the bundles and partner slot it leads to; the read places
// and the partner node; the partner's object) is fetched a few events
// before it is needed, one step further for each event nearer.
template <EventListStructure L>
void warmAhead(const L& events, const ObjectUse& use) {
    constexpr std::size_t kEntry = 12, kNeighbourhood = 8, kLeads = 5, kPartner = 3, kPartnerData = 1;
    auto live = [](const Event* e) { return e && e->involvedId && registry().find(e->involvedId) == e->involved; };
    events.prefetchAhead(kEntry);
    if (const Event* e = events.ahead(kNeighbourhood)) warmNeighbourhood(*e);
    if (const Event* e = events.ahead(kLeads); live(e)) warmLeads(e->involved);
    if (const Event* e = events.ahead(kPartner); live(e)) {
        warmReadPlaces(e->involved);
        warmPartner(e->involved, use.recent());
    }
    if (!use.recent()) return;
    if (const Event* e = events.ahead(kPartnerData); live(e)) warmPartnerData(e->involved);
}

}  // namespace kavrin::detail
