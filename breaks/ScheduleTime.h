// Times as the member schedules hold them: their accessors give whole
// numbers of 32 bits, so a time outside that range cannot be walked.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool isScheduleTime(double t) { return t >= -2147483648.0 && t <= 2147483647.0; }

// The shortest text that reads back as t, for messages.
inline std::string formatTime(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", t);
    for (int digits = 1; digits < 17; ++digits) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, t);
        if (std::strtod(shorter, nullptr) == t) return shorter;
    }
    return buf;
}
