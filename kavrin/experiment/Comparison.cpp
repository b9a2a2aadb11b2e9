/*
 * Finds the base by name, then for each measure pairs every other scenario not added by --losses
 * with it, replication by replication, and turns the summary of the differences into a Student's t
 * interval. The number of compared scenarios is settled first, because the confidence of each
 * interval depends on it.
 */
#include "kavrin/experiment/Comparison.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kavrin/experiment/Statistics.h"

namespace kavrin::experiment {

Comparison compare(const ExperimentResult& r, const std::string& base) {
    const auto it = std::find(r.scenarios.begin(), r.scenarios.end(), base);
    if (it == r.scenarios.end()) throw std::invalid_argument("no scenario '" + base + "'");
    Comparison c;
    c.base = static_cast<std::size_t>(it - r.scenarios.begin());
    // The scenarios --losses added have a table of their own.
    const auto added = [&](std::size_t s) { return r.losses && r.losses->holds(r.scenarios[s]); };
    c.comparisons = -1;
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) c.comparisons += !added(s);
    // Two compared scenarios give 1 - 0.05 / 2 = 0.975 for each interval. The test also keeps a
    // count of 0 out of the division.
    c.confidence = c.comparisons > 1 ? 1 - 0.05 / c.comparisons : 0.95;
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            if (s == c.base || added(s)) continue;
            std::vector<double> d;
            for (std::size_t i = 0; i < r.outcomes[s].size(); ++i) {
                const Outcome& a = r.outcomes[s][i];
                const Outcome& b = r.outcomes[c.base][i];
                // Both sides must have completed, since a failed replication may hold no values to
                // index.
                if (a.ok && b.ok) d.push_back(a.values[m] - b.values[m]);
            }
            const Summary sum = summarize(d);
            Difference diff;
            diff.measure = m;
            diff.scenario = s;
            diff.pairs = sum.count;
            diff.mean = sum.mean;
            diff.sd = sum.sd;
            if (sum.sd)
                diff.halfWidth =
                    studentT(sum.count - 1, c.confidence) * *sum.sd / std::sqrt(static_cast<double>(sum.count));
            c.differences.push_back(diff);
        }
    return c;
}

}  // namespace kavrin::experiment
