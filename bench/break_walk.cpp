// Break planning and the run-time walk, through the real host, against the
// physical limit of the same work done by plain C++.
//
// A model of N Machine members shares one mean-time break (about 200
// intervals per member over a run of 1,000; a model of a million members
// runs to 100, about 20). The host benchmarks measure a reset (the assembly
// of every member schedule) and a full run of the walk; the bare benchmarks
// plan the same intervals into plain vectors and walk the same schedules
// with a plain binary heap and with a plain bucket queue keyed by whole
// time. The host benchmarks time the bare sides too, in turn with the host
// within every iteration, and print the speeds and their ratios (host over
// bare); the bare rows give the bare sides alone.
//
// The walk with native triggers measures the host's own path; the Lua rows
// run the break's default triggers, Lua code that stops and resumes the
// Machines, which is the path a model takes, and print its speed over the
// native one. The ten-reset row shows that a reset of a model reset before
// costs what the first one did.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/script/Script.h"

namespace {

// The run length of the model last built: 1,000, or 100 from a million
// members on (the same events per member and time unit, a tenth of them).
double g_totalTime = 1000.0;
double totalTimeFor(int members) { return members >= 1000000 ? 100.0 : 1000.0; }
constexpr double kFirstFailure = 1.0;
// Down and up times drawn from stream 1: mean cycle 5, so 200 intervals.
constexpr double kDownLow = 0.5, kDownHigh = 1.5, kUpLow = 3.0, kUpHigh = 5.0;

Variant command(const char* name, std::vector<Variant> args = {}) {
    CallPoint call{std::move(args)};
    return kavrin::commands().at(name)(call);
}

void loadOnce() {
    static bool loaded = false;
    if (loaded) return;
    if (!std::getenv("BENCH_CONSOLE")) kavrin::setConsoleSink([](std::string_view) {});
    kavrin::content::registerContentClasses();
    kavrin::loader::load(std::string(OSTRELLE_BIN_DIR) + "/libOstrelle.so");
    kavrin::script::install();
    loaded = true;
}

// Builds the model: N machines, one mean-time break on all of them, with
// native triggers (or the default Lua triggers that stop and resume).
struct Model {
    int members = 0;
    std::uint64_t downs = 0;
    TreeNode* brk = nullptr;

