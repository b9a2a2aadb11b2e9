#include "kavrin/memory/MemoryBudget.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "kavrin/memory/BudgetCheckpoint.h"

#if OSTRELLE_ADDRESS_SANITIZER
// The sanitizer's allocator keeps its own count (not every compiler ships
// the header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kavrin::detail {

int g_budgetCountdown = kCheckEvery;

namespace {
// 0: none. Until a caller sets one, every process of the host has the
// default, so that no model of any command runs the machine out of memory.
constexpr std::size_t kUnset = ~std::size_t{0};
std::size_t g_budget = kUnset;

std::size_t budget() {
    if (g_budget == kUnset) g_budget = defaultMemoryBudget();
    return g_budget;
}
bool g_passed = false;
std::string& origin() {
    static std::string text = "--memory-limit sets it";
    return text;
}

// A cgroup's memory limit (version 2, then 1); 0 when none is set.
std::size_t cgroupLimit() {
    for (const char* file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(file);
        unsigned long long v = 0;
        if (in >> v && v > 0) return static_cast<std::size_t>(v);
    }
    return 0;
}
}  // namespace

bool overBudget(std::size_t extra) {
    g_budgetCountdown = kCheckEvery;
    const std::size_t limit = budget();
    if (limit == 0) return false;
    if (heapInUse() + extra <= limit) return false;
    g_passed = true;
    return true;
}

}  // namespace kavrin::detail

namespace kavrin {

std::size_t heapInUse() {
#if OSTRELLE_ADDRESS_SANITIZER
    // The sanitizer's shadow and quarantine would blur the resident set.
    return __sanitizer_get_current_allocated_bytes();
#else
    // The resident set: malloc's blocks, the engine's own store and Lua's
    // alike, read in one system call. (Asking malloc walks its free lists,
    // which is slow in the heap a large model leaves.)
    // "self" is read as the file opens: a forked child opens its own.
    static int statm = -1;
    if (statm < 0) {
        static const bool forks = ::pthread_atfork(nullptr, nullptr, [] {
                                      ::close(statm);
                                      statm = -1;
                                  }) == 0;
        (void)forks;
        statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    }
    char buf[96];
    const ssize_t n = statm >= 0 ? ::pread(statm, buf, sizeof buf - 1, 0) : -1;
    if (n <= 0) return 0;
    buf[n] = '\0';
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(pageSize);
#endif
}

std::size_t defaultMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::size_t machine =
        pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : 0;
    if (const std::size_t limit = detail::cgroupLimit(); limit > 0 && (machine == 0 || limit < machine))
        machine = limit;
    return machine / 2;
}

void setMemoryBudget(std::size_t bytes) {
    detail::g_budget = bytes;
    detail::g_passed = false;
    detail::g_budgetCountdown = detail::kCheckEvery;
}

std::size_t memoryBudget() { return detail::budget(); }

bool memoryWouldPassBudget(std::size_t extra) { return detail::overBudget(extra); }

bool memoryBudgetPassed() { return detail::g_passed; }

void clearMemoryBudgetPassed() { detail::g_passed = false; }

std::string formatBytes(std::size_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int unit = 0;
    while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    char buf[48];
    if (unit == 0 || v == static_cast<double>(static_cast<long long>(v)))
        std::snprintf(buf, sizeof buf, "%.0f %s", v, units[unit]);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[unit]);
    return buf;
}

void setMemoryBudgetOrigin(std::string origin) { detail::origin() = std::move(origin); }

MemoryBudgetError::MemoryBudgetError()
    : std::runtime_error("the memory budget of " + formatBytes(memoryBudget()) + " is used up (" + detail::origin() +
                         ")") {}

}  // namespace kavrin
