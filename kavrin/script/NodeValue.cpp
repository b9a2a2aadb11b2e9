// Nodes as Lua values.
//
// A node is a full userdata holding its node id, never the node's address:
// a script may keep a node after the model deleted it, and the id then
// resolves to null, which every engine function takes as the empty node.
// One userdata per id is kept in a weak table, so the same node is the same
// Lua value and works as a table key.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// Registry keys (addresses, which are cheaper to look up than names): the
// node metatable and the weak id -> userdata table.
char kNodeType;
char kNodeCache;

// The node id of the value at i, 0 when it is not a node.
double idAt(lua_State* L, int i) {
    void* p = lua_touserdata(L, i);
    if (!p || lua_islightuserdata(L, i) || !lua_getmetatable(L, i)) return 0.0;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNodeType);
    bool node = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return node ? *static_cast<double*>(p) : 0.0;
}

int nodeEq(lua_State* L) {
    lua_pushboolean(L, idAt(L, 1) == idAt(L, 2) && idAt(L, 1) != 0.0);
    return 1;
}

int nodeToString(lua_State* L) {
    double id = idAt(L, 1);
    std::string text;
    try {
        TreeNode* n = kavrin::api::tonode(id);
        text = n ? nodeLabel(n) : "(deleted node)";
    } catch (...) {
        text = "(node)";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

std::string nodeLabel(TreeNode* n) {
    if (!n) return "(null node)";
    TreeNode* root = n;
    while (TreeNode* up = kavrin::up(root)) root = up;
    std::string path = kavrin::nodePath(n);
    if (root == kavrin::api::model()) return "MODEL:" + path;
    return path;
}

void openNodeType(lua_State* L) {
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, nodeEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, nodeToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushliteral(L, "node");
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "__metatable");  // scripts cannot change or read it
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kNodeType);

    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kNodeCache);
}

void pushNode(lua_State* L, TreeNode* n) {
    double id = n ? kavrin::nodeId(n) : 0.0;
    if (id == 0.0) {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 4, "pushing a node");
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNodeCache);
    lua_pushnumber(L, id);
    if (lua_rawget(L, -2) == LUA_TUSERDATA) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* slot = static_cast<double*>(lua_newuserdatauv(L, sizeof(double), 0));
    *slot = id;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNodeType);
    lua_setmetatable(L, -2);
    lua_pushnumber(L, id);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

bool isNode(lua_State* L, int i) { return idAt(L, i) != 0.0; }

TreeNode* toNode(lua_State* L, int i) {
    double id = idAt(L, i);
    return id == 0.0 ? nullptr : kavrin::api::tonode(id);
}

TreeNode* checkNode(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (!isNode(L, i)) luaL_typeerror(L, i, "node");
    return toNode(L, i);
}

}  // namespace kavrin::script::detail
