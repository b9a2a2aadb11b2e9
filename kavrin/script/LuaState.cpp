// The one Lua state of the process: making it, running model scripts in it,
// closing it.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "kavrin/script/LuaApi.h"
#include "kavrin/script/NativeTrigger.h"
#include "kavrin/script/Script.h"

namespace kavrin::script {
namespace {

// The state as the stop signal's handler may reach it: null before the
// state closes.
lua_State* volatile hookTarget = nullptr;
volatile std::sig_atomic_t closing = 0;  // while lua_close runs the finalizers
detail::StateAddition addition = nullptr;
bool runmodelSeen = false;

// An error outside every protected call: nothing sensible is left to do.
int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::string text = std::string("kavrin: unprotected script error: ") + (message ? message : "(no message)");
    try {
        kavrin::consoleWrite(text);
        kavrin::consoleEndLine();
    } catch (...) {}
    return 0;  // Lua aborts
}

// Lua's allocator, held to the engine's memory budget: measured once Lua
// has grown by a step, and while it is past the budget at every growth, so
// that the collection Lua makes on a refusal can bring it back under.
constexpr std::size_t kLuaMeasureStep = 1 << 20;
std::size_t luaGrowth = 0;
bool luaRefusing = false;

void* budgetedAlloc(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    detail::scriptMayHaveRun();
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    if (!block) oldSize = 0;  // then oldSize tells the kind of object
    if (newSize > oldSize) {
        luaGrowth += newSize - oldSize;
        if (luaRefusing || luaGrowth >= kLuaMeasureStep) {
            luaGrowth = 0;
            luaRefusing = kavrin::memoryWouldPassBudget(newSize - oldSize);
            if (luaRefusing) return nullptr;
        }
    }
    return std::realloc(block, newSize);
}

lua_State* ensureState() {
    if (detail::g_state) return detail::g_state;
    lua_State* L = lua_newstate(budgetedAlloc, nullptr);
    if (!L) throw ScriptError("cannot create the script state (out of memory)");
    lua_atpanic(L, panic);
    detail::openSandbox(L);
    detail::openNodeType(L);
    detail::openTreeApi(L);
    detail::openObjectApi(L);
    detail::openDataApi(L);
    detail::openRunApi(L);
    detail::openTimeUnitApi(L);
    detail::openRandomApi(L);
    detail::openConsoleApi(L);
    detail::runTriggersNatively(true);
    if (addition) addition(L);
    detail::openCodeApi(L);
    detail::openExperimenterApi(L);
    detail::openIncludeApi(L);
    detail::openCommandGlobals(L);
    detail::recordHostFunctions(L);
    detail::g_state = L;
    hookTarget = L;
    if (kavrin::stopFlagged()) interruptScripts();
    runmodelSeen = false;
    return L;
}

// Loads a text chunk and runs it; throws ScriptError with Lua's message.
void runChunk(const std::string& source, const std::string& chunkName) {
    if (!detail::g_state) install();
    lua_State* L = ensureState();
    detail::LuaMayRun loading;
    int base = lua_gettop(L);
    lua_pushcfunction(L, detail::errorMessageHandler);
    if (luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "script does not compile";
        lua_settop(L, base);
        throw ScriptError(message);
    }
    if (const int status = lua_pcall(L, 0, 0, base + 1); status != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "script failed";
        if (status == LUA_ERRMEM && kavrin::memoryBudgetPassed())
            message = chunkName.substr(chunkName[0] == '@' || chunkName[0] == '=' ? 1 : 0) + ": " +
                      kavrin::MemoryBudgetError().what();
        lua_settop(L, base);
        // Room for the file, the line and a trigger's own bounded message.
        throw ScriptError(kavrin::boundedText(message, 4 * kavrin::kMessageTextLimit));
    }
    lua_settop(L, base);
}

}  // namespace

namespace detail {

lua_State* g_state = nullptr;

int errorMessageHandler(lua_State* L) {
    switch (lua_type(L, 1)) {
    case LUA_TSTRING: return 1;
    case LUA_TNUMBER:
    case LUA_TBOOLEAN:
    case LUA_TNIL: luaL_tolstring(L, 1, nullptr); return 1;
    default: break;
    }
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    return 1;
}

void noteRunmodelCalled() { runmodelSeen = true; }

void setStateAddition(StateAddition add) { addition = add; }

}  // namespace detail

namespace {
void stopHook(lua_State* L, lua_Debug*) { luaL_error(L, "interrupted"); }
}  // namespace

void interruptScripts() noexcept {
    // Finalizers run by lua_close take no hooks: a stop then ends the
    // program at once, as a second stop would (everything else is done).
    if (closing) {
        constexpr char line[] = "kavrin: interrupted while the script's finalizers (__gc) ran: stopped at once\n";
        ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
        (void)ignored;
        ::_exit(128 + kavrin::stopFlagValue());
    }
    // Lua allows lua_sethook from a signal handler.
    if (lua_State* L = hookTarget) {
        lua_sethook(L, stopHook, LUA_MASKCOUNT, 1000);
        detail::hookRunningCoroutines(stopHook, 1000);
    }
}

void install() {
    ensureState();
    kavrin::setCodeRunner(&detail::codeRunner());
}

std::string readScript(const std::string& path) {
    const bool standardInput = path == "-";
    std::ifstream file;
    if (!standardInput) file.open(path, std::ios::binary);
    std::istream& in = standardInput ? std::cin : static_cast<std::istream&>(file);
    if (!in) throw ScriptError("cannot open " + path);
    std::string source;
    char block[1 << 16];
    while (source.size() <= kMaxScriptBytes && in.read(block, sizeof block).gcount() > 0)
        source.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw ScriptError("cannot read " + path);
    if (source.size() > kMaxScriptBytes)
        throw ScriptError(path + " is larger than a model script may be (" + kavrin::formatBytes(kMaxScriptBytes) +
                          ")");
    return source;
}

void runScript(std::string source, const std::string& path) {
    // A byte-order mark, as some editors save UTF-8, is no Lua.
    if (source.rfind("\xEF\xBB\xBF", 0) == 0) source.erase(0, 3);
    // A first line starting with '#' (#!/usr/bin/env kavrin) is skipped; its
    // line end stays so line numbers hold.
    if (!source.empty() && source[0] == '#')
        source.erase(0, source.find('\n') == std::string::npos ? source.size() : source.find('\n'));
    detail::setModelFolder(path);
    runChunk(source, path == "-" ? "=stdin" : "@" + path);
}

void runFile(const std::string& path) { runScript(readScript(path), path); }

void runString(const std::string& source, const std::string& chunkName) { runChunk(source, chunkName); }

bool runmodelCalled() { return runmodelSeen; }

void shutdown() {
    kavrin::setCodeRunner(nullptr);
    if (detail::g_state) {
        hookTarget = nullptr;
        closing = 1;
        lua_close(detail::g_state);
        closing = 0;
        detail::g_state = nullptr;
    }
    detail::forgetCompiledCode();
    runmodelSeen = false;
}

}  // namespace kavrin::script
