// The one Lua state of the process: making it, running model scripts in it,
// closing it.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "kavrin/script/LuaApi.h"
#include "kavrin/script/Script.h"

namespace kavrin::script {
namespace {

lua_State* theState = nullptr;
bool runmodelSeen = false;

// An error outside every protected call: nothing sensible is left to do.
int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::string text = std::string("kavrin: unprotected script error: ") + (message ? message : "(no message)");
    try {
        kavrin::consoleWrite(text);
        kavrin::consoleEndLine();
    } catch (...) {
    }
    return 0;  // Lua aborts
}

// The error message of a failed script, with the position Lua gave it.
int messageHandler(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) return 1;
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    return 1;
}

lua_State* ensureState() {
    if (theState) return theState;
    lua_State* L = luaL_newstate();
    if (!L) throw ScriptError("cannot create the script state (out of memory)");
    lua_atpanic(L, panic);
    detail::openSandbox(L);
    detail::openNodeType(L);
    detail::openTreeApi(L);
    detail::openObjectApi(L);
    detail::openDataApi(L);
    detail::openRunApi(L);
    detail::openRandomApi(L);
    detail::openConsoleApi(L);
    detail::openTestHooks(L);
    detail::openCodeApi(L);
    detail::openExperimenterApi(L);
    detail::openCommandGlobals(L);
    theState = L;
    runmodelSeen = false;
    return L;
}

// Loads a text chunk and runs it; throws ScriptError with Lua's message.
void runChunk(const std::string& source, const std::string& chunkName) {
    if (!theState) install();
    lua_State* L = ensureState();
    int base = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    if (luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "script does not compile";
        lua_settop(L, base);
        throw ScriptError(message);
    }
    if (lua_pcall(L, 0, 0, base + 1) != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "script failed";
        lua_settop(L, base);
        throw ScriptError(message);
    }
    lua_settop(L, base);
}

}  // namespace

namespace detail {

lua_State* state() { return theState; }

void noteRunmodelCalled() { runmodelSeen = true; }

}  // namespace detail

void install() {
    ensureState();
    kavrin::setCodeRunner(&detail::codeRunner());
}

void runFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError("cannot open " + path);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ScriptError("cannot read " + path);
    // A first line starting with '#' (#!/usr/bin/env kavrin) is skipped; its
    // line end stays so line numbers hold.
    if (!source.empty() && source[0] == '#') source.erase(0, source.find('\n') == std::string::npos ? source.size() : source.find('\n'));
    runChunk(source, "@" + path);
}

void runString(const std::string& source, const std::string& chunkName) { runChunk(source, chunkName); }

bool runmodelCalled() { return runmodelSeen; }

void shutdown() {
    kavrin::setCodeRunner(nullptr);
    if (theState) {
        lua_close(theState);
        theState = nullptr;
    }
    detail::forgetCompiledCode();
    runmodelSeen = false;
}

}  // namespace kavrin::script