    Model(int n, bool lua) : members(n) {
        loadOnce();
        kavrin::clearModel();
        kavrin::random::setseed(7);
        g_totalTime = totalTimeFor(n);
        TreeNode* machineClass = kavrin::api::node("/Kavrin/Machine", kavrin::api::library());
        brk = command("createMeanTimeBreak").toNode();
        using kavrin::getvarnode;
        kavrin::setNativeCode(getvarnode(brk, "firstFailureTime"),
                              [](TreeNode*, const kavrin::CodeArgs&) { return Variant(kFirstFailure); });
        kavrin::setNativeCode(getvarnode(brk, "downTime"), [](TreeNode*, const kavrin::CodeArgs&) {
            return Variant(kavrin::random::uniform(kDownLow, kDownHigh, 1));
        });
        kavrin::setNativeCode(getvarnode(brk, "upTime"), [](TreeNode*, const kavrin::CodeArgs&) {
            return Variant(kavrin::random::uniform(kUpLow, kUpHigh, 1));
        });
        if (lua)
            useLuaTriggers();
        else
            useNativeTriggers();
        for (int i = 0; i < n; ++i) {
            TreeNode* m = kavrin::api::createinstance(machineClass, kavrin::api::model(), 0);
            command("addBreakMember", {Variant(brk), Variant(m)});
        }
        command("setBreakManagerTotolTime", {Variant(g_totalTime)});
    }
    // The break's own defaults: Lua code stopping and resuming the member.
    void useLuaTriggers() {
        kavrin::setcode(kavrin::getvarnode(brk, "objectDown"), "stopobject(param(1), 12)");
        kavrin::setcode(kavrin::getvarnode(brk, "objectResume"), "resumeobject(param(1))");
    }
    void useNativeTriggers() {
        kavrin::setNativeCode(kavrin::getvarnode(brk, "objectDown"), [this](TreeNode*, const kavrin::CodeArgs&) {
            ++downs;
            return Variant();
        });
        kavrin::setNativeCode(kavrin::getvarnode(brk, "objectResume"),
                              [](TreeNode*, const kavrin::CodeArgs&) { return Variant(); });
    }
};

// The schedules the host planned, read back from the member bundles.
using Schedule = std::vector<std::pair<double, double>>;
std::vector<Schedule> readSchedules() {
    std::vector<Schedule> out;
    TreeNode* list = kavrin::getvarnode(kavrin::api::node("MODEL:/BreakManager", nullptr), "memberList");
    const int n = static_cast<int>(kavrin::api::content(list));
    out.reserve(n);
    for (int i = 1; i <= n; ++i) {
        TreeNode* table = kavrin::api::node("/_table", kavrin::api::rank(list, i));
        Schedule s;
        const int entries = static_cast<int>(kavrin::api::getbundlenrentries(table));
        s.reserve(entries);
        for (int e = 0; e < entries; ++e)
            s.emplace_back(kavrin::api::getbundlevalue(table, e, Variant(1)).toNumber(),
                           kavrin::api::getbundlevalue(table, e, Variant(2)).toNumber());
        out.push_back(std::move(s));
    }
    return out;
}

// Bytes the host's schedule bundles hold, all members together.
std::uint64_t scheduleBytes() {
    TreeNode* list = kavrin::getvarnode(kavrin::api::node("MODEL:/BreakManager", nullptr), "memberList");
    std::uint64_t bytes = 0;
    const int n = static_cast<int>(kavrin::api::content(list));
    for (int i = 1; i <= n; ++i)
        bytes += kavrin::bundleStorageBytes(kavrin::api::node("/_table", kavrin::api::rank(list, i)));
    return bytes;
}

std::uint64_t totalIntervals(const std::vector<Schedule>& schedules) {
    std::uint64_t n = 0;
    for (const auto& s : schedules) n += s.size();
    return n;
}

// The planning of the host's reset without a host: the mean-time loop per
// member into a vector of records, then the sort (skipped for a plan that
// arrives sorted, as the assembly does) and the overlap pass. Returns the
// intervals planned.
std::uint64_t barePlan(int members) {
    g_totalTime = totalTimeFor(members);
    struct Record {
        double start, end;
        int rank;
    };
    kavrin::random::setseed(7);
    std::uint64_t intervals = 0;
    std::vector<std::vector<Record>> all(members);
    for (int m = 0; m < members; ++m) {
        std::vector<Record>& list = all[m];
        double s = kFirstFailure;
        double e = s + kavrin::random::uniform(kDownLow, kDownHigh, 1);
        while (e > s && e < g_totalTime) {
            list.push_back(Record{s, e, 1});
            s = e + kavrin::random::uniform(kUpLow, kUpHigh, 1);
            e = s + kavrin::random::uniform(kDownLow, kDownHigh, 1);
        }
        const auto byStart = [](const Record& a, const Record& b) { return a.start < b.start; };
        if (!std::is_sorted(list.begin(), list.end(), byStart)) std::stable_sort(list.begin(), list.end(), byStart);
        for (std::size_t i = 1; i < list.size(); ++i) {
            const double prevEnd = list[i - 1].end;
            if (prevEnd > list[i].start) {
                const double d = list[i].end - list[i].start;
                list[i].start = prevEnd + 1e-7;
                list[i].end = std::min(g_totalTime, list[i].start + d);
            }
        }
        intervals += list.size();
    }
    benchmark::DoNotOptimize(all.data());
    return intervals;
}

// The host's walk over the same schedules by a plain binary heap: two event
// chains per member sharing a cursor, ordered by (time, sequence). Returns
// the events taken.
std::uint64_t bareWalk(const std::vector<Schedule>& schedules) {
    struct Event {
        double time;
        std::uint64_t seq;
        std::uint32_t member;
        std::uint32_t code;
        // Min-heap on (time, seq): equal times run in creation order.
        bool operator<(const Event& o) const { return time != o.time ? time > o.time : seq > o.seq; }
    };
    std::priority_queue<Event> heap;
    std::vector<std::uint32_t> cursor(schedules.size(), 0);
    std::uint64_t seq = 0, downs = 0, events = 0;
    for (std::uint32_t m = 0; m < schedules.size(); ++m) {
        if (schedules[m].empty()) continue;
        heap.push({static_cast<double>(static_cast<int>(schedules[m][0].first)), seq++, m, 1001});
        heap.push({static_cast<double>(static_cast<int>(schedules[m][0].second)), seq++, m, 1002});
    }
    while (!heap.empty()) {
        const Event ev = heap.top();
        heap.pop();
        ++events;
        const Schedule& s = schedules[ev.member];
        const std::uint32_t i = cursor[ev.member];
        if (ev.code == 1001) {
            ++downs;
            if (i + 1 < s.size())
                heap.push({static_cast<double>(static_cast<int>(s[i + 1].first)), seq++, ev.member, 1001});
        } else if (i + 1 < s.size()) {
            cursor[ev.member] = i + 1;
            heap.push({static_cast<double>(static_cast<int>(s[i + 1].second)), seq++, ev.member, 1002});
        }
    }
    benchmark::DoNotOptimize(downs);
    return events;
}

// The same walk by a plain bucket queue: the walk's times are whole numbers
// no later than the run's end, so a bucket per time, each first in, first
// out, gives (time, creation) order with an append per push. Returns the
// events taken. Never inlined: bench/instructions.py counts it by name.
[[gnu::noinline]] std::uint64_t bareBucketWalk(const std::vector<Schedule>& schedules) {
    struct Event {
        std::uint32_t member;
        std::uint32_t code;
    };
    std::size_t horizon = 1;
    for (const Schedule& s : schedules)
        for (const auto& [start, end] : s) horizon = std::max({horizon, std::size_t(start) + 1, std::size_t(end) + 1});
    std::vector<std::vector<Event>> buckets(horizon);
    std::vector<std::uint32_t> cursor(schedules.size(), 0);
    std::uint64_t downs = 0, events = 0;
    auto at = [](double t) { return static_cast<std::size_t>(static_cast<int>(t)); };
    for (std::uint32_t m = 0; m < schedules.size(); ++m) {
        if (schedules[m].empty()) continue;
        buckets[at(schedules[m][0].first)].push_back({m, 1001});
        buckets[at(schedules[m][0].second)].push_back({m, 1002});
    }
    for (std::size_t t = 0; t < horizon; ++t) {
        std::vector<Event>& bucket = buckets[t];
        for (std::size_t k = 0; k < bucket.size(); ++k) {  // grows while it runs: delays of 0
            const Event ev = bucket[k];
            ++events;
            const Schedule& s = schedules[ev.member];
            const std::uint32_t i = cursor[ev.member];
            if (ev.code == 1001) {
                ++downs;
                if (i + 1 < s.size()) buckets[std::max(t, at(s[i + 1].first))].push_back({ev.member, 1001});
            } else if (i + 1 < s.size()) {
                cursor[ev.member] = i + 1;
                buckets[std::max(t, at(s[i + 1].second))].push_back({ev.member, 1002});
            }
        }
        std::vector<Event>().swap(bucket);
    }
    benchmark::DoNotOptimize(downs);
    return events;
}

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Host and bare speeds measured in turn within each iteration, so that both
// meet the same load of a shared machine; the ratio is host over bare.
struct Pair {
    double hostWork = 0, hostSeconds = 0, bareWork = 0, bareSeconds = 0;
    double bucketWork = 0, bucketSeconds = 0;  // the walk's second bare side
    void report(benchmark::State& state, const char* unit) const {
        const double host = rate(hostWork, hostSeconds);
        const double bare = rate(bareWork, bareSeconds);
        state.counters[std::string(unit) + "/s"] = host;
        state.counters[std::string("bare ") + unit + "/s"] = bare;
        state.counters["ratio"] = bare > 0 ? host / bare : 0;
        if (bucketSeconds > 0) {
            const double bucket = rate(bucketWork, bucketSeconds);
            state.counters[std::string("bucket ") + unit + "/s"] = bucket;
            state.counters["ratio bucket"] = bucket > 0 ? host / bucket : 0;
        }
    }
    static double rate(double work, double seconds) { return seconds > 0 ? work / seconds : 0; }
};

void BM_HostReset(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    Model model(members, false);
    Pair pair;
    std::uint64_t lastIntervals = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kavrin::resetmodel();
        pair.hostSeconds += secondsSince(t0);
        state.PauseTiming();
        lastIntervals = totalIntervals(readSchedules());
        pair.hostWork += static_cast<double>(lastIntervals);
        const auto t1 = Clock::now();
        pair.bareWork += static_cast<double>(barePlan(members));
        pair.bareSeconds += secondsSince(t1);
        state.ResumeTiming();
    }
    pair.report(state, "intervals");
    // What the host adds to the bare planning for each interval, apart from
    // the draws both sides share: the ratio falls as the draws get cheaper,
    // this does not.
    if (pair.hostWork > 0 && pair.bareWork > 0)
        state.counters["host extra ns/interval"] =
            1e9 * (pair.hostSeconds / pair.hostWork - pair.bareSeconds / pair.bareWork);
    // The whole bundle (object, fields, rows) per stored interval.
    state.counters["bytes/interval"] =
        static_cast<double>(scheduleBytes()) / static_cast<double>(lastIntervals ? lastIntervals : 1);
    state.counters["live objects"] = static_cast<double>(kavrin::liveObjectCount());
}

