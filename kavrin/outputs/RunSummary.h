// What a run left behind, read from the model tree after it: the break
// manager's members with their schedules and their state statistics.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/TreeNode.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/content/Content.h"

namespace kavrin::cli {

struct ScheduleEntry {
    int breakRank = 0;
    double start = 0;  // as stored; the events take the whole part
    double end = 0;
};

// The statistics of a member that keeps them (a Machine).
struct MemberStatistics {
    double stops = 0;
    double timeDown = 0;
    double timeUp = 0;
    double availability = 1;
    double parts = 0;
    double timeStarved = 0;  // in a line: waiting for a part
    double timeBlocked = 0;  // in a line: holding a part nobody took
};

using checks::BreakSettings;
using checks::FixedValue;

// A stretch of a Machine's time up but starved or blocked in a line.
struct LaneSpan {
    double start = 0, end = 0;
    bool blocked = false;  // else starved
};

struct MemberSummary {
    std::string name;
    TreeNode* member = nullptr;  // null when the member node is gone
    // The station's class ("Machine", "Source", "Buffer", "Sink"); empty
    // for a member of the breaks that is no station.
    std::string kind;
    bool breakMember = true;  // one of the break manager's members
    double parts = 0;         // a Source's made, a Buffer's entered, a Sink's received
    std::vector<ScheduleEntry> schedule;
    std::vector<ScheduleEntry> absorbed;  // what absorbing breaks lost inside others
    std::optional<MemberStatistics> statistics;
    std::vector<int> breakRanks;  // the breaks that act on it, in its "breaks" order, without repeats
    std::vector<LaneSpan> lane;   // from the Machine trace, when it was kept
    // Time down for breaks marked planned, from the warm-up's end to the
    // clock, as the events take the schedule (whole-number times).
    double plannedDown = 0;
    // With crews: by break rank - 1, the time it waited for a repairer.
    std::vector<double> crewWait;
    // With breaks that count working time: by break rank - 1, the stops of
    // such a break that happened and their time down.
    std::vector<double> happenedStops, happenedDown;
};

struct RunSummary {
    bool hasManager = false;
    double totalTime = 0;                 // the manager's run length
    double endTime = 0;                   // the model clock after the run
    double warmup = 0;                    // the experimenter's warm-up time, 0 without one
    std::vector<std::string> breakNames;  // by break rank - 1
    std::vector<BreakSettings> breaks;    // by break rank - 1
    // Every station in line order (content::stationsInLineOrder), then the
    // manager's members that are none, in its member order.
    std::vector<MemberSummary> members;
    std::string timeUnit;                   // the model's (setunit), "" when it says none
    bool anyPlanned = false;                // some break is marked planned
    std::vector<content::CrewState> crews;  // the model's crews, when it has any
    bool anyWorkingTime = false;            // some break counts working time

    // The name of the break of a rank, or "break <rank>" when unknown.
    std::string breakName(int rank) const;

    // The reports' window, from the warm-up to the run's end (at most the
    // run length), where it is not the whole plan (0 to the run length).
    struct Window {
        double from, to;
    };
    std::optional<Window> window() const;
    // Whether an entry's events (at whole-number times) fall into [from, to).
    static bool reaches(const ScheduleEntry& e, Window w);
};

// Reads the manager's members after updatestates(). Without a manager the
// summary has no members.
RunSummary summarizeRun();

}  // namespace kavrin::cli
