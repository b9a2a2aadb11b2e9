// print(...): the host's output console, in order with the modules' _mpt
// and _mpr. Arguments are turned to text by Lua 5.4's own tostring rules
// (so 10 prints "10" and 10.0 prints "10.0"; a node prints its path),
// separated by tabs, and the line is ended.
#include <string>

#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

int lPrint(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; ++i) {
        std::size_t size = 0;
        const char* s = luaL_tolstring(L, i, &size);
        if (i > 1) line += '\t';
        line.append(s, size);
        lua_pop(L, 1);
    }
    engineCall(L, "print", [&] {
        kavrin::consoleWrite(line);
        kavrin::consoleEndLine();
    });
    return 0;
}

}  // namespace

void openConsoleApi(lua_State* L) {
    lua_pushcfunction(L, lPrint);
    lua_setglobal(L, "print");
}

}  // namespace kavrin::script::detail
