#include "kavrin/content/LineFlow.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "host/ObjectDataType.h"
#include "host/Variant.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

FlowStation* stationById(double id) { return id != 0 ? stationOf(api::tonode(id)) : nullptr; }

std::string describe(TreeNode* n) { return n ? "'" + getname(n) + "'" : "nothing"; }

constexpr const char* downstreamVariable = "downstream";

// The tree's record of where a station sends its parts (null: nowhere).
void recordDownstream(TreeNode* from, TreeNode* to) {
    if (TreeNode* var = to ? classVariable(from, downstreamVariable) : getvarnode(from, downstreamVariable))
        api::nodepoint(var, to);
}

void reconnectBelow(TreeNode* n, int depth) {
    if (depth > 10000) return;
    if (stationOf(n)) {
        if (TreeNode* var = getvarnode(n, downstreamVariable)) {
            if (TreeNode* to = api::tonode(api::get(var))) {
                try {
                    connect(n, to);
                } catch (const std::runtime_error&) {
                    api::nodepoint(var, nullptr);
                }
            }
        }
    }
    const int count = static_cast<int>(api::content(n));
    for (int i = 1; i <= count; ++i) reconnectBelow(api::rank(n, i), depth + 1);
}

}  // namespace

FlowStation* FlowStation::upstream() const { return stationById(upstreamId_); }
FlowStation* FlowStation::downstream() const { return stationById(downstreamId_); }

void requireNotNegative(double value, TreeNode* self, const char* variableName, const char* zeroMeans) {
    if (!std::isnan(value) && value >= 0) return;
    char shown[32] = "NaN, not a number";
    if (!std::isnan(value)) std::snprintf(shown, sizeof shown, "%g, below 0", value);
    throw std::runtime_error(std::string(variableName) + " of " + (self ? nodePath(self) : std::string("a station")) +
                             " is " + shown + ": give 0 (" + zeroMeans + ") or more");
}

double timeValue(TreeNode* variable, TreeNode* self, const char* variableName, const char* zeroMeans) {
    if (!variable) return 0;
    double value = 0;
    if (isCode(variable)) {
        const std::string callName = getname(classOf(self)) + " " + variableName;
        kavrin::guarded(callName, [&] { value = callCode(variable, Variant(self)).toNumber(); });
    } else {
        value = api::get(variable);
    }
    requireNotNegative(value, self, variableName, zeroMeans);
    return std::isfinite(value) && value > 0 ? value : 0;
}

FlowStation* stationOf(TreeNode* objectNode) {
    if (!objectNode) return nullptr;
    return dynamic_cast<FlowStation*>(objectOf(objectNode));
}

void connect(TreeNode* from, TreeNode* to) {
    FlowStation* a = stationOf(from);
    FlowStation* b = stationOf(to);
    if (!a) throw std::runtime_error(describe(from) + " is no Source, Machine or Buffer");
    if (!b) throw std::runtime_error(describe(to) + " is no Machine, Buffer or Sink");
    if (a == b) throw std::runtime_error(describe(from) + " cannot be connected to itself");
    if (!a->canSend()) throw std::runtime_error(describe(from) + " sends no parts on");
    if (!b->canReceive()) throw std::runtime_error(describe(to) + " takes no parts");
    // A loop would let a part be passed round for ever within one moment.
    for (FlowStation* s = b->downstream(); s; s = s->downstream())
        if (s == a) throw std::runtime_error("connecting " + describe(from) + " to " + describe(to) + " closes a loop");

    if (FlowStation* oldNext = a->downstream()) oldNext->upstreamId_ = 0;
    if (FlowStation* oldPrevious = b->upstream()) {
        oldPrevious->downstreamId_ = 0;
        if (TreeNode* previous = api::tonode(b->upstreamId_)) recordDownstream(previous, nullptr);
    }
    a->downstreamId_ = nodeId(to);
    b->upstreamId_ = nodeId(from);
    recordDownstream(from, to);
}

void reconnectLine(TreeNode* root) { reconnectBelow(root, 0); }

}  // namespace kavrin::content
