#include "kavrin/engine/FaultAhead.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kavrin::detail {
namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14 on; older kernels refuse it with EINVAL
#endif
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;  // Linux 6.1 on; older kernels refuse it with EINVAL
#endif

// A thread faults in one huge page a call, then looks again, so the
// threads follow what the owners use rather than racing past it.
constexpr std::size_t kStep = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

// The owner's fields are hints: whatever values a thread sees, it only
// faults in pages of a range that is mapped for good.
struct Range {
    std::atomic<char*> base{nullptr};
    std::atomic<std::size_t> used{0};
    std::atomic<std::size_t> mapped{0};
    std::atomic<std::size_t> claimed{0};  // the threads': taken to fault in up to here
    std::atomic<std::size_t> collapsed{0};  // the threads': taken to collapse up to here
};

constinit Range g_ranges[kFaultRanges];
// Moved on at every faultAhead; the threads sleep on it as a futex word.
constinit std::atomic<std::uint32_t> g_wake{0};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
// The process the threads run in: a forked child has none until it starts
// its own.
constinit std::atomic<pid_t> g_threadsOf{0};
constinit std::atomic<bool> g_off{false};  // the kernel cannot populate, or no thread could start
constinit std::atomic<bool> g_collapseOff{false};  // the kernel cannot collapse
// Threads inside a collapse: at most all but one, so that one is always
// free to fault in ahead of the engine.
constinit std::atomic<int> g_collapsing{0};
constinit int g_maxCollapsing = 1;

// A fresh mapping the caller of faultInNow faults in with the threads'
// help. The caller waits until every step is done and then until no
// thread is inside: no thread holds the base once faultInNow returns.
struct Job {
    std::atomic<char*> base{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<std::size_t> claimed{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<int> inside{0};  // threads that may have read base
};
constinit Job g_job;

long futex(int op, std::uint32_t value, const timespec* timeout = nullptr) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&g_wake), op, value, timeout, nullptr, 0);
}

// What whole huge pages took to fault in, until they were found dear: one
// of four threads taking 8 ms a page is 1 GB/s in all. Here warm ones took
// 0.3 ms, lukewarm ones 3.5 (four at a time), cold ones 25; the walk over
// a million machines on plain pages ran 8 s longer, less than cold huge
// pages cost, more than lukewarm ones.
constexpr std::uint64_t kDearStepNs = 8'000'000;
constexpr std::uint64_t kStepsToJudge = 8;
constinit std::atomic<std::uint64_t> g_stepNs{0};
constinit std::atomic<std::uint64_t> g_steps{0};
constinit std::atomic<bool> g_hugeDear{false};

void becomeDear() {
    if (g_hugeDear.exchange(true, std::memory_order_relaxed)) return;
    for (Range& r : g_ranges) {
        const std::size_t used = r.used.load(std::memory_order_relaxed) / kStep * kStep;
        std::size_t seen = r.collapsed.load(std::memory_order_relaxed);
        while (seen < used && !r.collapsed.compare_exchange_weak(seen, used, std::memory_order_relaxed)) {
        }
    }
}

std::uint64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Faults in [p, p + bytes); false when the kernel cannot.
bool populate(char* p, std::size_t bytes) {
    const bool judge = bytes == kStep && reinterpret_cast<std::uintptr_t>(p) % kStep == 0 &&
                       !g_hugeDear.load(std::memory_order_relaxed);
    const std::uint64_t start = judge ? nowNs() : 0;
    const int result = madvise(p, bytes, kPopulateWrite);
    if (judge) {
        const std::uint64_t took = nowNs() - start;
        const std::uint64_t ns = g_stepNs.fetch_add(took, std::memory_order_relaxed) + took;
        const std::uint64_t steps = g_steps.fetch_add(1, std::memory_order_relaxed) + 1;
        if (steps >= kStepsToJudge && ns / steps > kDearStepNs) becomeDear();
    }
    if (result != 0 && errno == EINVAL) {
        g_off.store(true, std::memory_order_relaxed);
        return false;
    }
    // Any other failure (no memory to be had now) leaves the pages to the
    // owner, which would meet the same failure as a fault of its own.
    return true;
}

