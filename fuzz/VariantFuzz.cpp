// The host's values: every Variant kind built from the input, converted
// every way, copied, moved and assigned; and Lua values of every shape
// carried into a Variant and back, as commands and trigger code see them.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "host/Variant.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/script/LuaApi.h"
#include "kavrin/script/Script.h"

namespace {

using namespace kavrin::script::detail;

// Sets up the console sink and the script side once per process and makes the nodes that every
// input shares. The nodes are not rebuilt between inputs.
std::vector<TreeNode*>& pool() {
    static std::vector<TreeNode*> nodes = [] {
        kavrin::setConsoleSink([](std::string_view) {});
        kavrin::script::install();
        std::vector<TreeNode*> v{kavrin::api::model(), kavrin::api::library()};
        for (int i = 0; i < 4; ++i) v.push_back(kavrin::createChild(kavrin::api::model(), "n"));
        return v;
    }();
    return nodes;
}

TreeNode* someNode(FuzzInput& in) {
    auto& p = pool();
    // About one draw in five is null. Input that has run out reads as zero and so gives null too.
    return in.below(5) == 0 ? nullptr : p[in.below(static_cast<unsigned>(p.size()))];
}

Variant someVariant(FuzzInput& in) {
    const unsigned n = in.below(6);
    switch (in.below(9)) {
    case 0: return Variant();
    case 1: return Variant(in.someNumber());
    // The number may be any bit pattern, so NaN, infinities and values far outside int reach
    // truncate.
    case 2: return Variant(Variant::truncate(in.number()));
    case 3: return Variant(someNode(in));
    case 4: return Variant(in.text());
    case 5: {
        std::vector<double> a;
        for (unsigned i = 0; i < n; ++i) a.push_back(in.someNumber());
        return Variant(std::move(a));
    }
    case 6: {
        std::vector<int> a;
        // Bytes 0 to 255 become -128 to 127, so negative elements occur as well.
        for (unsigned i = 0; i < n; ++i) a.push_back(static_cast<int>(in.byte()) - 128);
        return Variant(std::move(a));
    }
    case 7: {
        std::vector<TreeNode*> a;
        for (unsigned i = 0; i < n; ++i) a.push_back(someNode(in));
        return Variant(std::move(a));
    }
    default: {
        std::vector<std::string> a;
        for (unsigned i = 0; i < n; ++i) a.push_back(in.text(6));
        return Variant(std::move(a));
    }
    }
}

// Every conversion; a number's conversions agree with each other.
void convertAll(const Variant& v) {
    const double d = v.toNumber();
    const int i = v.toInt();
    // Below 2e9 in size the cast to int is defined, and the int must be the number cut toward
    // zero: -2.7 must give -2. Larger and non-finite numbers are converted but not compared.
    if (v.kind() == Variant::Kind::Number && std::isfinite(d) && std::fabs(d) < 2e9 &&
        i != static_cast<int>(std::trunc(d)))
        std::abort();
    (void)v.toNode();
    (void)v.toText();
    (void)v.isNull();
}

// A Lua value of some shape on top of the stack (depth-limited tables).
void pushLuaValue(lua_State* L, FuzzInput& in, int depth) {
    // Each level reserves its own slots, because the tables and keys of the outer levels stay on
    // the stack while an inner value is built.
    luaL_checkstack(L, 4, "fuzz");
    // From depth 3 on, the draw gives 0 to 6 and cannot reach the table case. Tables thus nest at
    // most three deep and the recursion ends whatever the input says.
    switch (in.below(depth > 2 ? 7 : 8)) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.byte() & 1); break;
    case 2: lua_pushinteger(L, static_cast<lua_Integer>(in.integer())); break;
    case 3: lua_pushnumber(L, in.someNumber()); break;
    case 4: {
        const std::string s = in.text();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 5: pushNode(L, someNode(in)); break;
    case 6: lua_pushcfunction(L, [](lua_State*) { return 0; }); break;
    default: {
        lua_newtable(L);
        const unsigned n = in.below(6);
        for (unsigned k = 0; k < n; ++k) {
            if (in.below(4) == 0) {
                pushLuaValue(L, in, depth + 1);  // key
                // lua_rawset raises an error for a nil or NaN key, so such a key is dropped and
                // its entry skipped before a value is pushed.
                if (lua_isnil(L, -1) || (lua_isnumber(L, -1) && std::isnan(lua_tonumber(L, -1)))) {
                    lua_pop(L, 1);
                    continue;
                }
            } else {
                // Plain entries get the keys 1, 2, 3 and so on. An arbitrary key drawn in between
                // can leave a gap in that sequence or make the table a mixed one.
                lua_pushinteger(L, static_cast<lua_Integer>(k + 1));
            }
            pushLuaValue(L, in, depth + 1);
            // Takes the key and the value off the stack, leaving the table on top for the next
            // entry.
            lua_rawset(L, -3);
        }
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // Called for its setup alone, which must be done before a step reaches the Lua state.
    pool();
    std::vector<Variant> values;
    // Every step reads at least one byte, so the loop ends with the input even when a step adds no
    // value. The cap of 64 bounds the memory and the conversions at the end.
    while (!in.empty() && values.size() < 64) {
        switch (in.below(5)) {
        case 0: values.push_back(someVariant(in)); break;
        case 1:
            // Copies an element of the same vector; push_back allows this even when it has to
            // reallocate.
            if (!values.empty()) values.push_back(values[in.below(static_cast<unsigned>(values.size()))]);
            break;
        case 2:
            if (values.size() >= 2) {
                Variant& a = values[in.below(static_cast<unsigned>(values.size()))];
                a = values[in.below(static_cast<unsigned>(values.size()))];  // self-assignment too
            }
            break;
        case 3:
            if (!values.empty()) {
                // The moved-from element is popped at once, and the value is converted while it
                // lives outside the vector, then moved back in.
                Variant moved = std::move(values.back());
                values.pop_back();
                convertAll(moved);
                values.push_back(std::move(moved));
            }
            break;
        default: {
            lua_State* L = state();
            const int top = lua_gettop(L);
            pushLuaValue(L, in, 0);
            Variant v;
            std::string error;
            // A shape that toVariant refuses is an accepted outcome and adds no value. One that
            // converts is also pushed back to Lua before it is kept.
            if (toVariant(L, -1, v, error)) {
                pushVariant(L, v);
                values.push_back(std::move(v));
            }
            // Drops whatever this step left on the stack, on success and refusal alike, so the
            // shared state does not grow from step to step.
            lua_settop(L, top);
            break;
        }
        }
    }
    // Converts the survivors once more, now that copies, assignments and moves have passed over
    // them.
    for (const Variant& v : values) convertAll(v);
    return 0;
}
