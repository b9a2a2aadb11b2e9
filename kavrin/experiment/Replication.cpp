#include "kavrin/experiment/Replication.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/KavrinEventHandler.h"
#include "kavrin/checks/BreakManagerView.h"
#include "kavrin/checks/RunChecks.h"
#include "kavrin/checks/Warnings.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/script/Script.h"

namespace kavrin::experiment {

namespace {

// A fresh engine for one load of the script, taken back to empty on every
// way out (script state, then the model, then the modules). While it
// lives, failures the host reports on the console are kept: the first is
// the failure of the replication.
// A teardown that failed leaves the engine as it was: its process runs no
// more replications (workerFate).
bool unclean = false;

class Session {
public:
    explicit Session(bool quiet) {
        clearMemoryBudgetPassed();
        if (quiet) kavrin::setConsoleSink([this](std::string_view text) { take(text); });
        loader::loadDefaultModules();
        script::install();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        script::shutdown();
        experiment::setCurrentScenario(std::nullopt);
        try {
            clearModel();
            content::clearMachineTrace();
            loader::unloadAll();
            restartEngine();
        } catch (...) {
            unclean = true;
        }
        kavrin::setConsoleSink({});
    }

    // Throws the first failure the host reported, if any.
    void check() const {
        if (!failure_.empty()) throw std::runtime_error(failure_);
    }

private:
    // Text may come in pieces and is gathered until a newline ends the line: "kavrin: a" and then
    // "b\n" give the failure "ab". Later failures do not replace the first.
    void take(std::string_view text) {
        line_ += text;
        std::size_t end;
        while ((end = line_.find('\n')) != std::string::npos) {
            const std::string line = line_.substr(0, end);
            line_.erase(0, end + 1);
            constexpr std::string_view prefix = "kavrin: ";
            if (failure_.empty() && line.starts_with(prefix)) failure_ = line.substr(prefix.size());
        }
    }

