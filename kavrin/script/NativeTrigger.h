// Trigger code the host runs without the interpreter: the few forms models
// write most, recognised when the code is compiled.
//
//   return 5                      a number (an optional minus, decimal)
//   return exponential(0, 5, 1)   a random draw with constant arguments
//   stopobject(param(1), 12)      stop or resume the object param(i) names
//   resumeobject(param(1))
//
// and a short sequence of such calls, the last one perhaps returned. A form
// runs only as the interpreter would run it: every global it names must
// still hold the host's own function when the statement runs, and its
// arguments must be ones the function takes without complaint; otherwise
// the interpreter runs the rest of the code. Draws, results and error texts
// are the interpreter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/engine/Engine.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {

// The functions a form may call; each is a global of the script API.
enum class NativeFunction : std::uint8_t {
    Uniform,
    Exponential,
    Normal,
    Triangular,
    Lognormal,
    Weibull,
    Gamma,
    Erlang,
    Duniform,
    Bernoulli,
    Stopobject,
    Resumeobject,
    Param,
    Count,
};

struct NativeStatement {
    enum class Kind : std::uint8_t { Call, ReturnCall, ReturnNumber, ReturnNothing };
    Kind kind = Kind::Call;
    NativeFunction function = NativeFunction::Count;
    double number[3] = {0, 0, 0};  // a draw's parameters; the returned number
    int stream = 0;                // a draw's stream; stopobject's state
    int param = 0;                 // stopobject and resumeobject: param(param)
    // Where the statement starts in the text and on which line, for running
    // the rest in the interpreter.
    std::size_t offset = 0;
    int line = 1;
    // "<chunk>:<line>: ", as the interpreter prefixes a failing call's error.
    std::string where;
};

struct NativeTrigger {
    std::vector<NativeStatement> statements;
    std::size_t count = 0;  // statements.size(), read by every run
    // A statement stops or resumes an object, which may run other code.
    bool runsCode = false;
    std::string source;
    std::string chunkName;  // the name the text was compiled under
    // By statement: the registry reference of the text from there on,
    // compiled when first needed (LUA_NOREF before).
    std::vector<int> restRefs;
};

// The form of source, or null when it is none of them. chunkName is the
// name the text was compiled under ("=..."); the text compiled.
std::unique_ptr<NativeTrigger> recogniseTrigger(std::string_view source, std::string_view chunkName);

// The text from statement `from` on, with the lines before it kept blank so
// that line numbers stay those of the whole text.
std::string triggerRest(const NativeTrigger& trigger, std::size_t from);

// Notes the functions the script API registered under the globals a form
// may name; called once the state holds the whole API, before model code.
void recordHostFunctions(lua_State* L);

// How far a native run went: the index of the statement the interpreter
// must run from (the statement count when all ran), and then the result,
// a number or nothing.
struct NativeResult {
    std::size_t stoppedAt = 0;
    bool isNumber = false;
    double number = 0;
};

// ---- the run, inline for the code runner; its parts out of line in
// NativeTrigger.cpp ----

// By function: whether its global held the host's function when last read,
// and at which g_scriptEpoch. A read stands while the epoch does.
struct GlobalChecks {
    lua_State* state = nullptr;  // the state recordHostFunctions saw
    std::uint64_t checkedAt[static_cast<std::size_t>(NativeFunction::Count)] = {};
    bool holdsHost[static_cast<std::size_t>(NativeFunction::Count)] = {};
};
extern GlobalChecks g_globalChecks;
// Reads the global of function k again.
[[gnu::noinline]] bool checkGlobal(std::size_t k);
// A draw statement's value.
double nativeDraw(const NativeStatement& s);
// Throws the current exception again as the interpreter reports the
// statement's failing call.
[[noreturn, gnu::noinline]] void nativeCallFailed(const NativeStatement& s);

// True when the function's global still holds the host's function.
inline bool holdsHostFunction(NativeFunction f) {
    const auto k = static_cast<std::size_t>(f);
    if (g_globalChecks.checkedAt[k] == g_scriptEpoch) [[likely]]
        return g_globalChecks.holdsHost[k];
    return checkGlobal(k);
}

// The object param(i) hands stopobject: null for nothing; false for a value
// the interpreter would refuse. A node that died is nil to the
// interpreter; to stopobject and resumeobject it is empty, no object, and
// they do nothing with it either.
inline bool paramObject(const kavrin::CodeArgs& args, int i, TreeNode*& object) {
    const Variant* v = args[static_cast<std::size_t>(i - 1)];
    object = nullptr;
    if (!v || v->kind() == Variant::Kind::Null) return true;
    if (v->kind() != Variant::Kind::Node) return false;
    object = v->toNode();
    return true;
}

// Runs the trigger's statements from the first on, as far as each may run
// natively. Failures of the called functions throw std::runtime_error with
// the interpreter's text.
[[gnu::always_inline]] inline NativeResult runNative(lua_State* L, const NativeTrigger& trigger,
                                                     const kavrin::CodeArgs& args) {
    if (L != g_globalChecks.state) [[unlikely]]
        return {};
    const std::size_t count = trigger.count;
    const NativeStatement* const statements = trigger.statements.data();
    for (std::size_t i = 0; i < count; ++i) {
        const NativeStatement& s = statements[i];
        if (s.kind == NativeStatement::Kind::ReturnNothing) return {count, false, 0};
        if (s.kind == NativeStatement::Kind::ReturnNumber) return {count, true, s.number[0]};
        if (!holdsHostFunction(s.function)) return {i, false, 0};
        double value = 0;
        if (s.function == NativeFunction::Stopobject || s.function == NativeFunction::Resumeobject) {
            TreeNode* object = nullptr;
            if (!holdsHostFunction(NativeFunction::Param) || !paramObject(args, s.param, object)) return {i, false, 0};
            try {
                value = s.function == NativeFunction::Stopobject ? kavrin::stopobject(object, s.stream)
                                                                 : kavrin::resumeobject(object);
            } catch (...) {
                nativeCallFailed(s);
            }
        } else {
            try {
                value = nativeDraw(s);
            } catch (...) {
                nativeCallFailed(s);
            }
        }
        if (s.kind == NativeStatement::Kind::ReturnCall) return {count, true, value};
    }
    return {count, false, 0};
}

}  // namespace kavrin::script::detail
