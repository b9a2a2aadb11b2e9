// Machine: the host's own native object class, the usual member of a break.
//
// Stops nest: the machine is down while any stop is open, and a resume with
// no stop open does nothing. It keeps its state statistics in variables so
// that scripts and reports read them with getvarnum:
//   "state"              0 while up, else the state of the stop that took it down
//   "stats_openstops"    stops not yet resumed
//   "stats_stops"        stops that took it down from up
//   "stats_timedown"     model time spent down
//   "stats_timeup"       model time spent up
//   "stats_availability" timeup / (timeup + timedown); 1 before any time passed
//   "stats_parts"        parts made
// Times are brought up to the clock at every change, by updatestates() and
// whenever one of them is read.
// The variables are written lazily: a change only marks the machine, and
// its variables are written when one of them is read, and for every marked
// machine at the end of each reset and run. The "stats_" variables are the
// class's late ones (markMadeWhenAsked): a machine gets their nodes only
// when something first asks for them, as most models of many machines
// never do.
//
// With a positive "cycletime" (a number, or code run with the machine as
// param(1) for every part) the machine makes parts back to back from each
// model reset on: a part
// takes cycletime of up time, and a stop pauses the part in progress, which
// goes on where it stopped when the machine is up again.
//
// Connected in a line (connect(from, to)), a Machine takes every part from
// the stations before it and hands it to one of the stations after it, in
// the order LineFlow.h gives (MachineFlow.cpp): it is starved while it
// waits for a part, and blocked while it holds a finished part no station
// after it takes. Its time then splits four
// ways that add up to the time since the reset: up (working, or idle
// unconnected), down, starved and blocked:
//   "stats_timestarved"  model time spent up but waiting for a part
//   "stats_timeblocked"  model time spent up but holding a finished part
// and "stats_availability" is the share of that time not spent down.
// Without a station before it (never connected, or cut from the line) a
// Machine has parts to work on at any time; without one after it its
// finished parts leave the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "kavrin/content/LineFlow.h"

namespace kavrin::content {

class Crew;

class Machine final : public KavrinEventHandler, public FlowStation {
public:
    static constexpr const char* className = "Machine";

    Machine();
    ~Machine() override;

    void bindVariables() override;
    double onReset() override;
    double onTimerEvent(TreeNode* involved, int code, void* data) override;
    double stopObject(int state, int id, double priority) override;
    double stopObjectAndSetState(int state, int stateProfile, int id, double priority) override;
    double resumeObject(int id) override;
    double resumeObject(int id, int stateProfile) override;

    // Adds the time since the last change to up or down time.
    void updateState();
    // Counts the time since the last change and writes the variables.
    void refreshStatistics() override;
    // updateState() of every live Machine that sits on a node, then writes
    // all variables.
    static void updateAll();
    // The lazy-variable pair the content library gives the engine: writes
    // the variables of the Machine that owns variable, or of every marked one.
    static void refreshVariable(TreeNode* variable);
    static void settleAll();
    // The statistics are the class's late variables (markMadeWhenAsked):
    // made when first asked for, then bound here.
    static constexpr int statisticsCount = 8;
    static const char* const statisticsNames[statisticsCount];
    static void statisticsMade(TreeNode* object, TreeNode* const* made, std::size_t count);
    friend void restartMachineStatistics();
    friend std::vector<MachineStates> machineStates();

    // The line (MachineFlow.cpp).
    bool acceptPart() override;
    bool givePart() override;
    void roomFreed() override;
    void partAvailable() override;
    void lineChanged() override;
    double partsHeld() const override { return partInProgress_ || holding_ ? 1 : 0; }

    // Stops for breaks with a crew (MachineRepairs.cpp): a repairer of the
    // crew is this machine's now.
    void repairerGranted(Crew* crew);
    static const std::vector<Machine*>& all();
    friend std::vector<CrewWaitRecord> crewWaits();
    friend std::vector<WorkingTimeRecord> workingTimeStops();

private:
    static constexpr int flowStartCode = 2;
    static constexpr int repairDoneCode = 4;
    struct Repair {
        double breakId = 0, crewId = 0, downAt = 0;
        double grantedAt = -1;  // when a repairer was free; -1 while waiting
        double length = -1;     // the repair time, known at the break's resume; -1 before
        std::uintptr_t token = 0;
    };
    struct CrewWait {
        double breakId = 0, waits = 0, time = 0;
    };
    bool crewStop(TreeNode* breakObject);  // true: a repair by the break's crew is open
    bool crewResume();                     // true: the resume waits for the repair
    // The repair at takes length from when it has a repairer: true while
    // it is not done.
    bool settleRepair(std::size_t at, double length);
    // settleRepair for the break's open repair, resuming when it is done.
    bool settleRepairOf(double breakId, double length);
    void armNext(double breakId);
    // Up again past the stop rules for the break's finished stop, then its next armed.
    void resumeFor(double breakId);
    void repairEnded(const Repair& r);
    void repairDone(std::uintptr_t token);
    void dropRepairs();
    std::vector<Repair> repairs_;  // open repairs, in the order it went down
    std::vector<CrewWait> crewWaits_;
    std::uintptr_t repairTokens_ = 0;
    double resumingFor_ = 0;  // the break a finished repair resumes it for, for the trace