    std::string line_, failure_;
};

void loadScript(const Plan& plan) {
    try {
        script::runScript(plan.source, plan.model);
    } catch (const script::ScriptError& e) {
        throw std::runtime_error(e.what());
    }
}

double runLength(const Plan& plan) {
    if (plan.until) return *plan.until;
    const double total = checks::BreakManagerView().totalTime();
    if (!(total > 0) || !std::isfinite(total))
        throw std::runtime_error("the model sets no run length: give --until or the break manager's total time");
    return total;
}

}  // namespace

std::uint64_t replicationSeed(std::uint64_t seed, int replication) {
    // splitmix64 of the pair: neighbouring seeds and replications give
    // unrelated streams.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(replication);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Probe probe(const Plan& plan) {
    Probe p;
    try {
        Session session(true);
        random::setseed(replicationSeed(plan.seed, 1));
        loadScript(plan);
        session.check();
        p.declarations = readDeclarations();
        const double length = runLength(plan);
        const double warmup = plan.warmup.value_or(p.declarations.warmup.value_or(0));
        checkWarmup(length, warmup);
        p.length = length;
        p.warmup = warmup;
        for (const checks::BreakSettings& b : checks::BreakManagerView().breaks()) p.breaks.push_back(b.name);
        if (p.declarations.measures.empty())
            throw std::runtime_error("the model declares no measure: add one with addmeasure(name, code)");
    } catch (const std::exception& e) {
        p.error = boundedText(e.what(), 4 * kMessageTextLimit);
    }
    return p;
}

void checkWarmup(double length, double warmup) {
    if (warmup >= length)
        throw std::runtime_error("the warm-up (" + files::readableNumber(warmup) + ") must be shorter than the run (" +
                                 files::readableNumber(length) + ")");
}

void switchOffBreaks(const std::vector<int>& ranks, double length) {
    if (ranks.empty()) return;
    const checks::BreakManagerView view;
    const std::vector<checks::BreakSettings> breaks = view.breaks();
    using Kind = checks::BreakSettings::Kind;
    for (int rank : ranks) {
        if (rank < 1 || rank > static_cast<int>(breaks.size()) || !breaks[static_cast<std::size_t>(rank - 1)].node)
            throw std::runtime_error("the model has no break " + std::to_string(rank) + " this time");
        const checks::BreakSettings& b = breaks[static_cast<std::size_t>(rank - 1)];
        const auto number = [&](const char* variable, double value) {
            TreeNode* var = getvarnode(b.node, variable);
            if (!var)
                throw std::runtime_error("break " + b.name + " has no variable " + variable + " to switch it off");
            if (isCode(var)) kavrin::api::nodeadddata(var, kindNumber);
            kavrin::api::set(var, value);
        };
        if (b.kind == Kind::frequency)
            number("frequency", 0);
        else if (b.kind == Kind::percent)
            number("upTimePercent", 1);
        else if (b.kind == Kind::meanTime)
            number("firstFailureTime", 2 * std::max(length, view.totalTime()) + 1);
        else
            throw std::runtime_error("break " + b.name + " is of no kind that can be switched off");
    }
}

LoadedReplication loadReplication(const Plan& plan, const Scenario& scenario, int replication) {
    LoadedReplication r;
    r.seed = replicationSeed(plan.seed, replication);
    random::setseed(r.seed);
    setCurrentScenario(scenario);
    loadScript(plan);
    const Declarations d = readDeclarations();
    bool declared = false;
    for (const std::string& s : d.scenarios) declared = declared || s == scenario.name;
    if (!declared) throw std::runtime_error("the model did not declare scenario '" + scenario.name + "' this time");
    if (plan.warmup) setWarmup(*plan.warmup);
    r.warmup = plan.warmup.value_or(d.warmup.value_or(0));
    r.length = runLength(plan);
    switchOffBreaks(scenario.breaksOff, r.length);
    r.measures = d.measures;
    checkWarmup(r.length, r.warmup);
    return r;
}

void resetAndRun(double length, double warmup) {
    if (warmup > 0) checkWarmup(length, warmup);
    resetmodel();
    if (warmup > 0) {
        // runmodel takes the time to run to, not a span: with a warm-up of 100 and a length of
        // 500, the second call goes on from 100 to 500.
        runmodel(warmup);
        content::restartStatistics();
    }
    runmodel(length);
}

void runLoaded(const LoadedReplication& loaded) {
    random::setseed(loaded.seed);
    resetAndRun(loaded.length, loaded.warmup);
    updatestates();
}

Outcome runReplication(const Plan& plan, const Scenario& scenario, int replication) {
    Outcome out;
    checks::takeWarnings();  // the replication's own, and no others
    try {
        Session session(true);
        const LoadedReplication loaded = loadReplication(plan, scenario, replication);
        runLoaded(loaded);
        session.check();
        out.tallies = checks::tallyRun(loaded.length);
        for (std::size_t m = 0; m < loaded.measures.size(); ++m) out.values.push_back(measureValue(m));
        session.check();
        out.ok = true;
        out.until = loaded.length;
        out.warmup = loaded.warmup;
    } catch (const std::exception& e) {
        out.ok = false;
        out.values.clear();
        out.error = boundedText(e.what(), 4 * kMessageTextLimit);
    }
    return out;
}

WorkerFate workerFate() {
    if (unclean) return WorkerFate::last;
    if (memoryBudgetPassed()) return WorkerFate::fresh;
    ::malloc_trim(0);
    const std::size_t budget = memoryBudget();
    return budget > 0 && heapInUse() > budget / 2 ? WorkerFate::last : WorkerFate::next;
}

PeriodOutcome runPeriods(const Plan& plan, const Scenario& scenario, int replication, int periods) {
    PeriodOutcome out;
    try {
        Session session(true);
        const std::uint64_t seed = replicationSeed(plan.seed, replication);
        random::setseed(seed);
        setCurrentScenario(scenario);
        loadScript(plan);
        const Declarations d = readDeclarations();
        const double length = runLength(plan);
        random::setseed(seed);
        resetmodel();
        for (int p = 1; p <= periods; ++p) {
            setWarmup(length * (p - 1) / periods);
            if (p > 1) content::restartStatistics();
            runmodel(length * p / periods);
            updatestates();
            session.check();
            std::vector<double> values;
            for (std::size_t m = 0; m < d.measures.size(); ++m) values.push_back(measureValue(m));
            out.values.push_back(std::move(values));
        }
        session.check();
        out.ok = true;
    } catch (const std::exception& e) {
        out.ok = false;
        out.values.clear();
        out.error = e.what();
    }
    return out;
}

void finishExperiment(const Plan& plan, const ExperimentResult& result) {
    Session session(false);
    random::setseed(replicationSeed(plan.seed, 1));
    loadScript(plan);
    if (plan.warmup) setWarmup(*plan.warmup);
    const Declarations d = readDeclarations();
    // Measures are matched by position and bounded by both lists, since this load may declare
    // another number of them than the result holds.
    for (std::size_t m = 0; m < d.measures.size() && m < result.measures.size(); ++m) {
        std::vector<std::vector<Sample>> samples(result.scenarios.size());
        for (std::size_t s = 0; s < result.scenarios.size(); ++s)
            for (int i = 0; i < result.replications(); ++i) {
                const Outcome& o = result.outcomes[s][static_cast<std::size_t>(i)];
                // Each sample carries its replication number, as failed ones leave gaps: with
                // first = 5 and the second failed, 7 follows 5.
                if (o.ok) samples[s].push_back({result.first + i, o.values[m]});
            }
        fillResults(m, result.scenarios, samples);
    }
    try {
        script::runString("if type(onexperimentend) == 'function' then onexperimentend() end", "=onexperimentend");
    } catch (const script::ScriptError& e) {
        // The name in front tells an error of this call from one in loading the script.
        throw std::runtime_error(std::string("onexperimentend: ") + e.what());
    }
}

}  // namespace kavrin::experiment
