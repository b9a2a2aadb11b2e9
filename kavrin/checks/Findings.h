// The findings of a run that bias its figures, as sums that add up over
// replications: a run judges its own, an experiment the sum of all of its
// replications', and names the replications whose own fired.
//
// - dropped: a mean-time break's interruption that would end at or after
//   the run length is not planned at all, so no member ends the run down;
// - first failure: the class's fixed first failure in use while the up
//   times are drawn at random, so every run starts alike;
// - percent: a percent break whose members are up a share of the run more
//   than half a point from upTimePercent;
// - whole times: the whole-number event times change a break's down time
//   by more than the random drift, or by more than 5 %, or a quarter of its
//   intervals are shorter than one time unit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::checks {

enum class Finding { dropped = 1, firstFailure, percent, wholeTimes };

struct Tally {
    std::string key;  // the finding and its break: the warning's key
    Finding finding = Finding::dropped;
    std::string name;          // the break's
    std::vector<double> sums;  // the finding's, the first the runs summed
};

// The warning's text when the sums hold the finding, else none.
std::optional<std::string> judge(const Tally& t);

// Adds more's sums to the tally of the same key in to, or appends it.
void addTally(std::vector<Tally>& to, const Tally& more);

// A number of a warning: the rule for a person (files/NumberText.h) with
// four significant digits.
std::string number(double v);

}  // namespace kavrin::checks
