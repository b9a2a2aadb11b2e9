// The memory room: growing ranges, and the arenas on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrin/memory/BlockArena.h"
#include "kavrin/memory/GrowingRange.h"
#include "kavrin/memory/MemoryBudget.h"

namespace {

using kavrin::detail::BlockArena;
using kavrin::memory::GrowingRange;

// Sizes are written as multiples of the huge page, so the expectations hold whatever its size is.
constexpr std::size_t kHuge = GrowingRange::kHugePage;

TEST(GrowingRange, GrowsInPlaceWithinItsReservationAndGivesItBack) {
    // The statistics cover the whole process, and other ranges may exist already, so the checks
    // below compare with this state instead of with zero.
    const auto before = kavrin::memory::rangeStatistics();
    GrowingRange r;
    EXPECT_FALSE(r.owns(nullptr));
    EXPECT_FALSE(r.grow(1)) << "nothing to grow before a reservation";
    // The first argument is the size wanted, the second the least that will do.
    ASSERT_TRUE(r.reserve(8 * kHuge, kHuge));
    EXPECT_TRUE(r.tried());
    ASSERT_NE(r.base(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.base()) % kHuge, 0u) << "aligned to a huge page";
    EXPECT_EQ(r.reserved(), 8 * kHuge);
    EXPECT_EQ(r.usable(), 0u);

    char* base = r.base();
    ASSERT_TRUE(r.grow(100));
    EXPECT_EQ(r.usable(), kHuge) << "whole huge pages";
    // Writing to all of the usable room shows that it is really backed by memory; the pattern is
    // looked for again after the next growth.
    std::memset(base, 0x5a, r.usable());
    // Here too the wanted size comes first and the least second. One byte more than a huge page
    // would be met by two of them, but three are wanted and three are given.
    ASSERT_TRUE(r.grow(3 * kHuge, kHuge + 1));
    EXPECT_EQ(r.usable(), 3 * kHuge) << "as much as wanted where the system grants it";
    EXPECT_EQ(r.base(), base) << "the range never moves";
    EXPECT_EQ(base[kHuge - 1], 0x5a) << "and keeps what it holds";
    base[3 * kHuge - 1] = 1;
    EXPECT_TRUE(r.owns(base + 3 * kHuge - 1));
    EXPECT_FALSE(r.owns(base + 3 * kHuge)) << "reserved but not usable";

    // Without a second argument there is no smaller size to settle for, so one byte too many
    // fails, and the usable part stays at three huge pages.
    EXPECT_FALSE(r.grow(8 * kHuge + 1)) << "past the reservation";
    EXPECT_EQ(r.usable(), 3 * kHuge);
    // The 20 huge pages wanted are cut to the 8 reserved, which still meets the least of 8, so
    // this succeeds where the call above failed.
    EXPECT_TRUE(r.grow(20 * kHuge, 8 * kHuge)) << "what is wanted is held to the reservation";
    EXPECT_EQ(r.usable(), 8 * kHuge);

    auto during = kavrin::memory::rangeStatistics();
    EXPECT_EQ(during.ranges, before.ranges + 1);
    EXPECT_EQ(during.reserved, before.reserved + 8 * kHuge);
    EXPECT_EQ(during.usable, before.usable + 8 * kHuge);
    r.release();
    EXPECT_EQ(r.base(), nullptr);
    EXPECT_FALSE(r.tried()) << "may be reserved again";
    auto after = kavrin::memory::rangeStatistics();
    EXPECT_EQ(after.ranges, before.ranges);
    EXPECT_EQ(after.reserved, before.reserved);
    EXPECT_EQ(after.usable, before.usable);
}

TEST(GrowingRange, AReservationTooLargeFallsBackToASmallerOne) {
    GrowingRange r;
    // More address space than a 64-bit process has: a half of it that
    // fits is taken instead.
    ASSERT_TRUE(r.reserve(std::size_t(1) << 62, kHuge));
    EXPECT_LT(r.reserved(), std::size_t(1) << 62);
    EXPECT_GE(r.reserved(), kHuge);
    EXPECT_TRUE(r.grow(kHuge));
    r.release();

    GrowingRange none;
    // The least is half of the request and itself more than a process can address, so there is no
    // size in between that could succeed.
    EXPECT_FALSE(none.reserve(std::size_t(1) << 62, std::size_t(1) << 61)) << "not below least";
    EXPECT_TRUE(none.tried());
    EXPECT_EQ(none.base(), nullptr);
    // This size would be granted to a fresh range. It is refused because tried() stays set after
    // the failure.
    EXPECT_FALSE(none.reserve(kHuge, kHuge)) << "a failed range is not tried again";
}

TEST(GrowingRange, PagesOfTheirOwnAreZeroedAndWritable) {
    // One page more than three huge pages, so the last byte lies in a part that fills no huge
    // page.
    const std::size_t bytes = 3 * kHuge + 4096;
    auto* p = static_cast<unsigned char*>(kavrin::memory::mapPages(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    p[bytes - 1] = 7;
    kavrin::memory::unmapPages(p, bytes);
}

TEST(BlockArena, ObjectsMadeAgainInTheSameOrderGetTheSameLayout) {
#if OSTRELLE_ADDRESS_SANITIZER
    GTEST_SKIP() << "under the address sanitizer every request goes to malloc";
#endif
    // A mix of sizes below, at and above half a block, some of them not multiples of 64, so that
    // rounding and pairing both occur.
    const std::size_t sizes[] = {64, 40, 192, 64, 256, 128, 1};
    std::vector<void*> first;
    for (int round = 0; round < 50; ++round)
        for (std::size_t s : sizes) first.push_back(BlockArena::allocate(s));
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::size_t size = sizes[i % 7];
        // Objects larger than half a block have to start on a block; smaller ones may also start
        // at its middle.
        const std::size_t line =
            size > BlockArena::kBlockBytes / 2 ? BlockArena::kBlockBytes : BlockArena::kBlockBytes / 2;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first[i]) % line, 0u) << size << " bytes";
    }
    // Distances are sizes rounded up to 64: the 40-byte object takes (40 + 63) / 64 * 64 = 64
    // bytes, the 192-byte one 192. The loop stops before the 1-byte object, which may go into a
    // half block left free elsewhere.
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(static_cast<char*>(first[i]) - static_cast<char*>(first[i - 1]),
                  static_cast<std::ptrdiff_t>((sizes[i - 1] + 63) / 64 * 64))
            << "made one after the other, side by side";
    for (void* p : first) BlockArena::release(p);
    std::vector<void*> second;
    for (int round = 0; round < 50; ++round)
        for (std::size_t s : sizes) second.push_back(BlockArena::allocate(s));
    // All 350 addresses have to match in order. Handing out the room released last first would
    // reuse the same memory but turn the order round.
    EXPECT_EQ(second, first);
    for (void* p : second) BlockArena::release(p);

