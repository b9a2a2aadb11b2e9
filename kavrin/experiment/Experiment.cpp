#include "kavrin/experiment/Experiment.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/ReplicationFindings.h"
#include "kavrin/experiment/WorkerPool.h"

namespace kavrin::experiment {

namespace {

using Json = nlohmann::json;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read model file " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The outcome and the warnings of the replication.
std::string outcomeMessage(const Outcome& o, const std::vector<checks::Warning>& warnings) {
    Json j;
    j["ok"] = o.ok;
    Json list = Json::array();
    for (const checks::Warning& w : warnings) list.push_back({w.key, w.text});
    j["warnings"] = std::move(list);
    Json tallies = Json::array();
    for (const checks::Tally& t : o.tallies) tallies.push_back({t.key, static_cast<int>(t.finding), t.name, t.sums});
    j["tallies"] = std::move(tallies);
    if (o.ok) {
        j["values"] = o.values;
        j["until"] = o.until;
        j["warmup"] = o.warmup;
    } else
        j["error"] = o.error;
    return j.dump();
}

Outcome outcomeOf(const std::string& message, std::size_t measures, std::vector<checks::Warning>& warnings) {
    Outcome o;
    try {
        const Json j = Json::parse(message);
        if (const auto w = j.find("warnings"); w != j.end() && w->is_array())
            for (const Json& one : *w)
                if (one.is_array() && one.size() == 2 && one[0].is_string() && one[1].is_string())
                    warnings.push_back({one[0].get<std::string>(), one[1].get<std::string>()});
        if (const auto t = j.find("tallies"); t != j.end() && t->is_array())
            for (const Json& one : *t)
                o.tallies.push_back({one.at(0).get<std::string>(), static_cast<checks::Finding>(one.at(1).get<int>()),
                                     one.at(2).get<std::string>(), one.at(3).get<std::vector<double>>()});
        o.ok = j.at("ok").get<bool>();
        if (o.ok) {
            o.values = j.at("values").get<std::vector<double>>();
            if (o.values.size() != measures) throw std::runtime_error("measure count");
            o.until = j.at("until").get<double>();
            o.warmup = j.at("warmup").get<double>();
        } else {
            o.error = j.at("error").get<std::string>();
        }
    } catch (const std::exception&) {
        o = Outcome{false, {}, "the worker sent a result that does not read", 0, 0};
    }
    return o;
}

// Replications done of all and the time left, redrawn in place on a
// terminal.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool enabled)
        : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
    ~ProgressBar() {
        if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void draw(std::size_t done) {
        if (!enabled_) return;
        constexpr int width = 30;
        const int filled = total_ ? static_cast<int>(width * done / total_) : width;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string left = "";
        if (done > 0 && done < total_) {
            const int seconds = static_cast<int>(elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) + 0.5);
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
        drawn_ = false;
    }

private:
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

Declarations declarationsOf(const Plan& plan, RunSettings* run) {
    Json answer;
    runInWorkers(
        1, 1,
        [&](std::size_t) {
            const Probe p = probe(plan);
            Json j;
            j["error"] = p.error;
            j["measures"] = p.declarations.measures;
            j["scenarios"] = p.declarations.scenarios;
            Json settings = Json::array();
            for (const auto& list : p.declarations.settings) {
                Json one = Json::array();
                for (const Setting& s : list) {
                    if (const double* v = std::get_if<double>(&s.value))
                        one.push_back({s.name, *v});
                    else
                        one.push_back({s.name, std::get<std::string>(s.value)});
                }
                settings.push_back(std::move(one));
            }
            j["settings"] = std::move(settings);
            j["warmup"] = p.declarations.warmup ? Json(*p.declarations.warmup) : Json(nullptr);
            j["length"] = p.length;
            j["cut"] = p.warmup;
            return j.dump();
        },
        [&](std::size_t, std::optional<std::string> message, const std::string& death) {
            if (!message) throw std::runtime_error("loading the model failed: " + death);
            answer = Json::parse(*message);
        });
    if (!answer.at("error").get<std::string>().empty()) throw std::runtime_error(answer.at("error").get<std::string>());
    Declarations d;
    d.present = true;
    d.measures = answer.at("measures").get<std::vector<std::string>>();
    d.scenarios = answer.at("scenarios").get<std::vector<std::string>>();
    for (const Json& list : answer.at("settings")) {
        std::vector<Setting> one;
        for (const Json& s : list) {
            if (s[1].is_string())
                one.push_back({s[0].get<std::string>(), s[1].get<std::string>()});
            else
                one.push_back({s[0].get<std::string>(), s[1].get<double>()});
        }
        d.settings.push_back(std::move(one));
    }
    if (!answer.at("warmup").is_null()) d.warmup = answer.at("warmup").get<double>();
    if (run) *run = {answer.at("length").get<double>(), answer.at("cut").get<double>()};
    return d;
}

ExperimentResult runExperiment(const ExperimentOptions& options, const Declarations& declarations,
                               const std::function<void(const std::string&)>& failed) {
    ExperimentResult r;
    r.modelFile = std::filesystem::path(options.plan.model).filename().string();
    r.modelDigest = digestOf(readBytes(options.plan.model));
    r.seed = options.plan.seed;
    r.until = options.plan.until;
    r.warmup = options.plan.warmup;
    r.first = options.first;
    r.last = options.last;
    r.scenarios = declarations.scenarios;
    std::vector<Scenario> scenarioList;
    for (std::size_t s = 0; s < r.scenarios.size(); ++s)
        scenarioList.push_back({r.scenarios[s], s < declarations.settings.size() ? declarations.settings[s] : std::vector<Setting>{}});
    r.measures = declarations.measures;
    r.scenarioValues.emplace();
    for (const Scenario& s : scenarioList) r.scenarioValues->push_back(s.settings);
    const std::size_t scenarios = r.scenarios.size();
    const std::size_t replications = static_cast<std::size_t>(r.replications());
    r.outcomes.assign(scenarios, std::vector<Outcome>(replications));

    // Replication by replication, every scenario in each, so a stopped or
    // partial run has covered all scenarios alike.
    const std::size_t tasks = scenarios * replications;
    auto scenarioOf = [&](std::size_t task) { return task % scenarios; };
    auto replicationOf = [&](std::size_t task) { return static_cast<int>(task / scenarios) + r.first; };

    ProgressBar bar(tasks, options.progress);
    std::size_t finished = 0;
    std::vector<std::vector<checks::Warning>> found(tasks);
    bar.draw(0);
    runInWorkers(
        tasks, options.jobs,
        [&](std::size_t task) {
            const Outcome o = runReplication(options.plan, scenarioList[scenarioOf(task)], replicationOf(task));
            return outcomeMessage(o, checks::takeWarnings());
        },
        [&](std::size_t task, std::optional<std::string> message, const std::string& death) {
            Outcome o = message ? outcomeOf(*message, r.measures.size(), found[task]) : Outcome{false, {}, death, 0, 0};
            if (!o.ok) {
                const std::string line = "kavrin: scenario '" + r.scenarios[scenarioOf(task)] + "', replication " +
                                         std::to_string(replicationOf(task)) + " failed: " + o.error;
                bar.say(line);
                if (failed) failed(line);
            }
            r.outcomes[scenarioOf(task)][static_cast<std::size_t>(replicationOf(task) - r.first)] = std::move(o);
            ++finished;
        },
        [&] { bar.draw(finished); });
    // In task order, whatever order the workers finished in.
    for (const auto& list : found) addWarnings(r.warnings, list);
    for (const checks::Warning& w : allWarnings(r)) checks::warn(w.key, w.text);
    r.used.assign(scenarios, RunUsed{});
    for (std::size_t s = 0; s < scenarios; ++s)
        for (const Outcome& o : r.outcomes[s])
            if (o.ok) {
                r.used[s] = {o.until, o.warmup};
                break;
            }
    return r;
}

WarmupSeries runWarmupSeries(const ExperimentOptions& options, const Declarations& declarations, std::size_t scenario,
                             const RunSettings& run, int periods, int window) {
    WarmupSeries w;
    w.window = window;
    w.scenario = declarations.scenarios.at(scenario);
    w.length = run.length;
    w.warmup = run.warmup;
    w.periods = periods;
    const Scenario chosen{w.scenario, scenario < declarations.settings.size() ? declarations.settings[scenario]
                                                                              : std::vector<Setting>{}};
    const std::size_t measures = declarations.measures.size();
    w.values.resize(static_cast<std::size_t>(options.last - options.first + 1));
    runInWorkers(
        w.values.size(), options.jobs,
        [&](std::size_t task) {
            const PeriodOutcome o = runPeriods(options.plan, chosen, options.first + static_cast<int>(task), periods);
            Json j;
            j["ok"] = o.ok;
            j["values"] = o.values;
            j["error"] = o.error;
            return j.dump();
        },
        [&](std::size_t task, std::optional<std::string> message, const std::string& death) {
            const std::string which = "the warm-up run of scenario '" + w.scenario + "', replication " +
                                      std::to_string(options.first + static_cast<int>(task));
            if (!message) throw std::runtime_error(which + " failed: " + death);
            const Json j = Json::parse(*message);
            if (!j.at("ok").get<bool>()) throw std::runtime_error(which + " failed: " + j.at("error").get<std::string>());
            auto& values = w.values[task];
            values = j.at("values").get<std::vector<std::vector<double>>>();
            const bool fits = values.size() == static_cast<std::size_t>(periods) &&
                              std::all_of(values.begin(), values.end(), [&](const auto& p) { return p.size() == measures; });
            if (!fits) throw std::runtime_error(which + " sent periods that do not read");
        });
    return w;
}

WarmupStudy warmupStudyOf(const WarmupSeries& series, const std::vector<std::string>& measures) {
    WarmupStudy w;
    w.scenario = series.scenario;
    w.measures = measures;
    w.run = {series.length, series.warmup};
    w.periods = series.periods;
    w.window = series.window;
    w.replications = static_cast<int>(series.values.size());
    const auto periods = static_cast<std::size_t>(series.periods);
    w.means.assign(measures.size(), std::vector<double>(periods, 0.0));
    for (std::size_t m = 0; m < measures.size(); ++m)
        for (std::size_t p = 0; p < periods; ++p) {
            double sum = 0;
            for (const auto& rep : series.values) sum += rep[p][m];
            w.means[m][p] = sum / static_cast<double>(series.values.size());
        }
    for (const std::vector<double>& means : w.means) w.suggested.push_back(mser5(means));
    return w;
}

}  // namespace kavrin::experiment
