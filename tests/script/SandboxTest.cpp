// What model code can and cannot reach.
#include "ScriptFixture.h"

namespace {

using ScriptSandbox = ScriptTest;

TEST_F(ScriptSandbox, OutsideAccessIsAbsent) {
    // Each entry is pasted in as a Lua expression. ('').dump looks the function up through the
    // metatable of strings, a second way to what string.dump names.
    const char* absent[] = {"io",     "os",       "package",     "debug",    "require",
                            "dofile", "loadfile", "string.dump", "('').dump"};
    // The long brackets keep the message valid Lua for the entry that has quotes of its own.
    for (const char* name : absent) run(std::string("assert(") + name + " == nil, [[" + name + " is reachable]])");
}

TEST_F(ScriptSandbox, OrdinaryLibrariesArePresent) {
    const char* present[] = {"print",        "pairs",         "pcall",         "load",         "collectgarbage",
                             "setmetatable", "string.format", "table.insert",  "table.concat", "math.floor",
                             "math.huge",    "utf8.char",     "coroutine.wrap"};
    for (const char* name : present) run(std::string("assert(") + name + " ~= nil, '" + name + " missing')");
}

TEST_F(ScriptSandbox, LoadTakesTextChunksOnly) {
    // Whatever mode the caller asks for, a binary chunk is refused.
    const char* modes[] = {"nil", "'b'", "'bt'"};
    for (const char* mode : modes) {
        // Precompiled chunks begin with the escape character and Lua, which marks this text as
        // binary. load reports a refusal by returning nil and a message, so the chunk checks both
        // and needs no pcall.
        run(std::string("local f, err = load('\\27Lua\\84\\0', 'bin', ") + mode +
            ")\n"
            "assert(f == nil, 'binary chunk loaded')\n"
            "assert(err:find('binary'), err)");
    }
    // Even mode 'b' must accept text here. The last case feeds load by pieces: the function
    // returns 'return ', then '1', then nil from parts[3], which ends the text, so the chunk is
    // return 1.
    run("local f = load('return 6 * 7', 'text', 'b')\n"
        "assert(f() == 42)\n"
        "local env = {x = 5}\n"
        "assert(load('return x', 'env', 't', env)() == 5)\n"
        "local parts, i = {'return ', '1'}, 0\n"
        "assert(load(function() i = i + 1 return parts[i] end)() == 1)");
}

TEST_F(ScriptSandbox, GlobalsOfOneScriptStayForTheNext) {
    // Each run is a chunk of its own, so a local would end with it; the global must still be there
    // for the second.
    run("shared = 41");
    run("assert(shared + 1 == 42)");
}

}  // namespace
