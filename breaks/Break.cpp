/*
 * Links a break with its manager and its members through coupled entries in the host tree, and
 * turns planned times into records. A coupling has an entry on each side; lookups read the partner
 * out of one entry and then take the partner's owner or its rank. That rank goes into each record,
 * tying a planned interval to its break.
 */
#include "breaks/Break.h"

#include <string>

#include "breaks/BreakManager.h"
#include "breaks/RecordPool.h"
#include "host/HostBinding.h"

Break::Break() = default;

Break::~Break() { ++destroyed_; }

void Break::bindVariables() {
    host::bindobjectclassvariable(holder, objectDown, "objectDown", "Break");
    host::bindobjectclassvariable(holder, objectResume, "objectResume", "Break");
    host::bindobjectclassvariable(holder, downTime, "downTime", "Break");
    host::bindobjectclassvariable(holder, members, "members", "Break");
    host::bindobjectclassvariable(holder, breakManager, "breakManager", "Break");
    KavrinEventHandler::bindVariables();
}

double Break::onCreate(double x, double y, double z, int isCopy) {
    KavrinEventHandler::onCreate(x, y, z, isCopy);
    if (BreakManager* manager = getBreakManager()) manager->addBreak(this);
    host::switch_hidelabel(holder, 1);
    return 0;
}

double Break::addMember(TreeNode* member) {
    TreeNode* memberBreaks = host::assertvariable(member, "breaks", 0);
    host::createcoupling(members, memberBreaks);
    // Names are copied before the next host call can reuse the buffer.
    const std::string memberName = getNodeName(member);
    // The entries just coupled are taken to be the last on each side, so nothing may be added to
    // either list before both are named.
    host::setname(host::last(members), memberName.c_str());
    const std::string breakName = getNodeName(holder);
    return host::setname(host::last(memberBreaks), breakName.c_str());
}

int Break::getMemberCount() { return static_cast<int>(host::content(members)); }

TreeNode* Break::getMember(int index) {
    // The partner is the entry inside the member's "breaks" variable, so the member itself is the
    // object owning it.
    TreeNode* partner = host::tonode(host::get(host::rank(members, index)));
    return host::ownerobject(partner);
}

int Break::getListRank() {
    // Read from the tree on each call, through the first entry only, so no stored rank can go
    // stale.
    TreeNode* partner = host::tonode(host::get(host::first(breakManager)));
    return Variant::truncate(host::getrank(partner));
}

const char* Break::getNodeName(TreeNode* node) {
    if (host::validlink(node, "getname")) {
        const char* name = host::namebbgetbuffer(node);
        // A null name becomes an empty string because addMember builds a std::string from the
        // result, which must not be given null.
        return name ? name : "";
    }
    return "NULL";
}

double Break::runLength() {
    BreakManager* manager = getBreakManager();
    return manager ? manager->getTotalTime() : 0.0;
}

void Break::appendBreakDownTime(double startTime, double endTime) {
    // The record keeps this number, so a later change of the break's place does not reach records
    // already made.
    const int rank = getListRank();
    breakDownTimes.push_back(BreakDownTimePtr(recordPool ? recordPool->make(startTime, endTime, rank)
                                                         : new BreakDownTime(startTime, endTime, rank)));
}
