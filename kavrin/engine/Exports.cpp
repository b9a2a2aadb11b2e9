// The registry through which modules bind host functions by name, and, in
// the test build, the hooks tests use to bind a module against a host that
// lacks names or reports other kit sizes.
#include <set>
#include <string>
#include <unordered_map>

#include "host/KitVersion.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/TestHooks.h"

namespace kavrin {
namespace {

#if KAVRIN_TESTING
// Allocated once and never deleted, so the set outlives static destruction. The transparent
// std::less<> lets a string_view be looked up without building a std::string.
std::set<std::string, std::less<>>& hidden() {
    static auto* names = new std::set<std::string, std::less<>>;
    return *names;
}
#endif

// Filled on the first call and only read afterwards. The keys are views of the literals that #name
// makes, which last as long as the program, so no view dangles.
const std::unordered_map<std::string_view, void*>& exports() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::string_view, void*>;
// The static_cast selects the overload with exactly the listed signature, so an entry that matches
// no declaration fails to compile.
#define KAVRIN_EXPORT_FUNCTION(ret, name, params) \
    (*t)[#name] = reinterpret_cast<void*>(static_cast<ret(*) params>(&kavrin::api::name));
        KAVRIN_HOST_FUNCTIONS(KAVRIN_EXPORT_FUNCTION)
#undef KAVRIN_EXPORT_FUNCTION
#define KAVRIN_EXPORT_VARIABLE(type, name) (*t)[#name] = static_cast<void*>(&kavrin::api::name);
        KAVRIN_HOST_VARIABLES(KAVRIN_EXPORT_VARIABLE)
#undef KAVRIN_EXPORT_VARIABLE
        return t;
    }();
    return *table;
}

}  // namespace

#if KAVRIN_TESTING
void hideExport(std::string name) { hidden().insert(std::move(name)); }
void clearHiddenExports() { hidden().clear(); }

// The values stay in the engine's wiring, where llgetallocsize and odtgetallocsize read them on
// every call, until resetReportedAllocSizes restores the kit's own.
void setReportedAllocSizes(int listAllocSize, int objectAllocSize) {
    detail::engine().wiring.listAllocSize = listAllocSize;
    detail::engine().wiring.objectAllocSize = objectAllocSize;
}

void resetReportedAllocSizes() {
    detail::engine().wiring.listAllocSize = kit_version::listAllocSize;
    detail::engine().wiring.objectAllocSize = kit_version::objectAllocSize;
}
#endif

}  // namespace kavrin

namespace kavrin::api {

int llgetallocsize() { return kavrin::detail::engine().wiring.listAllocSize; }
int odtgetallocsize() { return kavrin::detail::engine().wiring.objectAllocSize; }

}  // namespace kavrin::api

// Functions and variables both come back as a plain address, so the caller must know which type to
// cast to. A null or unknown name gives null.
extern "C" KAVRIN_VISIBLE void* getexportedfunction(const char* name) {
    if (!name) return nullptr;
    std::string_view n(name);
#if KAVRIN_TESTING
    // Checked before the table, which hiding leaves untouched, so clearHiddenExports makes the
    // name resolve again.
    if (kavrin::hidden().count(n)) return nullptr;
#endif
    auto it = kavrin::exports().find(n);
    return it == kavrin::exports().end() ? nullptr : it->second;
}
