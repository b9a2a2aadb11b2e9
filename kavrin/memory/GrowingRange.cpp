/*
 * Reserves address space with no access rights, then opens it from the front by changing page
 * protection, so growing never remaps or moves anything. A range must be reserved before it can
 * grow, and its usable part then only gets larger until release. The reserving, growing and
 * releasing steps keep shared process-wide totals in step.
 */
#include "kavrin/memory/GrowingRange.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace kavrin::memory {
namespace {

RangeStatistics g_statistics;

std::size_t roundUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

// A hint: plain pages work as well. A walk over a range reads all over it,
// and over plain pages each read risks a page-table walk of its own.
void adviseHugePages(void* p, std::size_t bytes) {
    if (bytes >= GrowingRange::kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
}

}  // namespace

void GrowingRange::release() {
    if (mapping_) {
        // Unmaps from mapping_, as base_ may lie further in after alignment; the totals must be
        // reduced before the sizes are zeroed.
        munmap(mapping_, mappingBytes_);
        --g_statistics.ranges;
        g_statistics.reserved -= reserved_;
        g_statistics.usable -= usable_;
    }
    base_ = nullptr;
    mapping_ = nullptr;
    mappingBytes_ = reserved_ = usable_ = 0;
    tried_ = false;
}

bool GrowingRange::reserve(std::size_t bytes, std::size_t least) {
    if (tried_) return base_ != nullptr;
    tried_ = true;
    for (std::size_t size = roundUp(bytes, kHugePage); size >= least && size >= kHugePage; size /= 2) {
        // mmap aligns only to a small page, so the spare huge page leaves room to round up: a
        // mapping at 0x7f0000001000 gets its base at 0x7f0000200000 and size bytes still fit.
        const std::size_t mapped = size + kHugePage;
        void* p = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) continue;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        mapping_ = p;
        mappingBytes_ = mapped;
        base_ = reinterpret_cast<char*>(roundUp(at, kHugePage));
        reserved_ = size;
        ++g_statistics.ranges;
        g_statistics.reserved += size;
        return true;
    }
    return false;
}

bool GrowingRange::grow(std::size_t want, std::size_t need) {
    if (need <= usable_) return true;
    if (!base_ || need > reserved_) return false;
    // With 2 MiB usable, want 5 MiB and need 3 MiB round to 6 and 4, so the first try opens 4 MiB
    // more and the fallback 2.
    want = std::min(roundUp(std::max(want, need), kHugePage), reserved_);
    need = std::min(roundUp(need, kHugePage), reserved_);
    if (mprotect(base_ + usable_, want - usable_, PROT_READ | PROT_WRITE) != 0) {
        want = need;
        if (mprotect(base_ + usable_, want - usable_, PROT_READ | PROT_WRITE) != 0) return false;
    }
    adviseHugePages(base_ + usable_, want - usable_);
    g_statistics.usable += want - usable_;
    usable_ = want;
    return true;
}

bool GrowingRange::owns(const void* p) const {
    // An address below base_ wraps to a huge offset, so one comparison checks both ends.
    const auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base_);
    return base_ && off < usable_;
}

RangeStatistics rangeStatistics() { return g_statistics; }

// These mappings are not counted in g_statistics.
void* mapPages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    adviseHugePages(p, bytes);
    return p;
}

void unmapPages(void* p, std::size_t bytes) { munmap(p, bytes); }

}  // namespace kavrin::memory
