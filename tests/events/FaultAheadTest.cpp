// The arenas grown past the size from which their pages are faulted in
// ahead of use: what they hold stays as written, the pages just past what
// they use come in without anyone touching them, nothing far past does, a
// fresh large array is in whole when handed out, a forked process gets
// the same for its own growth, and once huge pages are dear what the
// arenas hold comes back on huge pages behind their use.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrin/engine/BlockArena.h"
#include "kavrin/engine/FaultAhead.h"

namespace {

using kavrin::detail::BlockArena;
using kavrin::detail::kFaultAheadMaxBytes;
using kavrin::detail::judgeHugePagesDear;

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
constexpr std::size_t kArrayBytes = BlockArena::kMaxClassBytes;

bool resident(std::uintptr_t at) {
    unsigned char v = 0;
    return mincore(reinterpret_cast<void*>(at / kPage * kPage), kPage, &v) == 0 && (v & 1);
}

// The threads work beside the test: a page they should fault in gets a while.
bool becomesResident(std::uintptr_t at) {
    for (int i = 0; i < 4000 && !resident(at); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return resident(at);
}

// Pieces of one arena, the first word of each of their pages written with
// a mark of its own.
struct Pieces {
    std::vector<std::uint64_t*> starts;
    std::size_t bytes = 0;   // of each piece
    std::uintptr_t end = 0;  // highest end of a piece so far

    static std::uint64_t mark(std::size_t piece, std::size_t page) { return piece * 1000003u + page + 1; }
    void add(void* p) {
        auto* words = static_cast<std::uint64_t*>(p);
        for (std::size_t page = 0; page * kPage < bytes; ++page) words[page * kPage / 8] = mark(starts.size(), page);
        starts.push_back(words);
        end = std::max(end, reinterpret_cast<std::uintptr_t>(p) + bytes);
    }
    bool intact() const {
        for (std::size_t i = 0; i < starts.size(); ++i)
            for (std::size_t page = 0; page * kPage < bytes; ++page)
                if (starts[i][page * kPage / 8] != mark(i, page)) return false;
        return true;
    }
};

// Grows arrays and blocks until each arena uses at least bytes more.
void grow(Pieces& arrays, Pieces& blocks, std::size_t bytes) {
    for (std::size_t n = 0; n < bytes; n += kArrayBytes) arrays.add(BlockArena::allocateArray(kArrayBytes));
    // Blocks of the largest run, pages marked only where a block starts one.
    for (std::size_t n = 0; n < bytes; n += BlockArena::kMaxBytes) {
        void* p = BlockArena::allocate(BlockArena::kMaxBytes);
        auto at = reinterpret_cast<std::uintptr_t>(p);
        if (at % kPage == 0) blocks.add(p);
        blocks.end = std::max(blocks.end, at + BlockArena::kMaxBytes);
    }
}

// Checks a grown arena: the huge page after the one it ends in comes in,
// and nothing past the widest window is there.
void checkAhead(const Pieces& p, const char* arena) {
    const std::uintptr_t next = (p.end + kHugePage - 1) / kHugePage * kHugePage;
    EXPECT_TRUE(becomesResident(next + kHugePage / 2)) << arena << ": the page just past what it uses";
    const std::uintptr_t far = next + kFaultAheadMaxBytes + 2 * kHugePage;
    for (std::uintptr_t at = far; at < far + 8 * kHugePage; at += kPage)
        ASSERT_FALSE(resident(at)) << arena << ": a page far past what it uses";
    EXPECT_TRUE(p.intact()) << arena;
}

// The processor time the faulting threads have had, in clock ticks; -1
// when there is no such thread.
long faultingThreadTicks() {
    long ticks = -1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "kavrin-faults") continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
        long user = 0, system = 0;
        fields >> user >> system;
        ticks = std::max(ticks, 0L) + user + system;
    }
    return ticks;
}

// Bytes on huge pages in the mappings that overlap [from, to).
std::size_t hugeBytes(std::uintptr_t from, std::uintptr_t to) {
    std::ifstream smaps("/proc/self/smaps");
    std::size_t bytes = 0;
    bool overlaps = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> start >> dash >> end && dash == '-') {
            overlaps = start < to && from < end;
        } else if (overlaps && line.rfind("AnonHugePages:", 0) == 0) {
            bytes += std::stoul(line.substr(14)) << 10;
        }
    }
    return bytes;
}

// Whether this kernel collapses plain pages into a huge one at all.
bool kernelCollapses() {
    const std::size_t bytes = 2 * kHugePage;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage);
    bool collapses = false;
    if (madvise(p, bytes, MADV_NOHUGEPAGE) == 0) {
        at[0] = 1;
        collapses = madvise(at, kHugePage, MADV_HUGEPAGE) == 0 && madvise(at, kHugePage, 25 /* MADV_COLLAPSE */) == 0;
    }
    munmap(p, bytes);
    return collapses;
}

