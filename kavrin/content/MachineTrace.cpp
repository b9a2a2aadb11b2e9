#include "kavrin/content/MachineTrace.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kavrin::content {

namespace {
bool g_enabled = false;

MachineTraceList& trace() {
    static MachineTraceList changes;
    return changes;
}

// Machines whose changes go at the next look at the trace: a reset of many
// Machines then costs one pass over it, not one each.
std::unordered_set<double>& forgotten() {
    static std::unordered_set<double> ids;
    return ids;
}

// The names changes refer to, and each Machine's last one: a name is held
// once for as long as the Machine keeps it.
std::vector<std::string>& names() {
    static std::vector<std::string> list;
    return list;
}

std::unordered_map<double, std::uint32_t>& lastName() {
    static std::unordered_map<double, std::uint32_t> at;
    return at;
}

std::uint32_t nameNumber(const std::string& name, double memberId) {
    auto& list = names();
    const auto [at, added] = lastName().try_emplace(memberId, 0);
    if (!added && list[at->second] == name) return at->second;
    at->second = static_cast<std::uint32_t>(list.size());
    list.push_back(name);
    return at->second;
}

std::vector<FlowSpan>& spans() {
    static std::vector<FlowSpan> list;
    return list;
}

// Each Machine's last span, to join the next one to.
std::unordered_map<double, std::size_t>& lastSpan() {
    static std::unordered_map<double, std::size_t> at;
    return at;
}

// Must run before anything is added: entries are matched by id alone, so a drop left pending would
// also erase what the Machine recorded after it was forgotten.
void dropForgotten() {
    auto& ids = forgotten();
    if (ids.empty()) return;
    std::erase_if(trace(), [&ids](const StateChange& c) { return ids.count(c.memberId) != 0; });
    std::erase_if(spans(), [&ids](const FlowSpan& s) { return ids.count(s.memberId) != 0; });
    // Erasing shifts the positions held here. Rebuilding front to back leaves each id at its
    // latest span.
    lastSpan().clear();
    for (std::size_t i = 0; i < spans().size(); ++i) lastSpan()[spans()[i].memberId] = i;
    ids.clear();
}
}  // namespace

void setMachineTraceEnabled(bool on) { g_enabled = on; }

bool machineTraceEnabled() { return g_enabled; }

const MachineTraceList& machineTrace() {
    dropForgotten();
    return trace();
}

const std::vector<FlowSpan>& machineFlowSpans() {
    dropForgotten();
    return spans();
}

const std::string& StateChange::member() const { return names()[name]; }

void clearMachineTrace() {
    trace().clear();
    names().clear();
    lastName().clear();
    spans().clear();
    lastSpan().clear();
    forgotten().clear();
}

void recordFlowSpan(double start, double end, double memberId, bool blocked) {
    dropForgotten();
    auto& list = spans();
    const auto at = lastSpan().find(memberId);
    if (at != lastSpan().end()) {
        FlowSpan& last = list[at->second];
        // Blocked spans [2, 5) and [5, 9) become [2, 9); a gap or a change of kind starts a new
        // span.
        if (last.blocked == blocked && last.end == start) {
            last.end = end;
            return;
        }
    }
    lastSpan()[memberId] = list.size();
    list.push_back(FlowSpan{start, end, memberId, blocked});
}

void recordStateChange(double time, const std::string& member, double memberId, bool down, double breakId) {
    dropForgotten();
    trace().push_back(StateChange{time, memberId, breakId, nameNumber(member, memberId), down});
}

void forgetStateChanges(double memberId) {
    if (memberId == 0 || trace().empty()) return;
    forgotten().insert(memberId);
}

}  // namespace kavrin::content
