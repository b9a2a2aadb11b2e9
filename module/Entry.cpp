// The library's attach handling and its two hooks.
#include "host/Export.h"
#include "host/HostBinding.h"

namespace {
constexpr unsigned long kProcessAttach = 1;
}

// The operating system's load notification. Only the process attach does
// work: it binds the host functions, and its result decides whether the
// load goes on. Detach and the thread notifications touch nothing.
extern "C" KAVRIN_VISIBLE int DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
    if (reason == kProcessAttach) return host::bindHostFunctions();
    return 1;
}

// The host's hooks around a load: the module keeps nothing between them.
extern "C" KAVRIN_VISIBLE void dllinitialize() {}
extern "C" KAVRIN_VISIBLE void dllcleanup() {}
