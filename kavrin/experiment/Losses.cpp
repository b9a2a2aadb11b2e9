/*
 * Turns the outcomes of a loss study into a table. For each measure, lossesOf pairs every study
 * scenario with the base and takes an interval of the differences, then, if a scenario without all
 * breaks exists, does the same for the interaction. Scenarios are found by the names the study
 * recorded, and withoutName is the one place that forms those names.
 */
#include "kavrin/experiment/Losses.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kavrin/experiment/Statistics.h"

namespace kavrin::experiment {

namespace {

std::size_t indexOf(const ExperimentResult& r, const std::string& scenario) {
    const auto it = std::find(r.scenarios.begin(), r.scenarios.end(), scenario);
    if (it == r.scenarios.end()) throw std::invalid_argument("no scenario '" + scenario + "'");
    return static_cast<std::size_t>(it - r.scenarios.begin());
}

// Mean and half-width at the confidence of the paired values.
void pairedInterval(const std::vector<double>& d, double confidence, int& pairs, std::optional<double>& mean,
                    std::optional<double>& halfWidth) {
    const Summary sum = summarize(d);
    pairs = sum.count;
    mean = sum.mean;
    // Without a standard deviation the half-width stays unset, so excludesZero is false for such a
    // loss.
    if (sum.sd) halfWidth = studentT(sum.count - 1, confidence) * *sum.sd / std::sqrt(static_cast<double>(sum.count));
}

}  // namespace

std::string withoutName(const std::string& breakName) {
    return "without " + (breakName.empty() ? std::string(kAllBreaks) : breakName);
}

LossTable lossesOf(const ExperimentResult& r) {
    if (!r.losses) throw std::invalid_argument("no loss study");
    LossTable t;
    t.base = indexOf(r, r.losses->base);
    std::vector<std::size_t> singles;
    // Stays unset when the study has no entry with an empty break name, as with a single break;
    // the table then has no interactions.
    std::optional<std::size_t> all;
    for (const LossScenario& s : r.losses->scenarios) {
        const std::size_t at = indexOf(r, s.scenario);
        if (s.breakName.empty())
            all = at;
        else
            singles.push_back(at);
    }
    t.losses = static_cast<int>(r.losses->scenarios.size());
    // The run without all breaks counts as well: two breaks make 3 losses, each at 1 - 0.05 / 3,
    // about 0.983.
    t.confidence = t.losses > 1 ? 1 - 0.05 / t.losses : 0.95;
    const auto& outcomes = r.outcomes;
    for (std::size_t m = 0; m < r.measures.size(); ++m) {
        for (const LossScenario& s : r.losses->scenarios) {
            Loss loss;
            loss.measure = m;
            loss.breakName = s.breakName.empty() ? kAllBreaks : s.breakName;
            loss.scenario = indexOf(r, s.scenario);
            std::vector<double> d;
            for (std::size_t i = 0; i < outcomes[t.base].size(); ++i) {
                const Outcome& a = outcomes[loss.scenario][i];
                const Outcome& b = outcomes[t.base][i];
                if (a.ok && b.ok) d.push_back(a.values[m] - b.values[m]);
            }
            pairedInterval(d, t.confidence, loss.pairs, loss.mean, loss.halfWidth);
            t.entries.push_back(loss);
        }
        if (!all) continue;
        // all - base - sum (single - base), where every one of them ran.
        Interaction in;
        in.measure = m;
        std::vector<double> d;
        double singlesSum = 0, allSum = 0;
        for (std::size_t i = 0; i < outcomes[t.base].size(); ++i) {
            const Outcome& b = outcomes[t.base][i];
            bool ok = b.ok && outcomes[*all][i].ok;
            // One failed single drops the replication from the interaction, so it can rest on
            // fewer pairs than the losses above.
            for (std::size_t s : singles) ok = ok && outcomes[s][i].ok;
            if (!ok) continue;
            double sum = 0;
            for (std::size_t s : singles) sum += outcomes[s][i].values[m] - b.values[m];
            const double lossOfAll = outcomes[*all][i].values[m] - b.values[m];
            singlesSum += sum;
            allSum += lossOfAll;
            // Single losses of 3 and 4 with a loss of 5 for all give 5 - 7 = -2: together the
            // breaks cost less than their separate losses add up to.
            d.push_back(lossOfAll - sum);
        }
        pairedInterval(d, t.confidence, in.pairs, in.mean, in.halfWidth);
        // With no common replication both means stay unset, and nothing is divided by 0.
        if (in.pairs > 0) {
            in.sumOfSingles = singlesSum / in.pairs;
            in.all = allSum / in.pairs;
        }
        t.interactions.push_back(in);
    }
    return t;
}

}  // namespace kavrin::experiment