    // Objects of at most half a block pair up in one; a larger one made
    // next begins a block of its own. (The first ones fill the halves
    // earlier tests left.)
    std::vector<void*> small;
    // Both sizes fit in half a block, so each object takes 32 bytes. The count is large enough to
    // use up leftover halves and end in fresh blocks; the last object is a 24-byte one, in the
    // second half of its block.
    for (int i = 0; i < 4096; ++i) small.push_back(BlockArena::allocate(i % 2 ? 24 : 32));
    void* node = BlockArena::allocate(64);
    void* last = small.back();
    EXPECT_EQ(static_cast<char*>(last) - static_cast<char*>(small[small.size() - 2]), 32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(last) % BlockArena::kBlockBytes, 32u);
    EXPECT_EQ(static_cast<char*>(node) - static_cast<char*>(last), 32);
    small.push_back(node);
    for (void* p : small) BlockArena::release(p);

    void* big = BlockArena::allocate(BlockArena::kMaxBytes + 1);  // from malloc
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, BlockArena::kMaxBytes + 1);
    // No size is passed, so release() has to tell from the pointer alone that this one came from
    // malloc.
    BlockArena::release(big);
}

TEST(BlockArena, ArraysComeBackByClassAndLargeOnesByTheirMapping) {
#if OSTRELLE_ADDRESS_SANITIZER
    GTEST_SKIP() << "under the address sanitizer every request goes to malloc";
#endif
    struct Case {
        // The footprint is the room a request really takes. Steps widen with the size: 33 goes up
        // to 64 in steps of 32, 1025 to 1152 in steps of 128, 2049 to 2304 in steps of 256. One
        // byte above kMaxClassBytes adds a whole page of 4096.
        std::size_t size, footprint;
    } cases[] = {{1, 32},
                 {32, 32},
                 {33, 64},
                 {200, 224},
                 {256, 256},
                 {257, 320},
                 {300, 320},
                 {513, 576},
                 {769, 832},
                 {1024, 1024},
                 {1025, 1152},
                 {1537, 1664},
                 {2049, 2304},
                 {6000, 6144},
                 {40000, 40960},
                 {BlockArena::kMaxClassBytes, BlockArena::kMaxClassBytes},
                 {BlockArena::kMaxClassBytes + 1, BlockArena::kMaxClassBytes + 4096}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlockArena::arrayFootprint(c.size), c.footprint) << c.size;
        void* p = BlockArena::allocateArray(c.size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xab, c.size);
        BlockArena::releaseArray(p, c.size);
        // The comparison allocates again, so p is owned once more and the release below is not a
        // second one for the same allocation. Each release passes the size that was requested, not
        // the footprint.
        EXPECT_EQ(BlockArena::allocateArray(c.size), p) << c.size << " bytes: the released room is reused";
        BlockArena::releaseArray(p, c.size);
    }
}

