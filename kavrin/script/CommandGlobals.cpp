// Module commands as Lua globals.
//
// _G gets an __index metamethod that looks a missing global up among the
// registered commands (kavrin::commands()) and, when one is found, stores
// a caller for it in _G. So a module loaded after the state was made is
// reachable all the same, and a script's own global of the same name
// wins.
//
// A call builds the CallPoint from the Lua arguments (LuaApi.h's
// conversions), runs the command, and hands its Variant back. A failure
// is reported on the console by the host's rule and stops the script with
// a Lua error: "<command>: <reason>" with the module's own reason when it
// wrote one on the console ("Error: <command> <reason>"), else "<command>
// failed: <description>" (the memory budget, when it refused the command
// an allocation).
#include <stdexcept>
#include <string>

#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// "addBreakMember: parameter 2 is not a node" from the module's line
// "Error: addBreakMember parameter 2 is not a node".
std::string moduleReason(const std::string& command, std::string line) {
    if (line.rfind("Error: ", 0) == 0) line.erase(0, 7);
    if (line.size() > command.size() + 1 && line.compare(0, command.size(), command) == 0 &&
        line[command.size()] == ' ')
        line.erase(0, command.size() + 1);
    constexpr std::size_t kMaxReason = 400;
    if (line.size() > kMaxReason) line = line.substr(0, kMaxReason) + "...";
    return command + ": " + line;
}

// Upvalue 1: the command's name. The command is looked up on every call,
// so a command registered again replaces the old one at once.
int callCommand(lua_State* L) {
    scriptMayHaveRun();
    std::size_t nameSize = 0;
    const char* nameText = lua_tolstring(L, lua_upvalueindex(1), &nameSize);
    std::string name(nameText, nameSize);

    // Until the result is pushed: a node it names and the command deleted
    // stays readable, and is pushed as nil.
    kavrin::CallInProgress inUse;
    CallPoint call;
    int n = lua_gettop(L);
    call.args.resize(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        std::string error;
        if (!toVariant(L, i, call.args[static_cast<std::size_t>(i - 1)], error))
            return luaL_error(L, "%s: argument %d: %s", name.c_str(), i, error.c_str());
    }

    Variant result;
    std::string failure;
    bool failed = false;
    const std::uint64_t linesBefore = kavrin::moduleLinesWritten();
    const bool budgetPassedBefore = kavrin::memoryBudgetPassed();
    try {
        const auto& all = kavrin::commands();
        auto it = all.find(name);
        if (it == all.end() || !it->second) throw std::runtime_error("no such command");
        result = it->second(call);
    } catch (...) {
        failed = true;
        failure = kavrin::describeCurrentException();
        try {
            kavrin::reportCallFailure(name, failure);
        } catch (...) {}
    }
    if (failed) {
        // An allocation of the command's that the budget refused.
        if (failure.rfind("integer failure", 0) == 0 && !budgetPassedBefore && kavrin::memoryBudgetPassed())
            return luaL_error(L, "%s failed: %s", name.c_str(), kavrin::MemoryBudgetError().what());
        if (failure.rfind("integer failure", 0) == 0 && kavrin::moduleLinesWritten() != linesBefore &&
            !kavrin::lastModuleLine().empty()) {
            const std::string reason = moduleReason(name, kavrin::lastModuleLine());
            return luaL_error(L, "%s", reason.c_str());
        }
        return luaL_error(L, "%s failed: %s", name.c_str(), failure.c_str());
    }
    pushVariant(L, result);
    return 1;
}

// __index(_G, key): a caller for the command of that name, or nil.
int globalIndex(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    std::size_t size = 0;
    const char* key = lua_tolstring(L, 2, &size);
    bool known = false;
    try {
        const auto& all = kavrin::commands();
        known = all.find(std::string(key, size)) != all.end();
    } catch (...) {
        known = false;
    }
    if (!known) return 0;
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, callCommand, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

}  // namespace

void openCommandGlobals(lua_State* L) {
    lua_pushglobaltable(L);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, globalIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
