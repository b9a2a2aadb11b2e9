// The object allocator: every module object lives in blocks counted here.
#include <cstdlib>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin {
namespace {
std::size_t g_liveBlocks = 0;
bool g_failNext = false;
}  // namespace

std::size_t liveObjectCount() { return g_liveBlocks; }
void failNextAllocation() { g_failNext = true; }

}  // namespace kavrin

namespace kavrin::api {

void* kavrinmalloc(std::size_t size) {
    if (g_failNext) {
        g_failNext = false;
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_liveBlocks;
    return p;
}

void kavrinfree(void* p) {
    if (!p) return;
    std::free(p);
    --g_liveBlocks;
}

}  // namespace kavrin::api