// A large array given back leaves the resident set: the few kept for the
// next request of their size are small beside it.
TEST(BlockArena, ALargeReleasedArrayIsNotKeptResident) {
#if OSTRELLE_ADDRESS_SANITIZER
    GTEST_SKIP() << "under the address sanitizer every request goes to malloc";
#endif
    const std::size_t bytes = std::size_t(64) << 20;
    void* p = BlockArena::allocateArray(bytes);
    ASSERT_NE(p, nullptr);
    // Pages that were never written need not be resident, so the array is filled before the use is
    // measured.
    std::memset(p, 0x5a, bytes);
    const std::size_t held = kavrin::heapInUse();
    BlockArena::releaseArray(p, bytes);
    // Use has to fall by more than 32 MiB of the 64, which leaves margin for memory that is kept
    // or taken elsewhere meanwhile.
    EXPECT_LT(kavrin::heapInUse() + bytes / 2, held);
}

TEST(MemoryBudget, PassingTheBudgetIsNotedUntilCleared) {
    // The budget belongs to the whole process, so it is put back at the end for the tests that
    // follow. The checks in between are EXPECTs, which go on after a failure and so still reach
    // that line.
    const std::size_t saved = kavrin::memoryBudget();
    kavrin::setMemoryBudget(0);
    EXPECT_FALSE(kavrin::memoryWouldPassBudget(std::size_t(1) << 50)) << "0: no budget";
    // Leaves 64 MiB above what is in use now: a request of 0 fits, and one of 128 MiB does not.
    kavrin::setMemoryBudget(kavrin::heapInUse() + (std::size_t(64) << 20));
    EXPECT_FALSE(kavrin::memoryWouldPassBudget(0));
    EXPECT_FALSE(kavrin::memoryBudgetPassed());
    // Asking is enough to set the note: nothing is allocated here, yet memoryBudgetPassed() is
    // true afterwards.
    EXPECT_TRUE(kavrin::memoryWouldPassBudget(std::size_t(128) << 20));
    EXPECT_TRUE(kavrin::memoryBudgetPassed());
    kavrin::clearMemoryBudgetPassed();
    EXPECT_FALSE(kavrin::memoryBudgetPassed());
    // 3 * 2^29 bytes are three times 512 MiB, the 1.5 GiB in the message, so the text is built
    // from the budget set at the time.
    kavrin::setMemoryBudget(std::size_t(3) << 29);
    EXPECT_STREQ(kavrin::MemoryBudgetError().what(),
                 "the memory budget of 1.5 GiB is used up (--memory-limit sets it)");
    kavrin::setMemoryBudget(saved);
}

}  // namespace