// Takes the next step of the job and faults it in; false when none is left.
bool jobStep() {
    g_job.inside.fetch_add(1);
    bool took = false;
    if (char* base = g_job.base.load()) {
        const std::size_t size = g_job.size.load();
        std::size_t from = g_job.claimed.load();
        while (from < size && !g_job.claimed.compare_exchange_weak(from, std::min(size, from + kStep))) {
        }
        if (from < size) {
            const std::size_t to = std::min(size, from + kStep);
            populate(base + from, to - from);
            g_job.finished.fetch_add(to - from);
            took = true;
        }
    }
    g_job.inside.fetch_sub(1);
    return took;
}

// Takes the next step of r and faults it in, if there is one; false when
// r is caught up.
bool step(Range& r) {
    char* base = r.base.load(std::memory_order_relaxed);
    if (!base) return false;
    const std::size_t used = r.used.load(std::memory_order_relaxed) / kPage * kPage;
    const std::size_t mapped = r.mapped.load(std::memory_order_relaxed);
    // Whole pages only, so that every step takes at least one.
    const std::size_t target = std::min(mapped, used + faultAheadBytes(used)) / kPage * kPage;
    std::size_t seen = r.claimed.load(std::memory_order_relaxed);
    std::size_t from, to;
    do {
        // Below used the owner has faulted its pages in already.
        from = std::max(seen, used);
        if (from >= target) return false;
        to = std::min(target, (from / kStep + 1) * kStep);
    } while (!r.claimed.compare_exchange_weak(seen, to, std::memory_order_relaxed));
    return populate(base + from, to - from);
}

// Once huge pages are dear, the ranges come in on plain pages, and a walk
// over them pays a page-table walk for many of its reads (over 100,000
// machines it ran a third slower). Behind the engine, the threads put
// them back on huge pages: each whole huge page of a range that ends a
// huge page or more before what the range uses (so the engine has moved
// on from it) is marked for huge pages again and collapsed into one. The
// kernel copies the plain pages into a huge one and swaps the mapping
// with the process's mapping lock held, so the bytes stay what the engine
// wrote. What the ranges held when huge pages were found dear lies on huge
// pages already: the threads start where each range was then.
//
// That lock is the catch: the engine's own faults, mappings and the other
// threads' populates wait while it is held, and a cold huge page is backed
// by the hypervisor as it is first written, which is the copy. So each
// thread first faults in a huge page of its own scratch mapping (under
// that mapping's lock only) and frees it: the collapse then takes that
// page, warm, from this processor's free list. Without this the engine's
// calls waited 0.15 to 0.36 ms each on average while three threads
// collapsed, with it 3 to 4 us, and the collapses ran twice as fast.
void warmAHugePage() {
    thread_local char* scratch = nullptr;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        void* p = mmap(nullptr, 2 * kStep, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;  // the collapse finds a page itself
        scratch = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kStep - 1) / kStep * kStep);
        madvise(scratch, kStep, MADV_HUGEPAGE);
    }
    if (!scratch) return;
    for (std::size_t at = 0; at < kStep; at += kPage) static_cast<volatile char*>(scratch)[at] = 1;
    madvise(scratch, kStep, MADV_DONTNEED);
}

// Takes the next step of r and collapses it; false when there is none.
// A collapse that fails (no huge page to be had now, the pages busy)
// leaves that huge page on plain pages: speed only.
bool collapseStep(Range& r) {
    char* base = r.base.load(std::memory_order_relaxed);
    if (!base) return false;
    const std::size_t used = r.used.load(std::memory_order_relaxed);
    const std::size_t first = (kStep - reinterpret_cast<std::uintptr_t>(base) % kStep) % kStep;
    std::size_t seen = r.collapsed.load(std::memory_order_relaxed);
    std::size_t from;
    do {
        from = first + (std::max(seen, first) - first + kStep - 1) / kStep * kStep;  // a whole huge page
        if (from + 2 * kStep > used) return false;
    } while (!r.collapsed.compare_exchange_weak(seen, from + kStep, std::memory_order_relaxed));
    warmAHugePage();
    madvise(base + from, kStep, MADV_HUGEPAGE);
    if (madvise(base + from, kStep, kCollapse) != 0 && errno == EINVAL) g_collapseOff.store(true, std::memory_order_relaxed);
    return true;
}

// Collapses wait while the engine grows its memory: its own mappings and
// faults then take the lock a collapse holds, and at 100,000 machines it
// waited for a third of the reset. They go on once no range has grown for
// kQuietNs, which a walk over a built model gives them.
constexpr std::uint64_t kQuietNs = 100'000'000;
constinit std::atomic<std::uint64_t> g_grewAtNs{0};

