// The sandbox: the libraries a model script gets.
//
// Only base, string, table, math, utf8 and coroutine are opened. Removed
// from them: dofile and loadfile (files), string.dump (binary chunks), and
// load is narrowed to text chunks, whatever mode the caller asks for;
// coroutine.resume and coroutine.wrap note the coroutine they run, for the
// stop signal (RunningCoroutines.cpp). No io, os, package (so no require)
// or debug. Model code reaches the outside only through the host's API.
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// load(chunk [, chunkname [, mode [, env]]]) with the mode forced to "t".
// The original load is upvalue 1.
int textOnlyLoad(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 3) {
        lua_settop(L, 3);
        n = 3;
    }
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

void open(lua_State* L, const char* name, lua_CFunction opener) {
    luaL_requiref(L, name, opener, 1);
    lua_pop(L, 1);
}

}  // namespace

void openSandbox(lua_State* L) {
    open(L, LUA_GNAME, luaopen_base);
    open(L, LUA_STRLIBNAME, luaopen_string);
    open(L, LUA_TABLIBNAME, luaopen_table);
    open(L, LUA_MATHLIBNAME, luaopen_math);
    open(L, LUA_UTF8LIBNAME, luaopen_utf8);
    open(L, LUA_COLIBNAME, luaopen_coroutine);
    noteRunningCoroutines(L);

    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");

    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    lua_getglobal(L, "load");
    lua_pushcclosure(L, textOnlyLoad, 1);
    lua_setglobal(L, "load");
}

}  // namespace kavrin::script::detail
