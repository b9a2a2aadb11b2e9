/*
 * Turns a plan into results by handing numbered tasks to runInWorkers: one callback does a task
 * and packs its result into a message, the other reads the message back and stores it by task
 * number. The declarations that declarationsOf gets from a probe of the model come first, as they
 * name and size what the runs fill. runExperiment keeps a failed replication as an outcome, while
 * runWarmupSeries throws, so warmupStudyOf can average its series without looking for gaps.
 */
#include "kavrin/experiment/Experiment.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/Losses.h"
#include "kavrin/experiment/ReplicationFindings.h"
#include "kavrin/experiment/WorkerMessages.h"
#include "kavrin/experiment/WorkerPool.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/loader/Loader.h"

namespace kavrin::experiment {

namespace {

// A replication's failure as the user reads it, the model's texts escaped.
std::string failureLine(const std::string& scenario, int replication, const std::string& error) {
    return "kavrin: scenario '" + files::printableText(scenario) + "', replication " + std::to_string(replication) +
           " failed: " + files::printableText(error);
}

// The memory budget of each of `workers` workers: a share of the whole,
// which the message of a budget used up names.
void takeMemoryShare(const ExperimentOptions& options, int workers) {
    // A limit of 8 GiB over 4 workers gives each a budget of 2 GiB. The max below keeps the
    // divisor at 1 or more, and a lone worker has the whole budget, so its message needs no word
    // on shares.
    const std::size_t whole = options.memoryLimit.value_or(defaultMemoryBudget());
    const auto n = static_cast<std::size_t>(std::max(workers, 1));
    setMemoryBudget(whole / n);
    if (n == 1) return;
    setMemoryBudgetOrigin("each of the " + std::to_string(n) + " workers has 1/" + std::to_string(n) + " of " +
                          formatBytes(whole) + (options.memoryLimit ? "" : ", half the machine's memory") +
                          "; --memory-limit and --jobs set it");
}

PoolOptions poolOf(const ExperimentOptions& options, int jobs) {
    PoolOptions pool;
    pool.jobs = jobs;
    pool.taskLimit = options.replicationTimeout;
    pool.limitOption = "--replication-timeout";
    // This holds options by reference, so they must outlive the pool's run. The callback below
    // copies jobs instead, as that parameter is gone once poolOf returns.
    pool.startWorker = [&options](int workers) {
        loader::keepLibraries();
        takeMemoryShare(options, workers);
    };
    pool.fewer = [jobs](int workers, const std::string& reason) {
        std::fprintf(stderr,
                     "kavrin: warning: %d workers run, not the %d asked for: the system refused more (%s); the "
                     "result is the same\n",
                     workers, jobs, reason.c_str());
    };
    return pool;
}

// Replications done of all and the time left, redrawn in place on a
// terminal.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool enabled)
        : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
    // Erases the bar when the run ends, also when an exception unwinds it, so that the next output
    // starts on an empty line.
    ~ProgressBar() {
        if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
    }
    // A copy would erase the line a second time from its own destructor.
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void draw(std::size_t done) {
        if (!enabled_) return;
        constexpr int width = 30;
        // The division rounds down, so the bar is full only when all is done: 7 of 20 gives 30 * 7
        // / 20 = 10 marks. A total of 0 shows a full bar and is kept out of the division.
        const int filled = total_ ? static_cast<int>(width * done / total_) : width;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string left = "";
        if (done > 0 && done < total_) {
            // The mean time per finished replication times those still open, rounded to the
            // nearest second: 4 of 10 done in 12 s leave 3 * 6 = 18 s, shown as 0:18.
            const int seconds =
                static_cast<int>(elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) + 0.5);
            char buf[48];
            std::snprintf(buf, sizeof buf, ", %d:%02d left", seconds / 60, seconds % 60);
            left = buf;
        }
        std::fprintf(stderr, "\r\033[K[%s] %zu/%zu replications%s", bar.c_str(), done, total_, left.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    // A line of its own above the bar.
    void say(const std::string& line) {
        if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
        // The cursor now stands on an empty line, so there is nothing to erase until the next
        // draw.
        drawn_ = false;
    }

private:
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

// The base scenario with each break switched off, then with all.
void addLossScenarios(const ExperimentOptions& options, ExperimentResult& r, std::vector<Scenario>& list) {
    // The list runs parallel to r.scenarios: the index found in one is used in the other, and both
    // must grow by the same entries in the same order.
    const auto at = std::find(r.scenarios.begin(), r.scenarios.end(), options.lossBase);
    if (at == r.scenarios.end())
        throw std::runtime_error("no scenario '" + options.lossBase + "' to switch breaks off in");
    // This must be a copy, since the push_back calls below can reallocate the list and would leave
    // a reference dangling.
    const Scenario base = list[static_cast<std::size_t>(at - r.scenarios.begin())];
    LossStudy study;
    study.base = options.lossBase;
    const std::vector<std::string>& breaks = *options.lossBreaks;
    std::vector<int> all;
    for (std::size_t b = 0; b < breaks.size(); ++b) {
        // Ranks count from 1, so breaks[0] is switched off by rank 1.
        const int rank = static_cast<int>(b) + 1;
        all.push_back(rank);
        // Two breaks of one name are told apart by rank.
        const bool shared = std::count(breaks.begin(), breaks.end(), breaks[b]) > 1;
        // Breaks named jam, stop and jam become "jam (1)", "stop" and "jam (3)", which gives their
        // scenarios different names.
        const std::string name = shared ? breaks[b] + " (" + std::to_string(rank) + ")" : breaks[b];
        study.scenarios.push_back({withoutName(name), name});
        list.push_back({base.name, base.settings, {rank}});
    }
    // With a single break, a run without all of them would only repeat the one without that break.
    // The empty break name marks the entry for all; lossesOf looks for it to compute the
    // interaction.
    if (breaks.size() > 1) {
        study.scenarios.push_back({withoutName(""), ""});
        list.push_back({base.name, base.settings, all});
    }
    for (const LossScenario& s : study.scenarios) {
        // r.scenarios grows inside this loop, so names added by the study are searched as well.
        // Each name must be unique because lossesOf finds its scenarios by name.
        if (std::find(r.scenarios.begin(), r.scenarios.end(), s.scenario) != r.scenarios.end())
            throw std::runtime_error("--losses: the model declares a scenario '" + s.scenario +
                                     "' already; rename it or its break");
        r.scenarios.push_back(s.scenario);
    }
    r.losses = std::move(study);
}

// The result's heading from the options and the model's declarations,
// and the scenarios to run (the loss study's after the model's).
std::vector<Scenario> startResult(const ExperimentOptions& options, const Declarations& declarations,
                                  ExperimentResult& r) {
    r.modelFile = std::filesystem::path(options.plan.model).filename().string();
    r.modelDigest = digestOf(options.plan.source);
    r.seed = options.plan.seed;
    r.until = options.plan.until;
    r.warmup = options.plan.warmup;
    r.first = options.first;
    r.last = options.last;
    r.scenarios = declarations.scenarios;
    std::vector<Scenario> scenarioList;
    // There may be fewer settings than scenarios; a scenario past their end gets an empty list.
    // The last field, the ranks of the breaks switched off, is empty for the model's own
    // scenarios.
    for (std::size_t s = 0; s < r.scenarios.size(); ++s)
        scenarioList.push_back(
            {r.scenarios[s], s < declarations.settings.size() ? declarations.settings[s] : std::vector<Setting>{}, {}});
    // This comes after the model's scenarios, so that they keep their indices, and before
    // scenarioValues is filled, so that the added ones get an entry there too.
    if (options.lossBreaks) addLossScenarios(options, r, scenarioList);
    r.measures = declarations.measures;
    // Units are taken over only when at least one is not empty.
    if (std::any_of(declarations.units.begin(), declarations.units.end(),
                    [](const std::string& u) { return !u.empty(); }))
        r.units = declarations.units;
    r.scenarioValues.emplace();
    for (const Scenario& s : scenarioList) r.scenarioValues->push_back(s.settings);
    return scenarioList;
}

// A worker's reply as an outcome; no reply, or one that does not read,
// is a failed replication.
Outcome outcomeOf(const std::optional<std::string>& message, const std::string& why, std::size_t measures,
                  std::vector<checks::Warning>& found) {
    // This stands when there is no message; why then holds the reason the pool gave.
    Outcome o{false, {}, why, 0, 0};
    if (message) {
        try {
            o = readOutcome(*message, measures, found);
        } catch (const std::exception&) {
            // An unreadable reply costs this one replication and does not end the run.
            o = Outcome{false, {}, "the worker sent a reply that does not read", 0, 0};
        }
    }
    return o;
}

// What each scenario ran with: that of its first completed replication.
void noteWhatEachRanWith(ExperimentResult& r) {
    // A scenario with no completed replication keeps the default entry, so the list still has one
    // entry per scenario.
    r.used.assign(r.scenarios.size(), RunUsed{});
    for (std::size_t s = 0; s < r.scenarios.size(); ++s)
        for (const Outcome& o : r.outcomes[s])
            if (o.ok) {
                r.used[s] = {o.until, o.warmup};
                break;
            }
}

}  // namespace

// Runs the probe as a single task in one worker. A lost worker and an unreadable reply throw from
// the receiving callback, while an error of the model itself arrives inside a readable probe and
// is thrown after the run. Both output pointers may be null and are written only on success.
Declarations declarationsOf(const ExperimentOptions& options, RunSettings* run, std::vector<std::string>* breaks) {
    Probe answer;
    runInWorkers(
        1, poolOf(options, 1),
        [&](std::size_t) {
            return TaskReply{probeMessage(probe(options.plan)), WorkerFate::last};
        },
        [&](std::size_t, std::optional<std::string> message, const std::string& why) {
            if (!message) throw std::runtime_error("loading the model failed: " + why);
            try {
                answer = readProbe(*message);
            } catch (const std::exception&) {
                throw std::runtime_error("loading the model failed: the worker sent a reply that does not read");
            }
        });
    if (!answer.error.empty()) throw std::runtime_error(files::printableText(answer.error));
    if (run) *run = {answer.length, answer.warmup};
    if (breaks) *breaks = answer.breaks;
    // Set here for every model that loaded, whatever the probe said.
    answer.declarations.present = true;
    return answer.declarations;
}

ExperimentResult runExperiment(const ExperimentOptions& options, const Declarations& declarations,
                               const std::function<void(const std::string&)>& failed) {
    ExperimentResult r;
    // This must come first: it fills the scenarios, measures and replication range that the sizes
    // below are taken from.
    const std::vector<Scenario> scenarioList = startResult(options, declarations, r);
    const std::size_t scenarios = r.scenarios.size();
    const std::size_t replications = static_cast<std::size_t>(r.replications());
    // Every slot exists before the first task runs, so replies can be stored in whatever order
    // they arrive.
    r.outcomes.assign(scenarios, std::vector<Outcome>(replications));

    // Replication by replication, every scenario in each, so a stopped or
    // partial run has covered all scenarios alike.
    const std::size_t tasks = scenarios * replications;
    // With 3 scenarios and first = 5, task 7 is scenario 7 % 3 = 1 in replication 7 / 3 + 5 = 7.
    // Without scenarios there are no tasks, so neither division by 0 is reached.
    auto scenarioOf = [&](std::size_t task) { return task % scenarios; };
    auto replicationOf = [&](std::size_t task) { return static_cast<int>(task / scenarios) + r.first; };

    ProgressBar bar(tasks, options.progress);
    std::size_t finished = 0;
    std::vector<std::vector<checks::Warning>> found(tasks);
    bar.draw(0);
    runInWorkers(
        tasks, poolOf(options, options.jobs),
        [&](std::size_t task) {
            // The replication has a statement of its own so that it ends before takeWarnings is
            // called; as two arguments of one call they would have no fixed order.
            const Outcome o = runReplication(options.plan, scenarioList[scenarioOf(task)], replicationOf(task));
            std::string message = outcomeMessage(o, checks::takeWarnings());
            return TaskReply{std::move(message), workerFate()};
        },
        [&](std::size_t task, std::optional<std::string> message, const std::string& why) {
            Outcome o = outcomeOf(message, why, r.measures.size(), found[task]);
            if (!o.ok) {
                const std::string line = failureLine(r.scenarios[scenarioOf(task)], replicationOf(task), o.error);
                bar.say(line);
                if (failed) failed(line);
            }
            // The outcome is moved away here, so the failure line above has to be built from its
            // error first. Subtracting r.first turns the replication number into an index from 0.
            r.outcomes[scenarioOf(task)][static_cast<std::size_t>(replicationOf(task) - r.first)] = std::move(o);
            ++finished;
        },
        [&] { bar.draw(finished); });
    // In task order, whatever order the workers finished in.
    for (const auto& list : found) addWarnings(r.warnings, list);
    // The replications raised their warnings in the workers, and they came back only inside the
    // messages, so they are raised again here for this process's sink.
    for (const checks::Warning& w : allWarnings(r)) checks::warn(w.key, w.text);
    noteWhatEachRanWith(r);
    return r;
}

// Runs one scenario only, with a task for each replication. Since any failure throws, a returned
// series has every replication in place.
WarmupSeries runWarmupSeries(const ExperimentOptions& options, const Declarations& declarations, std::size_t scenario,
                             const RunSettings& run, int periods, int window) {
    WarmupSeries w;
    w.window = window;
    // An index past the declared scenarios throws std::out_of_range here, before any worker
    // starts.
    w.scenario = declarations.scenarios.at(scenario);
    w.length = run.length;
    w.warmup = run.warmup;
    w.periods = periods;
    const Scenario chosen{
        w.scenario,
        scenario < declarations.settings.size() ? declarations.settings[scenario] : std::vector<Setting>{},
        {}};
    const std::size_t measures = declarations.measures.size();
    // Both ends count: replications 3 to 7 make 7 - 3 + 1 = 5 slots, and task 0 is replication 3.
    w.values.resize(static_cast<std::size_t>(options.last - options.first + 1));
    runInWorkers(
        w.values.size(), poolOf(options, options.jobs),
        [&](std::size_t task) {
            const PeriodOutcome o = runPeriods(options.plan, chosen, options.first + static_cast<int>(task), periods);
            std::string message = periodsMessage(o);
            return TaskReply{std::move(message), workerFate()};
        },
        [&](std::size_t task, std::optional<std::string> message, const std::string& why) {
            const std::string which = "the warm-up run of scenario '" + files::printableText(w.scenario) +
                                      "', replication " + std::to_string(options.first + static_cast<int>(task));
            if (!message) throw std::runtime_error(which + " failed: " + why);
            PeriodOutcome o;
            try {
                o = readPeriods(*message);
            } catch (const std::exception&) {
                throw std::runtime_error(which + " sent periods that do not read");
            }
            if (!o.ok) throw std::runtime_error(which + " failed: " + files::printableText(o.error));
            auto& values = w.values[task];
            values = std::move(o.values);
            // The reply must hold one row per period and one value per measure in each row,
            // because warmupStudyOf indexes rep[p][m] without a check.
            const bool fits =
                values.size() == static_cast<std::size_t>(periods) &&
                std::all_of(values.begin(), values.end(), [&](const auto& p) { return p.size() == measures; });
            if (!fits) throw std::runtime_error(which + " sent periods that do not read");
        });
    return w;
}

// Needs at least one replication, as each mean divides by their number, and the measures in the
// order the series was recorded in.
WarmupStudy warmupStudyOf(const WarmupSeries& series, const std::vector<std::string>& measures) {
    WarmupStudy w;
    w.scenario = series.scenario;
    w.measures = measures;
    w.run = {series.length, series.warmup};
    w.periods = series.periods;
    // The window is only carried along; the means below are not smoothed.
    w.window = series.window;
    w.replications = static_cast<int>(series.values.size());
    const auto periods = static_cast<std::size_t>(series.periods);
    w.means.assign(measures.size(), std::vector<double>(periods, 0.0));
    for (std::size_t m = 0; m < measures.size(); ++m)
        for (std::size_t p = 0; p < periods; ++p) {
            double sum = 0;
            // The series is indexed by replication, period and measure, the means by measure and
            // period. Two replications with 4 and 6 in one period give a mean of 5 there.
            for (const auto& rep : series.values) sum += rep[p][m];
            w.means[m][p] = sum / static_cast<double>(series.values.size());
        }
    // The cut is sought in the means over all replications, not in each replication, and is stored
    // in measure order to match w.means.
    for (const std::vector<double>& means : w.means) w.suggested.push_back(mser5(means));
    return w;
}

}  // namespace kavrin::experiment
