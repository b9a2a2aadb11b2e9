#include "kavrin/experiment/ReplicationFindings.h"

#include <string>

namespace kavrin::experiment {
namespace {

struct Held {
    std::size_t scenario = 0;
    checks::Tally sum;
    std::vector<std::string> fired;  // replications whose own tally held it
};

std::string named(const std::vector<std::string>& fired, std::size_t runs) {
    if (fired.empty()) return " (no single replication shows it)";
    constexpr std::size_t shown = 5;
    std::string text =
        " (in " + std::to_string(fired.size()) + " of " + std::to_string(runs) + " replications on their own: ";
    const std::size_t listed = fired.size() <= shown + 1 ? fired.size() : shown;
    for (std::size_t i = 0; i < listed; ++i) text += (i ? ", " : "") + fired[i];
    if (fired.size() > listed) text += " and " + std::to_string(fired.size() - listed) + " more";
    return text + ")";
}

}  // namespace

std::vector<checks::Warning> judgeFindings(const ExperimentResult& r) {
    std::vector<Held> held;
    // Replication by replication, every scenario in each: the order of the
    // tasks, the same for any number of workers.
    for (int i = 0; i < r.replications(); ++i)
        for (std::size_t s = 0; s < r.outcomes.size(); ++s) {
            const Outcome& o = r.outcomes[s][static_cast<std::size_t>(i)];
            if (!o.ok) continue;
            for (const checks::Tally& t : o.tallies) {
                Held* h = nullptr;
                for (Held& one : held)
                    if (one.scenario == s && one.sum.key == t.key && one.sum.finding == t.finding) h = &one;
                if (!h) {
                    held.push_back({s, checks::Tally{t.key, t.finding, t.name, {}}, {}});
                    h = &held.back();
                }
                if (h->sum.sums.empty()) h->sum.sums.assign(t.sums.size(), 0.0);
                if (h->sum.sums.size() != t.sums.size()) continue;
                for (std::size_t k = 0; k < t.sums.size(); ++k) h->sum.sums[k] += t.sums[k];
                if (checks::judge(t)) h->fired.push_back(std::to_string(r.first + i));
            }
        }
    std::vector<checks::Warning> out;
    const bool several = r.scenarios.size() > 1;
    for (const Held& h : held)
        if (const auto text = checks::judge(h.sum)) {
            const std::string& scenario = r.scenarios[h.scenario];
            out.push_back({several ? h.sum.key + " in " + scenario : h.sum.key,
                           (several ? "in scenario '" + scenario + "', " : std::string()) + *text +
                               named(h.fired, static_cast<std::size_t>(h.sum.sums[0]))});
        }
    return out;
}

std::vector<checks::Warning> allWarnings(const ExperimentResult& r) {
    std::vector<checks::Warning> out = r.warnings;
    addWarnings(out, judgeFindings(r));
    return out;
}

bool isFindingKey(const ExperimentResult& r, const std::string& key) {
    for (std::size_t s = 0; s < r.outcomes.size(); ++s)
        for (const Outcome& o : r.outcomes[s])
            for (const checks::Tally& t : o.tallies)
                if (key == t.key || (s < r.scenarios.size() && key == t.key + " in " + r.scenarios[s])) return true;
    return false;
}

}  // namespace kavrin::experiment
