// The tree group of the script API: finding, naming, reading and writing
// nodes. A missing or deleted node is nil and is accepted everywhere as the
// empty node. Counts and ranks come back as Lua integers, node values
// (get) as Lua floats.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

int lModel(lua_State* L) {
    pushNode(L, engineCall(L, "model", [] { return kavrin::api::model(); }));
    return 1;
}

int lLibrary(lua_State* L) {
    pushNode(L, engineCall(L, "library", [] { return kavrin::api::library(); }));
    return 1;
}

// node(path [, start]): from start, or from the model root without one.
int lNode(lua_State* L) {
    std::string path = checkText(L, 1);
    bool hasStart = !lua_isnoneornil(L, 2);
    TreeNode* start = checkNode(L, 2);
    TreeNode* found = engineCall(L, "node", [&] {
        TreeNode* from = hasStart ? start : kavrin::api::model();
        return kavrin::api::node(path.c_str(), from);
    });
    pushNode(L, found);
    return 1;
}

int lUp(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushNode(L, engineCall(L, "up", [&] { return kavrin::up(n); }));
    return 1;
}

int lFirst(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushNode(L, engineCall(L, "first", [&] { return kavrin::api::first(n); }));
    return 1;
}

int lLast(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushNode(L, engineCall(L, "last", [&] { return kavrin::api::last(n); }));
    return 1;
}

int lRank(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    double r = luaL_checknumber(L, 2);
    pushNode(L, engineCall(L, "rank", [&] { return kavrin::api::rank(n, r); }));
    return 1;
}

int lContent(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushCount(L, engineCall(L, "content", [&] { return kavrin::api::content(n); }));
    return 1;
}

int lGetrank(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushCount(L, engineCall(L, "getrank", [&] { return kavrin::api::getrank(n); }));
    return 1;
}

int lGetname(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    std::string name = engineCall(L, "getname", [&] { return kavrin::getname(n); });
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int lSetname(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    std::string name = checkName(L, 2, "setname");
    engineCall(L, "setname", [&] { kavrin::api::setname(n, name.c_str()); });
    return 0;
}

int lNodeinsertinto(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushNode(L, engineCall(L, "nodeinsertinto", [&] { return kavrin::api::nodeinsertinto(n); }));
    return 1;
}

int lGet(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    lua_pushnumber(L, engineCall(L, "get", [&] { return kavrin::api::get(n); }));
    return 1;
}

// What a node holds that set cannot store a number into, or null.
const char* heldInsteadOfNumber(TreeNode* n) {
    switch (static_cast<int>(kavrin::api::getdatatype(n))) {
    case kavrin::kindNone:
    case kavrin::kindNumber: return nullptr;
    case kavrin::kindText: return kavrin::isCode(n) ? "code" : "a text";
    case kavrin::kindCoupling: return "a link to a node (nodepoint)";
    case kavrin::kindObject: return "an object";
    case kavrin::kindBundle: return "a bundle";
    default: return "data of a module";
    }
}

// set(n, x): x a number, a boolean, or a node (stored as its id, which
// tonode turns back); refused on a node holding anything but a number.
int lSet(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    if (const char* held = n ? heldInsteadOfNumber(n) : nullptr)
        return luaL_error(
            L, "set: %s holds %s, which set does not replace with a number; give the number a node of its own",
            nodeLabel(n).c_str(), held);
    double value = 0.0;
    if (isNode(L, 2)) {
        TreeNode* target = toNode(L, 2);
        value = target ? kavrin::nodeId(target) : 0.0;
    } else {
        value = checkNumberOrBool(L, 2);
    }
    engineCall(L, "set", [&] { kavrin::api::set(n, value); });
    lua_pushnumber(L, value);
    return 1;
}

int lGets(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    std::string text = engineCall(L, "gets", [&] { return kavrin::gets(n); });
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int lSets(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    std::string text = checkText(L, 2);
    engineCall(L, "sets", [&] { kavrin::sets(n, text); });
    return 0;
}

int lSetcode(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    std::string source = checkText(L, 2);
    engineCall(L, "setcode", [&] { kavrin::setcode(n, source); });
    return 0;
}

// tonode(x): a node id (as get gives it) to the node; a node stays itself.
int lTonode(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (isNode(L, 1)) {
        pushNode(L, toNode(L, 1));
        return 1;
    }
    double id = luaL_checknumber(L, 1);
    pushNode(L, engineCall(L, "tonode", [&] { return kavrin::api::tonode(id); }));
    return 1;
}

int lOwnerobject(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushNode(L, engineCall(L, "ownerobject", [&] { return kavrin::api::ownerobject(n); }));
    return 1;
}

// objectexists(n): 1 or 0, as the host gives it (0 is true in Lua: compare
// with 1).
int lObjectexists(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    pushCount(L, engineCall(L, "objectexists", [&] { return kavrin::api::objectexists(n); }));
    return 1;
}

const luaL_Reg kTree[] = {
    {"model", lModel},
    {"library", lLibrary},
    {"node", lNode},
    {"up", lUp},
    {"first", lFirst},
    {"last", lLast},
    {"rank", lRank},
    {"content", lContent},
    {"getrank", lGetrank},
    {"getname", lGetname},
    {"setname", lSetname},
    {"nodeinsertinto", lNodeinsertinto},
    {"get", lGet},
    {"set", lSet},
    {"gets", lGets},
    {"sets", lSets},
    {"setcode", lSetcode},
    {"tonode", lTonode},
    {"ownerobject", lOwnerobject},
    {"objectexists", lObjectexists},
    {nullptr, nullptr},
};

}  // namespace

void openTreeApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kTree, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
