// Crew: "/Kavrin/Crew", the repairers a break's stops wait for
// (setBreakCrew). "size" is how many there are. A Machine going down for a
// break with a crew asks for a repairer; while none is free it waits, in
// the order the machines went down, and its repair time runs only once it
// has one (MachineRepairs.cpp).
#pragma once

#include <deque>
#include <vector>

#include "host/KavrinEventHandler.h"

namespace kavrin::content {

class Crew : public KavrinEventHandler {
public:
    static constexpr const char* className = "Crew";

    Crew();
    ~Crew() override;

    void bindVariables() override;
    double onReset() override;

    // True, with a repairer taken, when one is free now; else the machine
    // (its node id) waits in line.
    bool request(double machineId);
    // A repairer is free again: it goes to the machine that has waited
    // longest and still lives.
    void release();
    // The machine no longer waits (it was reset or went).
    void forget(double machineId);
    void restartStatistics();

    // Crews live in the process: a Machine does crew work only then.
    static bool anyLive() { return live_ > 0; }
    // The crew of a break object: what its "crew" variable points at.
    static Crew* ofBreak(TreeNode* breakObject);

    int size();
    double repairs() const { return repairs_; }
    // Repairer time spent repairing since the reset (or the warm-up), up to
    // the clock, and the time that counts.
    double busyTime();
    double window() const;

private:
    void count();
    TreeNode* size_ = nullptr;
    int busy_ = 0;
    std::deque<double> waiting_;
    double repairs_ = 0;
    double busyArea_ = 0;
    double lastChange_ = 0;
    double since_ = 0;
    static int live_;
};

}  // namespace kavrin::content