// The share of the process's anonymous memory on huge pages, in percent: a
// walk over plain pages pays a page-table walk for many of its reads.
double hugePagesPercent() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    double anon = 0, huge = 0;
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Anonymous:", 0) == 0) anon = std::stod(line.substr(10));
        if (line.rfind("AnonHugePages:", 0) == 0) huge = std::stod(line.substr(14));
    }
    return anon > 0 ? 100 * huge / anon : 0;
}

void BM_HostRun(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), false);
    Pair pair;
    double hugeBefore = 0, hugeAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kavrin::resetmodel();
        hugeBefore = hugePagesPercent();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        kavrin::runmodel(g_totalTime);
        pair.hostSeconds += secondsSince(t0);
        pair.hostWork += static_cast<double>(kavrin::eventsExecuted());
        state.PauseTiming();
        hugeAfter = hugePagesPercent();
        const std::vector<Schedule> schedules = readSchedules();
        const auto t1 = Clock::now();
        pair.bareWork += static_cast<double>(bareWalk(schedules));
        pair.bareSeconds += secondsSince(t1);
        const auto t2 = Clock::now();
        pair.bucketWork += static_cast<double>(bareBucketWalk(schedules));
        pair.bucketSeconds += secondsSince(t2);
        state.ResumeTiming();
    }
    pair.report(state, "events");
    state.counters["events/member"] =
        pair.hostWork / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
    // Before and after the last walk: how much of the memory the kernel
    // has put on huge pages.
    state.counters["huge % before"] = hugeBefore;
    state.counters["huge % after"] = hugeAfter;
}

