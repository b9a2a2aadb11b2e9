// Trigger code: the engine's CodeRunner for the Lua state.
//
// Each code node's text is compiled once, as a text chunk, and the
// function kept in the registry under the node's id; it is compiled again
// when the node's text differs from the text it was compiled from. A run
// pushes the call's ten values on a stack that param(i) reads from the top,
// so trigger code that calls something running other trigger code gets its
// own values back afterwards. The chunk's first result is the result; no
// result is null. A Lua error becomes a std::runtime_error carrying Lua's
// message, for the engine to report.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

struct Compiled {
    std::string source;
    int ref = LUA_NOREF;
};

class LuaCodeRunner final : public kavrin::CodeRunner {
public:
    Variant run(TreeNode* code, const std::string& source, const kavrin::CodeArgs& args) override;

    void forget() {
        compiled_.clear();
        pruneAt_ = kFirstPrune;
    }

    const kavrin::CodeArgs* currentArgs() const { return argStack_.empty() ? nullptr : argStack_.back(); }

private:
    static constexpr std::size_t kFirstPrune = 256;

    int functionFor(lua_State* L, TreeNode* code, const std::string& source);
    void pruneDeadNodes(lua_State* L);

    // By node id: an integer key hashes without hashing bytes.
    std::unordered_map<std::uint64_t, Compiled> compiled_;
    std::size_t pruneAt_ = kFirstPrune;
    std::vector<const kavrin::CodeArgs*> argStack_;

    friend class ArgsScope;
};

LuaCodeRunner& runner() {
    static LuaCodeRunner r;
    return r;
}

// Keeps the call's values current for param(i) while its code runs.
class ArgsScope {
public:
    ArgsScope(LuaCodeRunner& r, const kavrin::CodeArgs& args) : r_(r) { r_.argStack_.push_back(&args); }
    ~ArgsScope() { r_.argStack_.pop_back(); }
    ArgsScope(const ArgsScope&) = delete;
    ArgsScope& operator=(const ArgsScope&) = delete;

private:
    LuaCodeRunner& r_;
};

std::string chunkName(TreeNode* code) { return "=" + nodeLabel(code); }

// The registry reference of the node's compiled chunk; throws when the text
// does not compile.
int LuaCodeRunner::functionFor(lua_State* L, TreeNode* code, const std::string& source) {
    const auto id = static_cast<std::uint64_t>(kavrin::nodeId(code));
    auto it = compiled_.find(id);
    if (it != compiled_.end() && it->second.source == source) return it->second.ref;

    std::string name = chunkName(code);
    if (luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "code does not compile";
        lua_pop(L, 1);
        throw std::runtime_error(message);
    }
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (it != compiled_.end()) {
        luaL_unref(L, LUA_REGISTRYINDEX, it->second.ref);
        it->second = Compiled{source, ref};
    } else {
        compiled_.emplace(id, Compiled{source, ref});
        if (compiled_.size() >= pruneAt_) pruneDeadNodes(L);
    }
    return ref;
}

// Drops the chunks of deleted nodes; runs when the cache has doubled.
void LuaCodeRunner::pruneDeadNodes(lua_State* L) {
    for (auto it = compiled_.begin(); it != compiled_.end();) {
        if (!kavrin::isAlive(static_cast<double>(it->first))) {
            luaL_unref(L, LUA_REGISTRYINDEX, it->second.ref);
            it = compiled_.erase(it);
        } else {
            ++it;
        }
    }
    pruneAt_ = std::max(kFirstPrune, compiled_.size() * 2);
}

Variant LuaCodeRunner::run(TreeNode* code, const std::string& source, const kavrin::CodeArgs& args) {
    lua_State* L = state();
    if (!L) throw std::runtime_error("no script state");
    if (!lua_checkstack(L, 5)) throw std::runtime_error("script stack overflow");
    int base = lua_gettop(L);

    int ref = functionFor(L, code, source);
    ArgsScope scope(*this, args);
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
    int isNumber = 0;
    const lua_Number x = lua_tonumberx(L, 1, &isNumber);
    if (!isNumber) luaL_checknumber(L, 1);  // raises the argument error
    const lua_Integer i = Variant::truncate(x);
    const kavrin::CodeArgs* args = runner().currentArgs();
    if (!args || i < 1 || i > static_cast<lua_Integer>(args->size())) {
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

void forgetCompiledCode() { runner().forget(); }

void openCodeApi(lua_State* L) {
    lua_pushcfunction(L, lParam);
    lua_setglobal(L, "param");
}

}  // namespace kavrin::script::detail