enum class Collapse { none, done, later };

Collapse collapseSome() {
    if (!g_hugeDear.load(std::memory_order_relaxed) || g_collapseOff.load(std::memory_order_relaxed))
        return Collapse::none;
    if (nowNs() - g_grewAtNs.load(std::memory_order_relaxed) < kQuietNs) return Collapse::later;
    if (g_collapsing.fetch_add(1, std::memory_order_relaxed) >= g_maxCollapsing) {
        g_collapsing.fetch_sub(1, std::memory_order_relaxed);
        return Collapse::none;
    }
    bool worked = false;
    for (Range& r : g_ranges)
        if ((worked = collapseStep(r))) break;
    g_collapsing.fetch_sub(1, std::memory_order_relaxed);
    return worked ? Collapse::done : Collapse::none;
}

void* run(void*) {
    pthread_setname_np(pthread_self(), "kavrin-faults");
    while (!g_off.load(std::memory_order_relaxed)) {
        const std::uint32_t seen = g_wake.load(std::memory_order_acquire);
        bool worked = jobStep();
        for (Range& r : g_ranges) worked |= step(r);
        if (worked) continue;
        // Faulting in ahead comes first: it is what the engine would wait on.
        const Collapse collapse = collapseSome();
        if (collapse == Collapse::done) continue;
        // Returns at once if g_wake moved since; a collapse put off for
        // the engine's growth is looked at again once it may be quiet.
        const timespec quiet{0, static_cast<long>(kQuietNs)};
        futex(FUTEX_WAIT_PRIVATE, seen, collapse == Collapse::later ? &quiet : nullptr);
    }
    return nullptr;
}

// Faulting in is mostly waiting for the host to back each page, and it
// goes faster with several pages at once: a few threads where the
// processors allow, one on a small machine.
int threadCount() {
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores / 3, 1, 4);
}

bool threadsRunning() {
    const pid_t self = getpid();
    if (g_threadsOf.load(std::memory_order_relaxed) == self) return true;
    g_threadsOf.store(self, std::memory_order_relaxed);
    // Signals are the engine's thread's to take: the new threads block them all.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, std::size_t(64) << 10);
    int started = 0;
    const int count = threadCount();
    g_maxCollapsing = std::max(1, count - 1);
    for (int i = count; i > 0; --i) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, run, nullptr) == 0) ++started;
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started == 0) g_off.store(true, std::memory_order_relaxed);
    return started > 0;
}

}  // namespace

bool hugePagesDear() { return g_hugeDear.load(std::memory_order_relaxed); }
void judgeHugePagesDear() { becomeDear(); }

std::size_t faultAheadBytes(std::size_t used) {
    if (used < kFaultAheadStartBytes) return 0;
    return std::clamp(used / 8, std::size_t(4) << 20, kFaultAheadMaxBytes);
}

void faultAhead(FaultRange which, char* base, std::size_t used, std::size_t mapped) {
    if (used < kFaultAheadStartBytes || g_off.load(std::memory_order_relaxed)) return;
    Range& r = g_ranges[static_cast<std::size_t>(which)];
    r.base.store(base, std::memory_order_relaxed);
    r.mapped.store(mapped, std::memory_order_relaxed);
    r.used.store(used, std::memory_order_relaxed);
    if (hugePagesDear()) g_grewAtNs.store(nowNs(), std::memory_order_relaxed);
    if (!threadsRunning()) return;
    g_wake.fetch_add(1, std::memory_order_release);
    futex(FUTEX_WAKE_PRIVATE, INT32_MAX);
}

void faultInNow(char* p, std::size_t bytes) {
    if (bytes < 2 * kStep || g_off.load(std::memory_order_relaxed) ||
        g_threadsOf.load(std::memory_order_relaxed) != getpid())
        return;
    if (hugePagesDear()) g_grewAtNs.store(nowNs(), std::memory_order_relaxed);
    g_job.size.store(bytes);
    g_job.claimed.store(0);
    g_job.finished.store(0);
    g_job.base.store(p);
    g_wake.fetch_add(1, std::memory_order_release);
    futex(FUTEX_WAKE_PRIVATE, INT32_MAX);
    while (jobStep()) {
    }
    while (g_job.finished.load() < bytes) sched_yield();  // the threads' last steps
    g_job.base.store(nullptr);
    while (g_job.inside.load() != 0) sched_yield();
}

}  // namespace kavrin::detail
