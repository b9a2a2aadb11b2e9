#include "kavrin/content/MachineTrace.h"

#include <algorithm>
#include <unordered_set>

namespace kavrin::content {

namespace {
bool g_enabled = false;

std::vector<StateChange>& trace() {
    static std::vector<StateChange> changes;
    return changes;
}

// Machines whose changes go at the next look at the trace: a reset of many
// Machines then costs one pass over it, not one each.
std::unordered_set<double>& forgotten() {
    static std::unordered_set<double> ids;
    return ids;
}

void dropForgotten() {
    auto& ids = forgotten();
    if (ids.empty()) return;
    std::erase_if(trace(), [&ids](const StateChange& c) { return ids.count(c.memberId) != 0; });
    ids.clear();
}
}  // namespace

void setMachineTraceEnabled(bool on) { g_enabled = on; }

bool machineTraceEnabled() { return g_enabled; }

const std::vector<StateChange>& machineTrace() {
    dropForgotten();
    return trace();
}

void clearMachineTrace() {
    trace().clear();
    forgotten().clear();
}

void recordStateChange(double time, const std::string& member, double memberId, bool down) {
    dropForgotten();
    trace().push_back(StateChange{time, member, memberId, down});
}

void forgetStateChanges(double memberId) {
    if (memberId == 0 || trace().empty()) return;
    forgotten().insert(memberId);
}

}  // namespace kavrin::content