std::uintptr_t lowest(const Pieces& p) {
    return reinterpret_cast<std::uintptr_t>(*std::min_element(p.starts.begin(), p.starts.end()));
}

// Whether the faulting threads come to rest: a 300 ms stretch in which
// they take at most two ticks. Where huge pages came in dear they have
// the arenas' pages to collapse first, which takes a while on cold memory.
bool threadsGoIdle() {
    for (int i = 0; i < 60; ++i) {
        const long before = faultingThreadTicks();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (faultingThreadTicks() - before <= 2) return true;
    }
    return false;
}

Pieces g_arrays{{}, kArrayBytes};
Pieces g_blocks{{}, BlockArena::kMaxBytes};
constexpr std::size_t kGrown = std::size_t(64) << 20;  // past the start, with an eighth of it ahead

TEST(FaultAhead, ArenaPagesComeInAheadOfUseAndKeepWhatTheyHold) {
    if (OSTRELLE_ADDRESS_SANITIZER) GTEST_SKIP() << "the arenas hand every request to malloc here";
    // An array that ends within a page first, so that what the arrays use
    // ends within one from here on.
    Pieces odd{{}, 768};
    odd.add(BlockArena::allocateArray(768));
    grow(g_arrays, g_blocks, kGrown);
    checkAhead(g_arrays, "arrays");
    checkAhead(g_blocks, "blocks");
    // Caught up, the threads sleep until the arenas grow again.
    ASSERT_GE(faultingThreadTicks(), 0) << "no faulting thread";
    EXPECT_TRUE(threadsGoIdle()) << "the faulting threads work on with nothing to do";
    EXPECT_TRUE(odd.intact());
}

TEST(FaultAhead, OnceHugePagesAreDearWhatTheArenasHoldIsCollapsedBackIntact) {
    if (OSTRELLE_ADDRESS_SANITIZER) GTEST_SKIP() << "the arenas hand every request to malloc here";
    judgeHugePagesDear();  // from the start: what the arenas map now comes on plain pages
    Pieces arrays{{}, kArrayBytes}, blocks{{}, BlockArena::kMaxBytes};
    grow(arrays, blocks, kGrown);
    // All but the last huge pages of each arena are behind its use.
    const std::size_t expected = kGrown - 4 * kHugePage;
    const auto huge = [&] {
        return std::min(hugeBytes(lowest(arrays), arrays.end), hugeBytes(lowest(blocks), blocks.end));
    };
    for (int i = 0; i < 2000 && huge() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (kernelCollapses()) {
        EXPECT_GE(huge(), expected) << "what the arenas hold stays on plain pages";
    }
    EXPECT_TRUE(arrays.intact()) << "arrays";
    EXPECT_TRUE(blocks.intact()) << "blocks";
    // Done collapsing, the threads sleep.
    EXPECT_TRUE(threadsGoIdle()) << "the faulting threads work on with nothing to do";
}

TEST(FaultAhead, AFreshLargeArrayIsInWholeAndZeroWhenHandedOut) {
    if (OSTRELLE_ADDRESS_SANITIZER) GTEST_SKIP() << "the arenas hand every request to malloc here";
    if (g_arrays.starts.empty()) grow(g_arrays, g_blocks, kGrown);  // the threads run from here on
    for (std::size_t bytes : {std::size_t(16) << 20, (std::size_t(9) << 20) + 4096 * 3}) {
        auto* p = static_cast<unsigned char*>(BlockArena::allocateArray(bytes));
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        std::size_t missing = 0;
        for (std::uintptr_t page = at; page < at + bytes; page += kPage) missing += !resident(page);
        EXPECT_EQ(missing, 0u) << bytes << " bytes";
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; i += 512) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << bytes << " bytes";
        BlockArena::releaseArray(p, bytes);
    }
}

TEST(FaultAhead, AForkedProcessFaultsInAheadOfItsOwnGrowth) {
    if (OSTRELLE_ADDRESS_SANITIZER) GTEST_SKIP() << "the arenas hand every request to malloc here";
    if (g_arrays.starts.empty()) grow(g_arrays, g_blocks, kGrown);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        grow(g_arrays, g_blocks, kGrown / 4);
        checkAhead(g_arrays, "arrays in the child");
        checkAhead(g_blocks, "blocks in the child");
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (its output says which)";
    EXPECT_TRUE(g_arrays.intact() && g_blocks.intact());
}

}  // namespace