// The walk with the default Lua triggers, stopping and resuming Machines,
// and with native triggers, in turn on one model; lua/native is the first
// speed over the second.
void BM_LuaWalk(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), true);
    double luaEvents = 0, luaSeconds = 0, nativeEvents = 0, nativeSeconds = 0;
    auto walk = [&](double& events, double& seconds) {
        state.PauseTiming();
        kavrin::resetmodel();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        kavrin::runmodel(g_totalTime);
        seconds += secondsSince(t0);
        events += static_cast<double>(kavrin::eventsExecuted());
    };
    for (auto _ : state) {
        model.useLuaTriggers();
        walk(luaEvents, luaSeconds);
        model.useNativeTriggers();
        walk(nativeEvents, nativeSeconds);
    }
    const double lua = Pair::rate(luaEvents, luaSeconds), native = Pair::rate(nativeEvents, nativeSeconds);
    state.counters["lua events/s"] = lua;
    state.counters["native events/s"] = native;
    state.counters["lua/native"] = native > 0 ? lua / native : 0;
}

// Ten resets of one model: the first builds every schedule, each later one
// also tears the previous ones down. Flat times per reset show both linear.
void BM_TenResets(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), true);
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 10; ++i) {
            const auto t0 = Clock::now();
            kavrin::resetmodel();
            ms.push_back(1000 * secondsSince(t0));
        }
    }
    state.counters["first ms"] = ms.front();
    state.counters["tenth ms"] = ms.back();
    state.counters["slowest/fastest"] =
        *std::max_element(ms.begin(), ms.end()) / *std::min_element(ms.begin(), ms.end());
    state.counters["live objects"] = static_cast<double>(kavrin::liveObjectCount());
}

// The bare sides alone.
void BM_BarePlanning(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::uint64_t intervals = 0;
    for (auto _ : state) intervals += barePlan(members);
    state.counters["intervals/s"] = benchmark::Counter(static_cast<double>(intervals), benchmark::Counter::kIsRate);
}

void BM_BareWalk(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), false);
    kavrin::resetmodel();
    const std::vector<Schedule> schedules = readSchedules();
    std::uint64_t events = 0;
    for (auto _ : state) events += bareWalk(schedules);
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["intervals"] = static_cast<double>(totalIntervals(schedules));
}

}  // namespace

// Planning runs a fixed number of times on both sides, so that both are
// measured over the same mix of first and repeated resets: a model is reset
// again and again, and a single first reset mostly measures page faults.
// Small models take more resets, as one of them lasts a few milliseconds.
BENCHMARK(BM_BarePlanning)->Arg(1000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlanning)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlanning)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlanning)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostReset)->Arg(1000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostReset)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostReset)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostReset)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenResets)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// A walk of 10,000 members lasts about a second on each side: a few of them
// even out the machine's moods.
BENCHMARK(BM_HostRun)->Arg(1000)->ArgName("members")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRun)->Arg(10000)->ArgName("members")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRun)->Arg(100000)->ArgName("members")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRun)->Arg(1000000)->ArgName("members")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaWalk)->Arg(1000)->ArgName("members")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaWalk)->Arg(10000)->ArgName("members")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaWalk)->Arg(100000)->ArgName("members")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaWalk)->Arg(1000000)->ArgName("members")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
