#include "kavrin/content/MachineTrace.h"

#include <algorithm>

namespace kavrin::content {

namespace {
std::vector<StateChange>& trace() {
    static std::vector<StateChange> changes;
    return changes;
}
}  // namespace

const std::vector<StateChange>& machineTrace() { return trace(); }

void clearMachineTrace() { trace().clear(); }

void recordStateChange(double time, const std::string& member, double memberId, bool down) {
    trace().push_back(StateChange{time, member, memberId, down});
}

void forgetStateChanges(double memberId) {
    if (memberId == 0) return;
    std::erase_if(trace(), [memberId](const StateChange& c) { return c.memberId == memberId; });
}

}  // namespace kavrin::content
