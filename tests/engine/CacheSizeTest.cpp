// The cache size as the system's cache folders write it, which decides
// whether the run warms memory ahead of its events.
#include <gtest/gtest.h>

#include <cstddef>

#include "kavrin/engine/CacheSize.h"

namespace {

using kavrin::detail::kTrustedCacheBytes;
using kavrin::detail::parseCacheSize;
using kavrin::detail::trustedCacheBytes;

TEST(CacheSizeTest, ReadsTheSizesTheSystemWritesAndNothingElse) {
    const struct {
        const char* text;
        std::size_t bytes;
    } cases[] = {
        {"32768K\n", std::size_t(32) << 20},
        {"1024K", std::size_t(1) << 20},
        {"2M", std::size_t(2) << 20},
        {"1G", std::size_t(1) << 30},
        {"512", 512},
        {"", 0},
        {"K", 0},
        {"32768KiB", 0},
        {"-1K", 0},
        {"12 K", 0},
        {"99999999999999999999999K", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCacheSize(c.text), c.bytes) << '"' << c.text << '"';
}

// A virtual machine told the whole host's cache (hundreds of MiB), and a
// model of tens of MiB ran unwarmed beside it.
TEST(CacheSizeTest, BelievesNoCacheLargerThanOneProcessorGives) {
    EXPECT_EQ(trustedCacheBytes(std::size_t(8) << 20), std::size_t(8) << 20);
    EXPECT_EQ(trustedCacheBytes(kTrustedCacheBytes), kTrustedCacheBytes);
    EXPECT_EQ(trustedCacheBytes(532676608), kTrustedCacheBytes);
    EXPECT_EQ(trustedCacheBytes(0), kTrustedCacheBytes);
}

}  // namespace
