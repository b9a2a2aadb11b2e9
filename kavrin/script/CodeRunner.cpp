// Trigger code: the engine's CodeRunner for the Lua state.
//
// Each code node's text is compiled once, as a text chunk, and the
// function kept in the registry under the node's id; it is compiled again
// when the node's text differs from the text it was compiled from. A run
// makes the call's ten values the ones param(i) reads and gives the
// interrupted call's values back afterwards, so trigger code that calls
// something running other trigger code gets its own values back. The
// chunk's first result is the result; no result is null. A Lua error
// becomes a std::runtime_error carrying Lua's message, for the engine to
// report. Text of a form the host knows (NativeTrigger.h) runs without the
// interpreter while its globals are the host's.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavrin/script/LuaApi.h"
#include "kavrin/script/NativeTrigger.h"

namespace kavrin::script::detail {
namespace {

struct Compiled {
    std::string source;
    int ref = LUA_NOREF;
    std::unique_ptr<NativeTrigger> native;
};

void releaseNative(lua_State* L, const NativeTrigger& t) {
    for (int r : t.restRefs) luaL_unref(L, LUA_REGISTRYINDEX, r);
}

class LuaCodeRunner final : public kavrin::CodeRunner {
public:
    Variant run(TreeNode* code, std::uint64_t id, const std::string& source, std::uint64_t version,
                const kavrin::CodeArgs& args) override;

    void forget() {
        forgetRecent();
        compiled_.clear();
        retired_.clear();
        pruneAt_ = kFirstPrune;
    }

    void runNatively(bool on) { native_ = on; }

private:
    static constexpr std::size_t kFirstPrune = 256;

    Compiled& compiledFor(lua_State* L, TreeNode* code, std::uint64_t id, const std::string& source,
                          std::uint64_t version);
    [[gnu::noinline]] Compiled& lookUp(lua_State* L, TreeNode* code, std::uint64_t id, const std::string& source,
                                       std::uint64_t version);
    int restFor(lua_State* L, NativeTrigger& t, std::size_t from);
    Variant runFunction(lua_State* L, int ref);
    void release(lua_State* L, Compiled& c);
    Variant runNativeFirst(lua_State* L, Compiled& c, const kavrin::CodeArgs& args);
    Variant runRest(lua_State* L, Compiled& c, std::size_t from, const kavrin::CodeArgs& args);
    void pruneDeadNodes(lua_State* L);
    void forgetRecent() { recent_ = {}; }

    // By node id: an integer key hashes without hashing bytes.
    std::unordered_map<std::uint64_t, Compiled> compiled_;
    std::size_t pruneAt_ = kFirstPrune;
    bool native_ = true;
    // Native runs under way, one inside the other (stopobject running other
    // trigger code), and the forms of texts replaced or dropped meanwhile:
    // a run still reads its own until the last run ends. Past the depth
    // limit the interpreter runs, and its own limit on nested calls ends a
    // recursion as it always did.
    static constexpr int kMaxNativeRuns = 32;
    int nativeRuns_ = 0;
    std::vector<std::unique_ptr<NativeTrigger>> retired_;
    // The chunks run last, by node address, in front of the map: a walk runs
    // the same few triggers over and over. An entry holds the node's id too,
    // as a dead node's address goes to the next new node, and the version of
    // the text it was compiled from, which names that text alone.
    struct Recent {
        const TreeNode* code = nullptr;
        std::uint64_t id = 0;
        std::uint64_t version = 0;
        Compiled* compiled = nullptr;
    };
    static constexpr std::size_t kRecent = 8;
    std::array<Recent, kRecent> recent_{};
};

LuaCodeRunner& runner() {
    static LuaCodeRunner r;
    return r;
}

// The values of the call whose code runs now, for param(i); null outside
// trigger code.
const kavrin::CodeArgs* g_currentArgs = nullptr;

// Keeps the call's values current while its code runs; the values of the
// call it interrupted come back afterwards, so trigger code that calls
// something running other trigger code reads its own values again.
class ArgsScope {
public:
    explicit ArgsScope(const kavrin::CodeArgs& args) : previous_(g_currentArgs) { g_currentArgs = &args; }
    ~ArgsScope() { g_currentArgs = previous_; }
    ArgsScope(const ArgsScope&) = delete;
    ArgsScope& operator=(const ArgsScope&) = delete;

private:
    const kavrin::CodeArgs* previous_;
};

std::string chunkName(TreeNode* code) { return "=" + nodeLabel(code); }

// Replaces the compiled chunk on top of the stack by the same text compiled
// as the body of a function of no parameters. A chunk takes any number of
// arguments, and every call of it first moves its frame past them; a
// trigger passes none, and the plain function is the cheaper call. The text
// stands on the chunk's own lines, so names, line numbers and messages stay
// the chunk's. It compiled alone, so it cannot close the body early; a text
// that reads "..." compiles only as a chunk and stays one. Needs two free
// stack slots.
void keepPlainFunction(lua_State* L, const std::string& source, const std::string& name) {
    const std::string wrapped = "return function() " + source + "\nend";
    if (luaL_loadbufferx(L, wrapped.data(), wrapped.size(), name.c_str(), "t") != LUA_OK) {
        lua_pop(L, 1);
        return;
    }
    if (lua_pcall(L, 0, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_replace(L, -2);
}

// The node's compiled chunk; throws when the text does not compile.
inline Compiled& LuaCodeRunner::compiledFor(lua_State* L, TreeNode* code, std::uint64_t id, const std::string& source,
                                            std::uint64_t version) {
    const Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(code) >> 6) % kRecent];
    if (recent.code == code && recent.id == id && recent.version == version) [[likely]]
        return *recent.compiled;
    return lookUp(L, code, id, source, version);
}

Compiled& LuaCodeRunner::lookUp(lua_State* L, TreeNode* code, std::uint64_t id, const std::string& source,
                                std::uint64_t version) {
    Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(code) >> 6) % kRecent];
    auto it = compiled_.find(id);
    if (it != compiled_.end() && it->second.source == source) {
        recent = Recent{code, id, version, &it->second};
        return it->second;
    }
    // The map changes below.
    forgetRecent();
    LuaMayRun compiling;
    if (!lua_checkstack(L, 5)) throw std::runtime_error("script stack overflow");

