// The run group of the script API: reset, run, clock and seed. A script
// that calls runmodel is in charge of its runs (runmodelCalled()).
#include <cmath>
#include <cstdint>
#include <string>

#include "kavrin/engine/Random.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// A reset or a run is refused from the code the model's own reset or run
// calls (trigger code, planning code, a finalizer that runs meanwhile).
void refuseWhileBusy(lua_State* L, const char* name) {
    std::string message;
    bool busy = engineCall(L, name, [&] {
        if (!kavrin::modelBusy()) return false;
        message = kavrin::busyMessage();
        return true;
    });
    if (busy) luaL_error(L, "%s: %s", name, message.c_str());
}

// A failed reset or run is a Lua error carrying the engine's one message,
// so a script can catch it with pcall; the next resetmodel starts clean.
template <class F>
void modelCall(lua_State* L, const char* what, F&& f) {
    std::string failure;
    try {
        f();
        return;
    } catch (const kavrin::RunError& e) {
        failure = e.what();
    } catch (...) {
        failure = std::string(what) + " failed: " + kavrin::describeCurrentException();
    }
    luaL_error(L, "%s", failure.c_str());
}

int lResetmodel(lua_State* L) {
    refuseWhileBusy(L, "resetmodel");
    modelCall(L, "resetmodel", [] { kavrin::resetmodel(); });
    return 0;
}

int lRunmodel(lua_State* L) {
    double stopTime = luaL_checknumber(L, 1);
    refuseWhileBusy(L, "runmodel");
    noteRunmodelCalled();
    modelCall(L, "runmodel", [&] { kavrin::runmodel(stopTime); });
    return 0;
}

int lTime(lua_State* L) {
    lua_pushnumber(L, engineCall(L, "time", [] { return kavrin::time(); }));
    return 1;
}

// eventsexecuted(): events run since the last reset.
int lEventsexecuted(lua_State* L) {
    lua_pushnumber(L, engineCall(L, "eventsexecuted", [] { return static_cast<double>(kavrin::eventsExecuted()); }));
    return 1;
}

// setseed(n): n an integer (a float is truncated toward zero); negative
// seeds wrap to 64 bits, so every integer names its own seed.
int lSetseed(lua_State* L) {
    std::uint64_t seed = 0;
    if (lua_isinteger(L, 1)) {
        seed = static_cast<std::uint64_t>(lua_tointeger(L, 1));
    } else {
        double n = luaL_checknumber(L, 1);
        if (!std::isfinite(n) || std::fabs(n) >= 9.2e18) return luaL_argerror(L, 1, "seed out of range");
        seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
    }
    engineCall(L, "setseed", [&] { kavrin::random::setseed(seed); });
    return 0;
}

const luaL_Reg kRun[] = {
    {"resetmodel", lResetmodel},         {"runmodel", lRunmodel}, {"time", lTime},
    {"eventsexecuted", lEventsexecuted}, {"setseed", lSetseed},   {nullptr, nullptr},
};

}  // namespace

void openRunApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kRun, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
