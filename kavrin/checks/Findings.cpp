/*
 * Decides from summed figures whether a finding holds and words its warning. judge checks that a
 * tally has a run and enough sums, then hands it to the function of its finding, which reads the
 * sums by position in the order given above it. addTally adds tallies of several replications
 * position by position, so a mean is recovered by dividing one sum by another, and the same code
 * judges one run or many. Whoever fills a tally must keep to the same positions.
 */
#include "kavrin/checks/Findings.h"

#include <cmath>

#include "kavrin/files/NumberText.h"

namespace kavrin::checks {

// NaN gets words of its own before the number formatter sees it.
std::string number(double v) { return std::isnan(v) ? "not a number" : files::readableNumber(v, 4); }

namespace {

std::string share(double fraction) { return files::shareText(fraction); }

std::string count(double n, const char* one, const char* many) { return number(n) + " " + (n == 1 ? one : many); }

std::string over(double runs) { return runs > 1 ? "over " + number(runs) + " runs, " : ""; }

// {runs, members, dropped, lost, memberTime, total}
std::optional<std::string> dropped(const Tally& t) {
    const auto& s = t.sums;
    // Half a percent of the members' time is the threshold: with 10 members and a run length of
    // 1000, s[4] is 10000 and more than 50 time units must be missing. The negated comparison also
    // drops a NaN.
    if (s[2] <= 0 || !(s[3] > 0.005 * s[4])) return std::nullopt;
    // The run length was added once per run, so s[5] / s[0] gives it back: three runs of 1000 hold
    // 3000 / 3.
    return "break " + t.name + ": " + over(s[0]) + count(s[2], "interruption", "interruptions") +
           " would end after the run length " + number(s[5] / s[0]) + " and " + (s[2] == 1 ? "is" : "are") +
           " not planned at all: " + number(s[3]) + " time units down inside the run are missing (" +
           share(s[3] / s[4]) +
           " of the members' time), so no member ends the run down and availability reads "
           "high; plan past the run with a longer total time (setBreakManagerTotolTime) and stop it at --until";
}

// {runs, value}
std::optional<std::string> firstFailure(const Tally& t) {
    const auto& s = t.sums;
    const std::string at = number(s[1] / s[0]);
    return "break " + t.name + ": " + over(s[0]) + "every member's first interruption starts at " + at +
           ", the default firstFailureTime, while the up times are random: every run starts alike, so figures lean "
           "to that start and intervals cover less than they say; set firstFailureTime (a draw like the up time's) "
           "or a warm-up past " +
           at + " (setwarmuptime, --warmup)";
}

// {runs, members, asked, memberTime, wholeStops, realDown, otherBreaks, stops, avgDownTime, breakDown}
std::optional<std::string> percent(const Tally& t) {
    const auto& s = t.sums;
    const double asked = s[2] / s[1];
    // The terms are built so that stops and avgDownTime cancel out: s[4] - s[5] - s[6] is the down
    // time asked less all down time. With 1000 time units, 0.9 asked and 90 down in all, that is
    // 100 - 90 = 10, and reached is 0.9 + 10 / 1000 = 0.91.
    const double reached = asked + (s[4] - s[5] - s[6]) / s[3];
    if (!(std::fabs(reached - asked) > 0.005)) return std::nullopt;
    std::string why;
    auto add = [&](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
    // A cause is named only when it moves more than 0.1 % of the members' time, so the text may
    // give several causes, or none.
    const double tiny = 0.001 * s[3];
    // s[4] is the down time asked that whole stops leave over. With 3 stops of 30 where 100 is
    // asked it is 10, and the text says 3 a member where 3 + 10 / 30 = 3.333 fit.
    if (std::fabs(s[4]) > tiny)
        add("the stops are whole: " + number(s[7] / s[1]) + " a member where " +
            number((s[7] + s[4] / (s[8] / s[1])) / s[1]) + " of avgDownTime " + number(s[8] / s[1]) +
            " fit the share (an avgDownTime that divides the down time asked makes them whole)");
    if (std::fabs(s[5]) > tiny)
        add("the down times average " + number((s[9]) / s[7]) + " where avgDownTime says " + number(s[8] / s[1]) +
            " (keep avgDownTime at the mean of downTime)");
    if (std::fabs(s[6]) > tiny)
        add("other breaks on the members take " + number(s[6]) +
            " more (upTimePercent is the break's share, not the member's)");
    return "break " + t.name + ": " + over(s[0]) + "its members are up " + share(reached) +
           " of the run where upTimePercent asks " + share(asked) + (why.empty() ? "" : ": " + why);
}

// {runs, intervals, short, noneTaken, planned, taken}. A time drawn at
// random falls anywhere within its unit, so the whole numbers change each
// interval by less than one unit either way, by 1/sqrt(6) of a unit on the
// mean square, and their sum by that times the root of the count.
std::optional<std::string> wholeTimes(const Tally& t) {
    const auto& s = t.sums;
    const double n = s[1], planned = s[4], taken = s[5];
    if (n == 0) return std::nullopt;
    const double change = taken - planned;
    // Four times the root mean square of the rounding drift: for 600 intervals that is 4 *
    // sqrt(100) = 40 time units.
    const double noise = 4 * std::sqrt(n / 6);
    // A change above 5 % of the planned time counts by itself; one between 1 % and 5 % must also
    // exceed the noise. With 600 intervals and 3000 planned, a change of 35 passes the 1 % mark of
    // 30 but not the noise of 40.
    const bool lost =
        std::fabs(change) > 0.05 * planned || (std::fabs(change) > 0.01 * planned && std::fabs(change) > noise);
    const bool fine = s[2] < 0.25 * n;
    if (fine && !lost) return std::nullopt;
    std::string text = "break " + t.name + ": " + over(s[0]);
    if (!fine)
        text += number(s[2]) + " of " + number(n) + " down intervals are shorter than one time unit, " + number(s[3]) +
                " of them last 0 at the whole-number times events fall on; ";
    text += "of " + number(planned) + " time units planned down, the events take " + number(taken) + " (" +
            (change < 0 ? number(-change) + " lost" : number(change) + " more") +
            "); give the model a smaller time unit (minutes rather than hours)";
    return text;
}

}  // namespace

std::optional<std::string> judge(const Tally& t) {
    // The finding functions divide by the number of runs, so a tally without one is refused here.
    if (t.sums.empty() || !(t.sums[0] > 0)) return std::nullopt;
    // The least number of sums of each finding, indexed by the enum's value; the enum starts at 1,
    // so entry 0 is a filler.
    const std::size_t need[] = {0, 6, 2, 10, 6};
    const int f = static_cast<int>(t.finding);
    // The range test must come first, as f is the index into need. The size test lets the finding
    // functions read their positions unchecked.
    if (f < 1 || f > 4 || t.sums.size() < need[f]) return std::nullopt;
    switch (t.finding) {
    case Finding::dropped: return dropped(t);
    case Finding::firstFailure: return firstFailure(t);
    case Finding::percent: return percent(t);
    case Finding::wholeTimes: return wholeTimes(t);
    }
    // The range test above leaves only the four cases listed, each of which returns.
    return std::nullopt;
}

void addTally(std::vector<Tally>& to, const Tally& more) {
    // The sizes must agree as well as the key and the finding, or the loop below could run past
    // the shorter vector.
    for (Tally& held : to)
        if (held.key == more.key && held.finding == more.finding && held.sums.size() == more.sums.size()) {
            for (std::size_t i = 0; i < more.sums.size(); ++i) held.sums[i] += more.sums[i];
            return;
        }
    // A tally met for the first time is appended, so the list keeps the order of first appearance.
    to.push_back(more);
}

}  // namespace kavrin::checks
