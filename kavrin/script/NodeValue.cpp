// Nodes as Lua values.
//
// A node is a light userdata holding its node id (slot and generation),
// never the node's address: a script may keep a node after the model
// deleted it, and the id then resolves to null, which every engine function
// takes as the empty node. Light values cost nothing to make (trigger code
// receives a node on every call), compare equal exactly when they name the
// same node and work as table keys. Scripts cannot make light userdata, and
// the host makes none but nodes, so every light userdata is a node; they
// share one metatable, which gives them their name and text.
#include <cstdint>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

static_assert(sizeof(void*) >= sizeof(std::uint64_t), "a light userdata holds a whole node id");

// The node id of the value at i, 0 when it is not a node.
double idAt(lua_State* L, int i) {
    if (!lua_islightuserdata(L, i)) return 0.0;
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, i)));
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
    lua_pushlightuserdata(L, nullptr);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, nodeToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushliteral(L, "node");
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "__metatable");  // scripts cannot change or read it
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void pushNode(lua_State* L, TreeNode* n) {
    // A node that died while code was in use is still readable but no node.
    const double id = kavrin::liveNodeId(n);
    if (id == 0.0) {
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
}

bool isNode(lua_State* L, int i) { return idAt(L, i) != 0.0; }

TreeNode* toNode(lua_State* L, int i) {
    double id = idAt(L, i);
    return id == 0.0 ? nullptr : kavrin::api::tonode(id);
}

TreeNode* checkNode(lua_State* L, int i) {
    const double id = idAt(L, i);
    if (id != 0.0) return kavrin::api::tonode(id);
    if (!lua_isnoneornil(L, i)) luaL_typeerror(L, i, "node");
    return nullptr;
}

}  // namespace kavrin::script::detail
