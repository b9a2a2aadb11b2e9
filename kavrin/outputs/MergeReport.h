// What the merge of the breaks' plans did to each member: per member and
// break, the intervals its schedule holds, the down time they give, how many
// the overlap handling pushed back, behind which breaks and by how much, the
// time cut off at the
// run's end and, for a percent break, the up share it achieved.
//
// Only the merged schedule is stored, so the figures are read back from it
// and from the breaks' settings:
// - an entry was pushed back when it starts exactly 0.0000001 after the end
//   of the entry before it (the gap the overlap handling leaves), and the
//   break of that entry pushed it;
// - the push is its start minus the start its break planned. The planned
//   start is known for evenly spaced breaks (the centres follow from the run
//   length and the count) and for mean-time breaks whose first-failure, up
//   and down times are fixed numbers; otherwise it is unknown;
// - an entry pushed up to the run length was cut there; what it lost is its
//   planned length minus its stored one, known when the down time is fixed.
//   An entry that ends after the run length loses the part after it.
// Down time is what the events take: whole-number times within 0 and the
// run length.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

struct MergeRow {
    std::string member;
    int breakRank = 0;
    std::string breakName;
    int planned = 0;                                      // entries in the member's schedule, and those absorbed whole
    double down = 0;                                      // time the events take the member down
    int pushedBack = 0;                                   // entries the overlap handling moved
    std::vector<std::string> pushers;                     // the breaks they were pushed behind, in rank order
    std::optional<double> pushedBy;                       // their moves in all; unknown when any planned start is
    std::optional<double> cutAtEnd;                       // down time lost at the run length; unknown when any is
    std::optional<double> upShareAsked, upShareAchieved;  // percent breaks only
    // Absorbing breaks only: intervals that began inside another break's,
    // and the time of them that lay inside (dropped).
    std::optional<int> absorbed;
    double absorbedTime = 0;
    // Breaks with a crew only: time waited for a repairer, beside the
    // repair time (down).
    std::optional<double> crewWait;
    // Breaks that count working time only: the stops that happened (down
    // is then their time down, not the plan's).
    std::optional<int> happened;
    // Where the reports' window (from the warm-up to the run's end) is not
    // the whole plan (0 to the run length): the entries that reach into it
    // and their down time within it, beside planned and down.
    std::optional<int> plannedInWindow;
    std::optional<double> downInWindow;
    double windowFrom = 0, windowTo = 0, planTo = 0;
};

// Whether entry i of a member's schedule was pushed back (the rule above).
bool pushedBack(const std::vector<ScheduleEntry>& schedule, std::size_t i);

// One row per member and break acting on it, in member order, then break
// rank order; a break that planned nothing for a member still has its row.
std::vector<MergeRow> mergeRows(const RunSummary& summary);

// The aligned table for the report (empty without rows) and the CSV file;
// the absorbed columns only when a break absorbs, crew wait only when a
// break has a crew. The CSV's figures are differences of stored times, written as model
// times (formatNumber), where the shortest round trip would show their
// rounding (5.000000099999999).
std::string mergeReport(const std::vector<MergeRow>& rows);
std::string mergeReportCsv(const std::vector<MergeRow>& rows);

}  // namespace kavrin::cli
