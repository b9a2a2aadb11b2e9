#include "kavrin/engine/CacheSize.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace kavrin::detail {

namespace {
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The cache folders of Linux's processor tree; the C library's figure when
// they are missing (it asks the processor, which a virtual machine may
// answer for the whole host).
std::size_t readLargestCache() {
    std::size_t largest = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
        const std::string type = firstLine(folder + "type");
        if (type.empty()) break;
        if (type == "Instruction") continue;
        const std::size_t bytes = parseCacheSize(firstLine(folder + "size"));
        if (bytes > largest) largest = bytes;
    }
    if (largest > 0) return largest;
#ifdef _SC_LEVEL3_CACHE_SIZE
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long bytes = sysconf(name);
        if (bytes > 0) return static_cast<std::size_t>(bytes);
    }
#endif
    return 0;
}
}  // namespace

std::size_t largestCacheBytes() {
    static const std::size_t bytes = readLargestCache();
    return bytes;
}

}  // namespace kavrin::detail
