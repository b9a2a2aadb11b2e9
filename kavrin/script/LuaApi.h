// Internals of the script layer shared by its files: the state, the node
// values Lua sees, Variant conversions, and the guard every engine call
// from a Lua-callable function goes through.
//
// Rule for every lua_CFunction here: read and check the Lua arguments
// first, then call the engine inside engineCall (no Lua API call inside it),
// then push the results. A Lua error (a C++ exception of Lua's own type in
// this build) is thereby never caught by our handlers, and no C++ exception
// ever crosses a Lua frame. engineCall also tells the native trigger forms
// that Lua code ran (g_scriptEpoch): a Lua-callable function that reaches
// trigger code some other way must call scriptMayHaveRun() first.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "host/TreeNode.h"
#include "host/Variant.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::script::detail {

// The one state; null before install() and after shutdown().
extern lua_State* g_state;
inline lua_State* state() { return g_state; }

// The message handler of every protected run of model code: the error
// object as text (a string as it is, a number, boolean or nil through
// tostring, else its __tostring, else "(error object is a <type> value)").
int errorMessageHandler(lua_State* L);

// Set by runmodel.
void noteRunmodelCalled();

// Moves whenever Lua code may have run: at every call from Lua into the
// host (engineCall, a command), after every load and protected call the
// host makes, and at every allocation of the state (the collection step it
// may bring runs finalizers). What the host read of the globals holds while
// it stands still.
extern std::uint64_t g_scriptEpoch;
inline void scriptMayHaveRun() { ++g_scriptEpoch; }
// Moves the epoch on leaving the scope, whichever way: for host code whose
// calls of the Lua API may run Lua code.
struct LuaMayRun {
    LuaMayRun() = default;
    ~LuaMayRun() { scriptMayHaveRun(); }
    LuaMayRun(const LuaMayRun&) = delete;
    LuaMayRun& operator=(const LuaMayRun&) = delete;
};

// Runs f, an engine call; a failure that leaves it becomes the Lua error
// "<what> failed: <description>".
template <class F>
auto engineCall(lua_State* L, const char* what, F&& f) -> decltype(f()) {
    using Result = decltype(f());
    scriptMayHaveRun();
    std::string failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            f();
            return;
        } else {
            return f();
        }
    } catch (...) {
        failure = kavrin::describeCurrentException();
    }
    luaL_error(L, "%s failed: %s", what, failure.c_str());
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// ---- nodes: light userdata holding the node id, resolved on every use ----
void openNodeType(lua_State* L);
void pushNode(lua_State* L, TreeNode* n);  // nil for null
// The node at index i: nil or none give null, a dead node gives null;
// anything else is an argument error.
TreeNode* checkNode(lua_State* L, int i);
bool isNode(lua_State* L, int i);
// "MODEL:/a/b" for a model node (the form node() reads back), the engine's
// path ("LIBRARY:/a/b") otherwise. Nodes print so.
std::string nodeLabel(TreeNode* n);
TreeNode* toNode(lua_State* L, int i);  // null for a non-node; never raises

// ---- Variant conversions ----
// Never raises; false with a reason when the value has no Variant form.
bool toVariant(lua_State* L, int i, Variant& out, std::string& error);
void pushVariant(lua_State* L, const Variant& v);

// A string argument (a number is taken as its text, as Lua does).
std::string checkText(lua_State* L, int i);
// checkText for a name: one holding a NUL byte is refused, since the tree
// keeps names as C texts and would cut it (or find another by its head).
std::string checkName(lua_State* L, int i, const char* command);
// The number argument at index i, as luaL_checknumber gives it, in one
// call of the API where the argument is a number.
inline double checkNumber(lua_State* L, int i) {
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, i, &isNumber);
    if (isNumber) [[likely]]
        return n;
    return luaL_checknumber(L, i);  // raises the argument error
}
// A Lua integer held to the range of int, as Variant::truncate holds a
// number.
inline int clampedInt(lua_Integer n) {
    return n >= 2147483647 ? 2147483647 : n <= -2147483647 - 1 ? -2147483647 - 1 : static_cast<int>(n);
}
// The number argument at index i truncated toward zero (Variant::truncate);
// quick for the integers scripts mostly pass.
inline int checkTruncated(lua_State* L, int i) {
    int isInteger = 0;
    const lua_Integer n = lua_tointegerx(L, i, &isInteger);
    if (isInteger) [[likely]]
        return clampedInt(n);
    return Variant::truncate(luaL_checknumber(L, i));  // raises the argument error for a non-number
}
// As checkTruncated, with fallback for none or nil. An integer, the common
// case, is read without asking for the argument's type first.
inline int optTruncated(lua_State* L, int i, int fallback) {
    int isInteger = 0;
    const lua_Integer n = lua_tointegerx(L, i, &isInteger);
    if (isInteger) [[likely]]
        return clampedInt(n);
    if (lua_isnoneornil(L, i)) return fallback;
    return Variant::truncate(luaL_checknumber(L, i));
}
// The stream argument at index i (default 0), truncated toward zero.
inline int optStream(lua_State* L, int i) { return optTruncated(L, i, 0); }
// A numeric argument given as a number or as a boolean (1 or 0).
double checkNumberOrBool(lua_State* L, int i);
// A count the host gives as a double, pushed as a Lua integer.
void pushCount(lua_State* L, double count);

// ---- the groups of the script API ----
void openSandbox(lua_State* L);
// Makes coroutine.resume and coroutine.wrap note the coroutine they run;
// hookRunningCoroutines sets the hook on every one running now (a signal
// handler may call it, as it may lua_sethook).
void noteRunningCoroutines(lua_State* L);
void hookRunningCoroutines(lua_Hook hook, int count) noexcept;
void openTreeApi(lua_State* L);
void openObjectApi(lua_State* L);
void openDataApi(lua_State* L);  // bundles, global tables, displaytext
void openRunApi(lua_State* L);
void openTimeUnitApi(lua_State* L);
void openRandomApi(lua_State* L);
void openConsoleApi(lua_State* L);
void openCommandGlobals(lua_State* L);
void openCodeApi(lua_State* L);          // param(i)
void openExperimenterApi(lua_State* L);  // setwarmuptime, addmeasure, addscenario, scenariovalue
void openIncludeApi(lua_State* L);       // include(name)
// The folder include() reads from: that of the script at this path ("-":
// none).
void setModelFolder(const std::string& scriptPath);
// What the test build adds to every state made from now on (its hooks,
// TestHooks.h), after the host's own groups and before the commands; the
// program that ships adds nothing.
using StateAddition = void (*)(lua_State* L);
void setStateAddition(StateAddition add);

// ---- trigger code ----
// The engine's code runner for this state; reset when the state closes.
kavrin::CodeRunner& codeRunner();
void forgetCompiledCode();
// Whether the forms of NativeTrigger.h run natively (on unless a test asks
// for the interpreter alone).
void runTriggersNatively(bool on);

}  // namespace kavrin::script::detail