    std::string name = chunkName(code);
    if (luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "code does not compile";
        lua_pop(L, 1);
        // A bare number ("9", " 0.25 ") stands for itself.
        if (lua_stringtonumber(L, source.c_str()) != source.size() + 1) throw std::runtime_error(message);
        lua_pop(L, 1);
        const std::string number = "return " + source;
        if (luaL_loadbufferx(L, number.data(), number.size(), name.c_str(), "t") != LUA_OK) {
            lua_pop(L, 1);
            throw std::runtime_error(message);
        }
    }
    keepPlainFunction(L, source, name);
    Compiled made{source, luaL_ref(L, LUA_REGISTRYINDEX), recogniseTrigger(source, name)};
    if (it != compiled_.end()) {
        release(L, it->second);
        it->second = std::move(made);
        return it->second;
    }
    Compiled& kept = compiled_.emplace(id, std::move(made)).first->second;
    if (compiled_.size() >= pruneAt_) pruneDeadNodes(L);
    return kept;
}

void LuaCodeRunner::release(lua_State* L, Compiled& c) {
    luaL_unref(L, LUA_REGISTRYINDEX, c.ref);
    if (!c.native) return;
    if (nativeRuns_ > 0) {
        retired_.push_back(std::move(c.native));
    } else {
        releaseNative(L, *c.native);
        c.native.reset();
    }
}

