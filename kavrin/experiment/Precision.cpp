/*
 * Adds replications round by round until missedTarget finds nothing missed, the cap is reached or
 * the result is incomplete. Each slice starts right after the one before and is appended to the
 * whole, which is then judged afresh. The loop gets its rounds from a function passed in; the
 * other overload supplies runExperiment.
 */
#include "kavrin/experiment/Precision.h"

#include <algorithm>
#include <cmath>

#include "kavrin/experiment/Statistics.h"
#include "kavrin/files/NumberText.h"

namespace kavrin::experiment {

std::optional<std::string> missedTarget(const ExperimentResult& r, const PrecisionTarget& target) {
    for (std::size_t m = 0; m < r.measures.size(); ++m) {
        std::optional<double> absolute;
        for (const auto& [name, h] : target.halfWidths)
            if (name == r.measures[m]) absolute = h;
        // A half-width given for the measure takes precedence over the relative target, and a
        // measure with neither is not checked.
        if (!absolute && !target.relative) continue;
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            const Summary sum = summaryOf(r, s, m);
            const std::string which = "'" + r.measures[m] + "' in '" + r.scenarios[s] + "'";
            if (!sum.halfWidth) return which + " has no interval yet";
            const double asked = absolute ? *absolute : correctedRelative(*target.relative) * std::fabs(*sum.mean);
            // Written as a negated <= so that a NaN on either side counts as missed.
            if (!(*sum.halfWidth <= asked))
                return which + " has half-width " + files::readableNumber(*sum.halfWidth) + " where " +
                       files::readableNumber(asked) + " is asked" +
                       (absolute ? ""
                                 : " (a relative error of " + files::readableNumber(*target.relative) + ": " +
                                       files::readableNumber(correctedRelative(*target.relative)) + " of its mean)");
        }
    }
    return std::nullopt;
}

ExperimentResult runByPrecision(const ExperimentOptions& options, const Declarations& declarations,
                                const PrecisionTarget& target, const std::function<void(const std::string&)>& failed) {
    return runByPrecision(options, target,
                          [&](const ExperimentOptions& round) { return runExperiment(round, declarations, failed); });
}

ExperimentResult runByPrecision(const ExperimentOptions& options, const PrecisionTarget& target,
                                const RoundRunner& runRound) {
    const int round = options.last - options.first + 1;
    ExperimentOptions slice = options;
    ExperimentResult whole;
    PrecisionRun run;
    run.relative = target.relative;
    run.halfWidths = target.halfWidths;
    run.round = round;
    run.cap = target.cap;
    // With rounds of 10, a minimum of 15 and a cap of 12 the first round has min(max(10, 15), 12)
    // = 12 replications.
    run.minimum = std::min(std::max(round, target.minimum), target.cap);
    for (;;) {
        const int size = run.rounds == 0 ? run.minimum : round;
        // The cap cuts the last slice short: from replication 1, in rounds of 10 with a cap of 25,
        // the slices are 1-10, 11-20 and 21-25.
        slice.last = std::min(slice.first + size - 1, options.first + target.cap - 1);
        ExperimentResult part = runRound(slice);
        if (run.rounds == 0) {
            whole = std::move(part);
        } else {
            // Appending in order keeps index i the same replication in every scenario, which the
            // paired differences depend on.
            for (std::size_t s = 0; s < whole.outcomes.size(); ++s)
                whole.outcomes[s].insert(whole.outcomes[s].end(), std::make_move_iterator(part.outcomes[s].begin()),
                                         std::make_move_iterator(part.outcomes[s].end()));
            whole.last = part.last;
            addWarnings(whole.warnings, part.warnings);
        }
        ++run.rounds;
        run.met = !missedTarget(whole, target);
        if (run.met || !whole.complete() || whole.replications() >= target.cap) break;
        slice.first = slice.last + 1;
    }
    whole.precision = std::move(run);
    return whole;
}

}  // namespace kavrin::experiment
