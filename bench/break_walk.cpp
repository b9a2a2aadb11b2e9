// Break planning and the run-time walk, through the real host, against the
// physical limit of the same work done by plain C++.
//
// A model of N Machine members shares one mean-time break (about 200
// intervals per member over the run, so about 400 events per member). The
// host benchmarks measure a reset (the assembly of every member schedule)
// and a full run of the walk; the bare benchmarks plan the same intervals
// into plain vectors and walk the same schedules with a plain binary heap.
// The counters report intervals or events per second; compare the host and
// bare rows of the same N for the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Random.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/script/Script.h"

namespace {

constexpr double kTotalTime = 1000.0;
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
// native triggers (or Lua down/resume triggers that stop and resume).
struct Model {
    int members = 0;
    bool luaTriggers = false;
    std::uint64_t downs = 0;

    Model(int n, bool lua) : members(n), luaTriggers(lua) {
        loadOnce();
        kavrin::clearModel();
        kavrin::random::setseed(7);
        TreeNode* machineClass = kavrin::api::node("/Kavrin/Machine", kavrin::api::library());
        TreeNode* brk = command("createMeanTimeBreak").toNode();
        using kavrin::getvarnode;
        kavrin::setnativecode(getvarnode(brk, "firstFailureTime"),
                              [](TreeNode*, const kavrin::CodeArgs&) { return Variant(kFirstFailure); });
        kavrin::setnativecode(getvarnode(brk, "downTime"), [](TreeNode*, const kavrin::CodeArgs&) {
            return Variant(kavrin::random::uniform(kDownLow, kDownHigh, 1));
        });
        kavrin::setnativecode(getvarnode(brk, "upTime"), [](TreeNode*, const kavrin::CodeArgs&) {
            return Variant(kavrin::random::uniform(kUpLow, kUpHigh, 1));
        });
        if (luaTriggers) {
            kavrin::setcode(getvarnode(brk, "objectDown"), "stopobject(param(1), 12)");
            kavrin::setcode(getvarnode(brk, "objectResume"), "resumeobject(param(1))");
        } else {
            kavrin::setnativecode(getvarnode(brk, "objectDown"), [this](TreeNode*, const kavrin::CodeArgs&) {
                ++downs;
                return Variant();
            });
            kavrin::setnativecode(getvarnode(brk, "objectResume"),
                                  [](TreeNode*, const kavrin::CodeArgs&) { return Variant(); });
        }
        for (int i = 0; i < n; ++i) {
            TreeNode* m = kavrin::api::createinstance(machineClass, kavrin::api::model(), 0);
            command("addBreakMember", {Variant(brk), Variant(m)});
        }
        command("setBreakManagerTotolTime", {Variant(kTotalTime)});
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

void BM_HostReset(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), false);
    std::uint64_t intervals = 0, lastIntervals = 0;
    for (auto _ : state) {
        kavrin::resetmodel();
        state.PauseTiming();
        lastIntervals = totalIntervals(readSchedules());
        intervals += lastIntervals;
        state.ResumeTiming();
    }
    state.counters["intervals/s"] = benchmark::Counter(static_cast<double>(intervals), benchmark::Counter::kIsRate);
    // The whole bundle (object, fields, rows) per stored interval.
    state.counters["bytes/interval"] =
        static_cast<double>(scheduleBytes()) / static_cast<double>(lastIntervals ? lastIntervals : 1);
    state.counters["live objects"] = static_cast<double>(kavrin::liveObjectCount());
}

void BM_HostRun(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::uint64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kavrin::resetmodel();
        state.ResumeTiming();
        kavrin::runmodel(kTotalTime);
        events += kavrin::eventsExecuted();
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["events/member"] =
        static_cast<double>(kavrin::eventsExecuted()) / static_cast<double>(state.range(0));
}

// The same planning without a host: the mean-time loop per member into a
// vector of records, then sort and the overlap pass.
void BM_BarePlanning(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    struct Record {
        double start, end;
        int rank;
    };
    std::uint64_t intervals = 0;
    for (auto _ : state) {
        kavrin::random::setseed(7);
        std::vector<std::vector<Record>> all(n);
        for (int m = 0; m < n; ++m) {
            std::vector<Record>& list = all[m];
            double s = kFirstFailure;
            double e = s + kavrin::random::uniform(kDownLow, kDownHigh, 1);
            while (e > s && e < kTotalTime) {
                list.push_back(Record{s, e, 1});
                s = e + kavrin::random::uniform(kUpLow, kUpHigh, 1);
                e = s + kavrin::random::uniform(kDownLow, kDownHigh, 1);
            }
            // As the assembly does: a single break's plan arrives sorted.
            const auto byStart = [](const Record& a, const Record& b) { return a.start < b.start; };
            if (!std::is_sorted(list.begin(), list.end(), byStart)) std::stable_sort(list.begin(), list.end(), byStart);
            for (std::size_t i = 1; i < list.size(); ++i) {
                const double prevEnd = list[i - 1].end;
                if (prevEnd > list[i].start) {
                    const double d = list[i].end - list[i].start;
                    list[i].start = prevEnd + 1e-7;
                    list[i].end = std::min(kTotalTime, list[i].start + d);
                }
            }
            intervals += list.size();
        }
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["intervals/s"] = benchmark::Counter(static_cast<double>(intervals), benchmark::Counter::kIsRate);
}

// The same schedules walked by a plain binary heap: two event chains per
// member sharing a cursor, ordered by (time, sequence).
void BM_BareWalk(benchmark::State& state) {
    Model model(static_cast<int>(state.range(0)), false);
    kavrin::resetmodel();
    const std::vector<Schedule> schedules = readSchedules();
    struct Event {
        double time;
        std::uint64_t seq;
        std::uint32_t member;
        std::uint32_t code;
        // Min-heap on (time, seq): equal times run in creation order.
        bool operator<(const Event& o) const { return time != o.time ? time > o.time : seq > o.seq; }
    };
    std::uint64_t events = 0;
    for (auto _ : state) {
        std::priority_queue<Event> heap;
        std::vector<std::uint32_t> cursor(schedules.size(), 0);
        std::uint64_t seq = 0, downs = 0;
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
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["intervals"] = static_cast<double>(totalIntervals(schedules));
}

}  // namespace

// Planning runs a fixed number of times on both sides, so that both are
// measured over the same mix of first and repeated resets: a model is reset
// again and again, and a single first reset mostly measures page faults.
BENCHMARK(BM_BarePlanning)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostReset)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRun)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->ArgNames({"members", "lua"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