// The registry reference of the code's text from statement `from` on.
int LuaCodeRunner::restFor(lua_State* L, NativeTrigger& t, std::size_t from) {
    int& ref = t.restRefs.at(from);
    if (ref != LUA_NOREF) return ref;
    LuaMayRun compiling;
    const std::string rest = triggerRest(t, from);
    // Under the name the whole text has in messages, given when it compiled.
    if (luaL_loadbufferx(L, rest.data(), rest.size(), t.chunkName.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "code does not compile";
        lua_pop(L, 1);
        throw std::runtime_error(message);
    }
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return ref;
}

// Drops the chunks of deleted nodes; runs when the cache has doubled.
void LuaCodeRunner::pruneDeadNodes(lua_State* L) {
    forgetRecent();
    for (auto it = compiled_.begin(); it != compiled_.end();) {
        if (!kavrin::isAlive(static_cast<double>(it->first))) {
            release(L, it->second);
            it = compiled_.erase(it);
        } else {
            ++it;
        }
    }
    pruneAt_ = std::max(kFirstPrune, compiled_.size() * 2);
}

Variant LuaCodeRunner::run(TreeNode* code, std::uint64_t id, const std::string& source, std::uint64_t version,
                           const kavrin::CodeArgs& args) {
    lua_State* L = state();
    if (!L) throw std::runtime_error("no script state");

    Compiled& compiled = compiledFor(L, code, id, source, version);
    if (const NativeTrigger* form = compiled.native.get(); form && native_ && nativeRuns_ < kMaxNativeRuns) [[likely]] {
        if (form->runsCode) return runNativeFirst(L, compiled, args);
        // Numbers and draws: no code runs until the interpreter does.
        const NativeResult done = runNative(L, *form, args);
        if (done.stoppedAt == form->count) [[likely]]
            return done.isNumber ? Variant(done.number) : Variant();
        return runRest(L, compiled, done.stoppedAt, args);
    }
    ArgsScope scope(args);
    return runFunction(L, compiled.ref);
}

// The text from statement `from` on, in the interpreter.
Variant LuaCodeRunner::runRest(lua_State* L, Compiled& c, std::size_t from, const kavrin::CodeArgs& args) {
    ArgsScope scope(args);
    if (from == 0) return runFunction(L, c.ref);
    return runFunction(L, restFor(L, *c.native, from));
}

// Runs the native form as far as it goes, then the rest of its text in the
// interpreter. The calls it makes may run other code, which may replace or
// drop this node's form (and entry): the form is held until the run ends.
Variant LuaCodeRunner::runNativeFirst(lua_State* L, Compiled& c, const kavrin::CodeArgs& args) {
    NativeTrigger& form = *c.native;
    const int ref = c.ref;
    ArgsScope scope(args);
    struct Running {
        LuaCodeRunner& r;
        lua_State* L;
        Running(LuaCodeRunner& owner, lua_State* s) : r(owner), L(s) { ++r.nativeRuns_; }
        ~Running() {
            if (--r.nativeRuns_ > 0 || r.retired_.empty()) return;
            for (auto& t : r.retired_) releaseNative(L, *t);
            r.retired_.clear();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this, L);
    const NativeResult done = runNative(L, form, args);
    if (done.stoppedAt == form.count) return done.isNumber ? Variant(done.number) : Variant();
    if (done.stoppedAt == 0) return runFunction(L, ref);
    return runFunction(L, restFor(L, form, done.stoppedAt));
}

// Calls the registered function as the trigger's chunk.
Variant LuaCodeRunner::runFunction(lua_State* L, int ref) {
    LuaMayRun running;
    if (!lua_checkstack(L, 5)) throw std::runtime_error("script stack overflow");
    const int base = lua_gettop(L);
    lua_pushcfunction(L, errorMessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (const int status = lua_pcall(L, 0, 1, base + 1); status != LUA_OK) {
        if (status == LUA_ERRMEM && kavrin::memoryBudgetPassed()) {
            lua_settop(L, base);
            throw kavrin::MemoryBudgetError();
        }
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error in trigger code";
        lua_settop(L, base);
        throw std::runtime_error(message);
    }
    // Most trigger code gives nothing or a number back.
    switch (lua_type(L, -1)) {
    case LUA_TNIL: lua_settop(L, base); return Variant();
    case LUA_TNUMBER: {
        const Variant result(static_cast<double>(lua_tonumber(L, -1)));
        lua_settop(L, base);
        return result;
    }
    default: break;
    }
    Variant result;
    std::string error;
    bool ok = toVariant(L, -1, result, error);
    lua_settop(L, base);
    if (!ok) throw std::runtime_error("trigger code result: " + error);
    return result;
}

// param(i): the i-th (1-based, truncated toward zero) of the current call's
// ten values; nil outside trigger code and out of range.
int lParam(lua_State* L) {
    const int i = checkTruncated(L, 1);
    const kavrin::CodeArgs* args = g_currentArgs;
    if (!args || i < 1 || i > static_cast<int>(args->size())) {
        lua_pushnil(L);
        return 1;
    }
    const Variant* v = (*args)[static_cast<std::size_t>(i - 1)];
    if (v)
        pushVariant(L, *v);
    else
        lua_pushnil(L);
    return 1;
}

}  // namespace

kavrin::CodeRunner& codeRunner() { return runner(); }

void runTriggersNatively(bool on) { runner().runNatively(on); }

void forgetCompiledCode() { runner().forget(); }

void openCodeApi(lua_State* L) {
    lua_pushcfunction(L, lParam);
    lua_setglobal(L, "param");
}

}  // namespace kavrin::script::detail
