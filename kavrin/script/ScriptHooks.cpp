// The test build's script functions that look inside the host:
// forceuniforms({...}) (the next uniform draws give these values),
// liveobjects() (host allocations not yet freed), failnextallocation(),
// pendingevents(), killself(9) (the process ends by SIGKILL, as one killed
// from outside does; 0 sends nothing), writefile(path, text) (replaces a
// file: a model that changes its inputs at a moment of its own).
#include "kavrin/script/ScriptHooks.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "kavrin/engine/TestHooks.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

int lForceuniforms(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    std::vector<double> values;
    lua_Integer count = luaL_len(L, 1);
    for (lua_Integer k = 1; k <= count; ++k) {
        lua_geti(L, 1, k);
        int isNumber = 0;
        double v = lua_tonumberx(L, -1, &isNumber);
        if (!isNumber) return luaL_error(L, "forceuniforms: entry %d is not a number", static_cast<int>(k));
        values.push_back(v);
        lua_pop(L, 1);
    }
    engineCall(L, "forceuniforms",
               [&] { kavrin::random::forceNextUniforms(values.data(), static_cast<int>(values.size())); });
    return 0;
}

int lLiveobjects(lua_State* L) {
    lua_pushinteger(L,
                    static_cast<lua_Integer>(engineCall(L, "liveobjects", [] { return kavrin::liveObjectCount(); })));
    return 1;
}

int lFailnextallocation(lua_State* L) {
    engineCall(L, "failnextallocation", [] { kavrin::failNextAllocation(); });
    return 0;
}

int lPendingevents(lua_State* L) {
    lua_pushinteger(L,
                    static_cast<lua_Integer>(engineCall(L, "pendingevents", [] { return kavrin::pendingEvents(); })));
    return 1;
}

int lKillself(lua_State* L) {
    const lua_Integer signal = luaL_checkinteger(L, 1);
    if (signal == 0) return 0;  // as kill(2): nothing sent
    if (signal != SIGKILL) return luaL_error(L, "killself: %d is not SIGKILL (9)", static_cast<int>(signal));
    std::raise(SIGKILL);
    return 0;
}

int lWritefile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    std::size_t size = 0;
    const char* text = luaL_checklstring(L, 2, &size);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(text, static_cast<std::streamsize>(size)) || !out.flush())
        return luaL_error(L, "writefile: cannot write %s", path);
    return 0;
}

const luaL_Reg kHooks[] = {
    {"forceuniforms", lForceuniforms},
    {"liveobjects", lLiveobjects},
    {"failnextallocation", lFailnextallocation},
    {"pendingevents", lPendingevents},
    {"killself", lKillself},
    {"writefile", lWritefile},
    {nullptr, nullptr},
};

void openTestHooks(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kHooks, 0);
    lua_pop(L, 1);
    const char* interpreted = std::getenv(kInterpretedTriggersVariable);
    if (interpreted && std::string_view(interpreted) == "1") runTriggersNatively(false);
}

}  // namespace
}  // namespace kavrin::script::detail

namespace kavrin::script {

void enableTestHooks() {
    detail::setStateAddition(detail::openTestHooks);
    if (lua_State* L = detail::state()) detail::openTestHooks(L);
}

}  // namespace kavrin::script
