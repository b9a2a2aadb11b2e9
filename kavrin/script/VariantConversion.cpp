// Lua values <-> the host's Variant, for command arguments and results,
// trigger results and bundle values.
//
// Lua to Variant: nil null, number number, boolean 1 or 0, node node,
// string text, a sequence an array of its first element's kind (numbers,
// nodes or strings; the empty table an empty number array). Variant to Lua:
// the reverse, arrays as sequences, a null node as nil.
#include <cmath>
#include <string>
#include <vector>

#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// The elements 1..length of the table at i, each taken by read (which
// returns false for one of another kind) into a Variant of T; every call
// here is one that cannot raise.
template <typename T, typename Read>
bool readSequence(lua_State* L, int i, lua_Unsigned length, const char* kind, Read read, Variant& out,
                  std::string& error) {
    std::vector<T> a;
    a.reserve(length);
    for (lua_Unsigned k = 1; k <= length; ++k) {
        const int type = lua_rawgeti(L, i, static_cast<lua_Integer>(k));
        const bool ok = read(L, type, a);
        lua_pop(L, 1);
        if (!ok) {
            error = std::string("a table of ") + kind + " holds another kind of value";
            return false;
        }
    }
    out = Variant(std::move(a));
    return true;
}

bool readNumber(lua_State* L, int type, std::vector<double>& a) {
    if (type != LUA_TNUMBER) return false;
    a.push_back(lua_tonumber(L, -1));
    return true;
}

bool readString(lua_State* L, int type, std::vector<std::string>& a) {
    if (type != LUA_TSTRING) return false;
    std::size_t size = 0;
    const char* s = lua_tolstring(L, -1, &size);
    a.emplace_back(s, size);
    return true;
}

bool readNode(lua_State* L, int, std::vector<TreeNode*>& a) {
    if (!isNode(L, -1)) return false;
    a.push_back(toNode(L, -1));
    return true;
}

// Reads a sequence of one kind, the kind of its first element.
bool tableToVariant(lua_State* L, int i, Variant& out, std::string& error) {
    lua_Unsigned length = lua_rawlen(L, i);
    if (length == 0) {
        out = Variant(std::vector<double>{});
        return true;
    }
    if (!lua_checkstack(L, 4)) {
        error = "table too deep";
        return false;
    }
    int first = lua_rawgeti(L, i, 1);
    bool firstIsNode = isNode(L, -1);
    lua_pop(L, 1);
    if (first == LUA_TNUMBER) return readSequence<double>(L, i, length, "numbers", readNumber, out, error);
    if (first == LUA_TSTRING) return readSequence<std::string>(L, i, length, "strings", readString, out, error);
    if (firstIsNode) return readSequence<TreeNode*>(L, i, length, "nodes", readNode, out, error);
    error = "a table must be a sequence of numbers, nodes or strings";
    return false;
}

// An array as a sequence, each element pushed by push.
template <typename T, typename Push>
void pushSequence(lua_State* L, const std::vector<T>& a, Push push) {
    lua_createtable(L, static_cast<int>(a.size()), 0);
    for (std::size_t k = 0; k < a.size(); ++k) {
        push(a[k]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
}

// A null node would be a hole; it is left out so the table stays a
// sequence.
void pushNodes(lua_State* L, const std::vector<TreeNode*>& a) {
    lua_createtable(L, static_cast<int>(a.size()), 0);
    lua_Integer slot = 0;
    for (TreeNode* n : a) {
        if (!n) continue;
        pushNode(L, n);
        lua_rawseti(L, -2, ++slot);
    }
}

}  // namespace

// Never raises for an unsupported value: it returns false with the reason in error and leaves out
// untouched, so the caller decides how to report it.
bool toVariant(lua_State* L, int i, Variant& out, std::string& error) {
    // Reading a table pushes its elements, and a relative index such as -1 would then name the
    // element instead of the table.
    i = lua_absindex(L, i);
    switch (lua_type(L, i)) {
    case LUA_TNONE:
    case LUA_TNIL: out = Variant(); return true;
    // Lua integers become doubles here, so those beyond 2^53 may be rounded.
    case LUA_TNUMBER: out = Variant(static_cast<double>(lua_tonumber(L, i))); return true;
    case LUA_TBOOLEAN: out = Variant(lua_toboolean(L, i) ? 1.0 : 0.0); return true;
    case LUA_TSTRING: {
        std::size_t size = 0;
        const char* s = lua_tolstring(L, i, &size);
        out = Variant(std::string(s, size));
        return true;
    }
    case LUA_TTABLE: return tableToVariant(L, i, out, error);
    case LUA_TLIGHTUSERDATA:
        if (isNode(L, i)) {
            out = Variant(toNode(L, i));
            return true;
        }
        break;
    default: break;
    }
    error = std::string("a ") + lua_typename(L, lua_type(L, i)) + " value cannot be passed to the host";
    return false;
}

void pushVariant(lua_State* L, const Variant& v) {
    // A scalar takes one slot, which a C function always has (LUA_MINSTACK).
    switch (v.kind()) {
    case Variant::Kind::Null: lua_pushnil(L); return;
    case Variant::Kind::Number: lua_pushnumber(L, v.toNumber()); return;
    case Variant::Kind::Node: pushNode(L, v.toNode()); return;
    default: break;
    }
    luaL_checkstack(L, 3, "pushing a value");
    switch (v.kind()) {
    case Variant::Kind::Null:
    case Variant::Kind::Number:
    case Variant::Kind::Node: return;  // pushed above
    case Variant::Kind::Text: {
        std::string s = v.toText();
        lua_pushlstring(L, s.data(), s.size());
        return;
    }
    case Variant::Kind::NumberArray: pushSequence(L, *v.numbers(), [L](double x) { lua_pushnumber(L, x); }); return;
    case Variant::Kind::IntArray: pushSequence(L, *v.ints(), [L](auto x) { lua_pushinteger(L, x); }); return;
    case Variant::Kind::NodeArray: pushNodes(L, *v.nodes()); return;
    case Variant::Kind::TextArray:
        pushSequence(L, *v.texts(), [L](const std::string& x) { lua_pushlstring(L, x.data(), x.size()); });
        return;
    }
    lua_pushnil(L);
}

// A number is accepted as well and gives its text form; anything else but a string raises an
// argument error.
std::string checkText(lua_State* L, int i) {
    std::size_t size = 0;
    const char* s = luaL_checklstring(L, i, &size);
    return std::string(s, size);
}

std::string checkName(lua_State* L, int i, const char* command) {
    std::string name = checkText(L, i);
    if (name.find('\0') != std::string::npos)
        luaL_error(L, "%s: the name holds a NUL byte (\\0), which no name may hold", command);
    return name;
}

// Booleans are tested first because luaL_checknumber would refuse them. Numeric strings pass, so
// "2.5" gives 2.5.
double checkNumberOrBool(lua_State* L, int i) {
    if (lua_isboolean(L, i)) return lua_toboolean(L, i) ? 1.0 : 0.0;
    return luaL_checknumber(L, i);
}

// A whole value such as 3.0 is pushed as the integer 3, while 2.5, infinity and NaN stay floats.
// The 9.0e15 bound lies just under 2^53, below which a double holds every whole number exactly,
// and keeps the cast well within lua_Integer's range.
void pushCount(lua_State* L, double count) {
    if (std::isfinite(count) && std::trunc(count) == count && std::fabs(count) < 9.0e15)
        lua_pushinteger(L, static_cast<lua_Integer>(count));
    else
        lua_pushnumber(L, count);
}

}  // namespace kavrin::script::detail
