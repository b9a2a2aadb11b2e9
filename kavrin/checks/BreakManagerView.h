// The host's one reader of the module's part of the model tree: where the
// break manager is, its lists of breaks and members, each member's stored
// schedule and its fields, and what each break is. A break's kind is told
// by its class, the class node the module's library defines, never by the
// names of its variables: a model may give any break any variable.
//
// The names read here are the module's, as saved models hold them, the
// schedule's start field spelt starTime included.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/TreeNode.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::checks {

// A trigger whose value the settings fix: a number, or code that only
// returns a number literal ("return 20").
using FixedValue = std::optional<double>;

// What a break's class and variables say about its plan.
struct BreakSettings {
    enum class Kind { other, frequency, percent, meanTime };
    std::string name;
    TreeNode* node = nullptr;  // the break object; null when its list entry leads to none
    Kind kind = Kind::other;
    int members = 0;               // entries of its members list
    bool even = false;             // frequency and percent: evenly spaced
    double upTimePercent = 0;      // percent: the up share asked for
    bool absorb = false;           // its intervals inside another break's are absorbed, not pushed
    bool planned = false;          // its stops are planned (maintenance, change-overs): not production time
    bool crew = false;             // its stops wait for a repairer of a crew (setBreakCrew)
    bool workingTimeOnly = false;  // mean-time: its up times count the member's working time
    FixedValue downTime, firstFailureTime, upTime;
};

// One member's stored schedule, field by field: entry e is
// (ranks[e], starts[e], ends[e]). Valid until the schedule changes.
struct ScheduleColumns {
    BundleNumbers ranks, starts, ends;
    std::size_t count() const { return ranks.count; }
};

class BreakManagerView {
public:
    // The manager of the current model, if it has one.
    BreakManagerView();

    bool exists() const { return manager_ != nullptr; }
    TreeNode* node() const { return manager_; }
    // The run length the manager plans to (setBreakManagerTotolTime); 0
    // without a manager.
    double totalTime() const;

    // The breaks, by break rank - 1.
    std::vector<BreakSettings> breaks() const;

    int memberCount() const;
    // The member of a member rank (1-based); null when its node is gone.
    TreeNode* member(int rank) const;
    // Its stored schedule; empty (count 0) when the table lacks a field.
    ScheduleColumns schedule(int rank) const;
    // What its absorbing breaks lost inside others ("_absorbed", the same
    // fields); empty without.
    ScheduleColumns absorbed(int rank) const;

    // The break objects a member's "breaks" entries lead to, in order
    // (null for one that leads to none).
    static std::vector<TreeNode*> breaksOf(TreeNode* member);

private:
    static ScheduleColumns columnsOf(TreeNode* table);
    TreeNode* manager_ = nullptr;
};

}  // namespace kavrin::checks