    // Stops of breaks that count working time (MachineWorkingTime.cpp).
    static constexpr int workCheckCode = 5;
    static constexpr int workResumeCode = 6;
    struct Deferred {
        double breakId = 0;
        int state = 0;
        double calledAt = 0;  // when the break's stop came
        double need = 0;      // the working time at which it falls due
        double downAt = -1;   // when it took the machine down; -1 before
        double length = -1;   // its down time, known at the break's resume; -1 before
        std::uintptr_t token = 0;
        bool crewed = false;  // down, and repaired by the break's crew
        bool parked = false;  // its check waits for the machine to work again
    };
    void unparkChecks();
    static bool rulesInUse();
    double workedTime() const;
    double& downSumOf(double breakId);
    WorkingTimeRecord& recordOf(double breakId);
    double countedFrom_ = 0;          // the reset or the warm-up's end
    bool workingTimeStop(int state);  // true: the stop waits for working time
    bool workingTimeResume();         // true: the resume comes later
    void armCheck(const Deferred& d);
    void workCheck(std::uintptr_t token);
    void workResume(std::uintptr_t token);
    std::vector<Deferred> deferred_;                     // in the order the break's stops came
    std::vector<std::pair<double, double>> workClocks_;  // per break: the down times of its stops so far
    std::vector<WorkingTimeRecord> workStops_;           // per break: the stops that happened (memberId unused)
    double workedBefore_ = 0;  // working time before the warm-up's end, which its clock still counts
    bool bypassRules_ = false;
    double stoppingFor_ = 0;  // the break a stop that waited is for, for the trace
    static constexpr int lineChangedCode = 3;
    // After a finished part, and once up again: hand on what it holds, then
    // take the next part (from the station before, or from nothing).
    void finishPart();
    void continueWork();
    void tryHandOff();
    void takeNext();
    // Reset since it was made or opened: until then its variables hold what
    // a saved model says, and no time counts.
    bool counting_ = false;
    bool written_ = false;  // writeVariables ran: its variables no longer hold the class's values
    bool holding_ = false;  // a finished part waits for the next station: blocked
    bool waiting_ = false;  // nothing to work on from the station before: starved
    // Neither list outgrows 32 bits: a machine takes far more than 4 bytes.
    std::uint32_t liveIndex_ = 0;
    // Place in the list of machines whose variables are behind, or notMarked.
    static constexpr std::uint32_t notMarked = UINT32_MAX;
    std::uint32_t markedIndex_ = notMarked;
    double timeStarvedTotal_ = 0;
    double timeBlockedTotal_ = 0;

    static constexpr int partDoneCode = 1;

    bool isUp() const { return openStops_ == 0; }
    double cycleTime();
    void startPart();
    void startPart(double duration);
    void schedulePartEnd();
    void pausePart();
    void writeVariables();
    void holdStatistics(TreeNode* const* found);  // statisticsCount of them, null for none
    void markChanged();
    void settle();

    // Variable nodes, bound by bindVariables. The statistics' lie apart, in
    // the order of statisticsNames, made with the first of them: a machine
    // whose statistics nobody asked for holds one null pointer for them.
    TreeNode* cycletime_ = nullptr;
    TreeNode* state_ = nullptr;
    std::unique_ptr<TreeNode*[]> statistics_;

    int openStops_ = 0;
    int downState_ = 0;
    double stopCount_ = 0;
    double timeDownTotal_ = 0;
    double timeUpTotal_ = 0;
    double partCount_ = 0;
    double lastChange_ = 0;
    // The part in progress: up time it still needs, and since when it runs.
    bool partInProgress_ = false;
    double partRemaining_ = 0;
    double partResumedAt_ = 0;
    // Identifies the one part-end event that is still valid; a stop or a
    // reset moves it on, so earlier events fall due to no effect.
    std::uintptr_t partGeneration_ = 0;
};

// The Machine an object node holds, or null (StationKinds.cpp).
Machine* machineOf(TreeNode* objectNode);

// The content library's object factory: "Machine", "Source", "Buffer",
// "Sink", else null.
ObjectDataType* createContentObject(const char* name);

}  // namespace kavrin::content
