// The size of the processor's largest cache, as the operating system
// reports it: what decides whether warming memory ahead of the events pays
// (EventWarming.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace kavrin::detail {

// Bytes of the largest data or unified cache of the first processor; 0
// when the system tells none. Read once.
std::size_t largestCacheBytes();

// No figure above this is believed: a virtual machine may tell the whole
// host's cache, and without the cache folders the C library asks the
// processor, which may answer the same.
inline constexpr std::size_t kTrustedCacheBytes = std::size_t(32) << 20;

// The cache a run can count on, given what the system told (0 for
// nothing): the figure, but never more than kTrustedCacheBytes.
constexpr std::size_t trustedCacheBytes(std::size_t told) {
    return told == 0 || told > kTrustedCacheBytes ? kTrustedCacheBytes : told;
}

// A cache size as the system's cache folders write it ("32768K", "1M",
// "512", with or without the line end); 0 for anything else.
inline std::size_t parseCacheSize(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::size_t value = 0, digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (value > (std::size_t(1) << 40)) return 0;
        value = value * 10 + static_cast<std::size_t>(text[digits] - '0');
    }
    if (digits == 0) return 0;
    const std::string_view unit = text.substr(digits);
    if (unit.empty()) return value;
    if (unit == "K") return value << 10;
    if (unit == "M") return value << 20;
    if (unit == "G") return value << 30;
    return 0;
}

}  // namespace kavrin::detail
