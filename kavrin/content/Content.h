// The stand-in content library's own offer to the host: its native object
// classes and the trace they keep of a run.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/Export.h"
#include "host/TreeNode.h"

namespace kavrin::content {

// Where the host's own Machine class lives in the library tree.
inline constexpr const char* machineClassPath = "/Kavrin/Machine";
// The library folder of the host's own classes: no module may take its name.
inline constexpr const char* hostClassFolder = "Kavrin";

// Creates the class nodes of the content library (today "/Kavrin/Machine")
// under the library root, ties them to the content factory, and registers
// the script command "updatestates". Call once the engine exists and before
// a model creates Machines; calling it again changes nothing.
KAVRIN_VISIBLE void registerContentClasses();

// Every live Machine's statistics (stops, time down, up, starved and
// blocked, availability,
// parts) count again from zero at the current model time: the end of an
// experiment's warm-up.
KAVRIN_VISIBLE void restartMachineStatistics();
// The same for every object of the host's own classes in the model: the
// Machines and the stations of a line (Source, Buffer, Sink).
KAVRIN_VISIBLE void restartStatistics();

// Every station of the model (Source, Machine, Buffer, Sink), in line
// order: a station comes after every station connected before it, and of
// those whose turn it is, the one first in the tree (the order of
// creation) comes first. Machines in no line are stations too.
struct StationRecord {
    TreeNode* node = nullptr;
    const char* kind = "";  // the class's name: "Source", "Machine", "Buffer", "Sink"
};
KAVRIN_VISIBLE std::vector<StationRecord> stationsInLineOrder();

// Where each live Machine's time went since its reset (or the warm-up's
// end), brought up to the clock: up time is working when the Machine makes
// parts (a cycle time is set), else idle. In line order (stationsInLineOrder).
struct MachineStates {
    std::string name;
    double working = 0, starved = 0, blocked = 0, down = 0, idle = 0;
};
KAVRIN_VISIBLE std::vector<MachineStates> machineStates();

// Time Machines waited for a repairer of a break's crew since their reset
// (or the warm-up), up to the clock: per member and break (node ids), the
// waits that took time and their time in all.
struct CrewWaitRecord {
    double memberId = 0, breakId = 0, waits = 0, time = 0;
};
KAVRIN_VISIBLE std::vector<CrewWaitRecord> crewWaits();
// Each crew of the model ("/Kavrin/Crew") in the order they were made: its
// size, the repairs it started, repairer time spent repairing and the
// time that counts, up to the clock.
struct CrewState {
    std::string name;
    int size = 0;
    double repairs = 0, busy = 0, window = 0;
};
KAVRIN_VISIBLE std::vector<CrewState> crewStates();

// Stops of breaks that count working time that happened since the reset
// (or the warm-up), per Machine and break (node ids), and their time down
// up to the clock.
struct WorkingTimeRecord {
    double memberId = 0, breakId = 0, stops = 0, down = 0;
};
KAVRIN_VISIBLE std::vector<WorkingTimeRecord> workingTimeStops();

// One change of a Machine between up and down, in the order they happened.
// A run may hold millions: the name is held once for all the changes that
// share it.
struct StateChange {
    double time = 0;
    double memberId = 0;     // its node id (tonode gives it back while it lives)
    double breakId = 0;      // the break object it was for, when the Machine knew it (else 0)
    std::uint32_t name = 0;  // the trace's own number for the name
    bool down = false;       // true: went down; false: resumed (came back up)
    // The Machine's node name at the time of the change.
    KAVRIN_VISIBLE const std::string& member() const;
};

// Every change since each Machine's last reset. A reset drops that
// Machine's earlier changes, so after resetmodel the trace shows one run.
// Changes are recorded only while the trace is switched on (off at start):
// a run whose trace nobody reads pays nothing for it.
KAVRIN_VISIBLE void setMachineTraceEnabled(bool on);
KAVRIN_VISIBLE bool machineTraceEnabled();
// In blocks, not one array: a trace of millions never holds its old room
// beside a doubled one.
using MachineTraceList = std::deque<StateChange>;
KAVRIN_VISIBLE const MachineTraceList& machineTrace();

// While the trace is on, also each stretch of a Machine's time up but
// starved or blocked in a line, in the order they ended; a reset drops the
// Machine's earlier ones as it drops its changes.
struct FlowSpan {
    double start = 0, end = 0;
    double memberId = 0;
    bool blocked = false;  // else starved
};
KAVRIN_VISIBLE const std::vector<FlowSpan>& machineFlowSpans();
KAVRIN_VISIBLE void clearMachineTrace();

}  // namespace kavrin::content
