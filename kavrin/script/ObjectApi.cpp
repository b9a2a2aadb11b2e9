// The objects group of the script API: instances of classes and their
// variables. A variable is read and set through its node. What an object's
// class does not have is refused, with the closest name it has: a slip in a
// name would otherwise read 0 or set a variable nothing reads. A model
// gives an object a variable of its own with addvariable; a node that is
// no object takes any name.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"
#include "kavrin/script/VariableLookup.h"

namespace kavrin::script::detail {
namespace {

// Raises the refusal as the Lua error "<what>: <why>".
void refuse(lua_State* L, const char* what, const std::string& why) {
    if (!why.empty()) luaL_error(L, "%s: %s", what, why.c_str());
}

// The variable name of object for reading; refused when missing.
TreeNode* variableForReading(lua_State* L, const char* what, TreeNode* object, const std::string& name) {
    std::string why;
    TreeNode* var = engineCall(L, what, [&] {
        why = readRefusal(object, name);
        return why.empty() ? kavrin::getvarnode(object, name) : nullptr;
    });
    refuse(L, what, why);
    return var;
}

// The variable name of object for writing: created on a node that is no
// object, refused on an object whose class lacks it.
TreeNode* variableForWriting(lua_State* L, const char* what, TreeNode* object, const std::string& name) {
    std::string why;
    TreeNode* var = engineCall(L, what, [&] {
        why = writeRefusal(object, name);
        if (!why.empty()) return static_cast<TreeNode*>(nullptr);
        if (!kavrin::optionalVariablesInUse() && kavrin::isOptionalVariable(object, name))
            kavrin::noteOptionalVariable();
        return kavrin::classVariable(object, name);
    });
    refuse(L, what, why);
    return var;
}

// A number set into a variable that holds code (a trigger) takes the
// code's place: the trigger then gives that number.
void setNumber(TreeNode* var, double value) {
    if (kavrin::isCode(var)) kavrin::api::nodeadddata(var, kavrin::kindNumber);
    kavrin::api::set(var, value);
}

int lCreateinstance(lua_State* L) {
    TreeNode* classNode = checkNode(L, 1);
    TreeNode* container = checkNode(L, 2);
    TreeNode* made =
        engineCall(L, "createinstance", [&] { return kavrin::api::createinstance(classNode, container, 0); });
    pushNode(L, made);
    return 1;
}

int lGetvarnode(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "getvarnode");
    pushNode(L, variableForReading(L, "getvarnode", object, name));
    return 1;
}

int lGetvarnum(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "getvarnum");
    TreeNode* var = variableForReading(L, "getvarnum", object, name);
    std::string code;
    double value = engineCall(L, "getvarnum", [&] {
        if (kavrin::isCode(var)) code = kavrin::gets(var);
        return kavrin::api::get(var);
    });
    // Code that is a bare number stands for that number.
    if (!code.empty() && lua_stringtonumber(L, code.c_str()) == code.size() + 1) {
        value = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    lua_pushnumber(L, value);
    return 1;
}

int lSetvarnum(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "setvarnum");
    double value = checkNumberOrBool(L, 3);
    TreeNode* var = variableForWriting(L, "setvarnum", object, name);
    engineCall(L, "setvarnum", [&] { setNumber(var, value); });
    lua_pushnumber(L, value);
    return 1;
}

int lGetvarstr(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "getvarstr");
    TreeNode* var = variableForReading(L, "getvarstr", object, name);
    std::string text = engineCall(L, "getvarstr", [&] { return kavrin::gets(var); });
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int lSetvarstr(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "setvarstr");
    std::string text = checkText(L, 3);
    TreeNode* var = variableForWriting(L, "setvarstr", object, name);
    engineCall(L, "setvarstr", [&] { kavrin::sets(var, text); });
    return 0;
}

int lSetvarcode(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "setvarcode");
    std::string source = checkText(L, 3);
    TreeNode* var = variableForWriting(L, "setvarcode", object, name);
    engineCall(L, "setvarcode", [&] { kavrin::setcode(var, source); });
    return 0;
}

// addvariable(object, name [, value]): gives the object a variable of the
// model's own (or finds the one it has), with a number or a text when
// given; returns its node.
int lAddvariable(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkName(L, 2, "addvariable");
    const int kind = lua_type(L, 3);
    if (kind != LUA_TNONE && kind != LUA_TNIL && kind != LUA_TNUMBER && kind != LUA_TSTRING && kind != LUA_TBOOLEAN)
        return luaL_error(L, "addvariable: the value of '%s' must be a number or a text, not a %s", name.c_str(),
                          luaL_typename(L, 3));
    const double number = kind == LUA_TNUMBER || kind == LUA_TBOOLEAN ? checkNumberOrBool(L, 3) : 0;
    const std::string text = kind == LUA_TSTRING ? checkText(L, 3) : std::string();
    if (!object)
        return luaL_error(L, "addvariable: no node to add '%s' to (nil: a path that names nothing, or a deleted node)",
                          name.c_str());
    if (name.empty()) return luaL_error(L, "addvariable: a variable needs a name");
    TreeNode* var = engineCall(L, "addvariable", [&] {
        TreeNode* v = kavrin::classVariable(object, name);
        if (kind == LUA_TNUMBER || kind == LUA_TBOOLEAN)
            setNumber(v, number);
        else if (kind == LUA_TSTRING)
            kavrin::sets(v, text);
        return v;
    });
    pushNode(L, var);
    return 1;
}

int lStopobject(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    int state = optTruncated(L, 2, 0);
    lua_pushnumber(L, engineCall(L, "stopobject", [&] { return kavrin::stopobject(object, state); }));
    return 1;
}

int lResumeobject(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    lua_pushnumber(L, engineCall(L, "resumeobject", [&] { return kavrin::resumeobject(object); }));
    return 1;
}

const luaL_Reg kObjects[] = {
    {"createinstance", lCreateinstance},
    {"getvarnode", lGetvarnode},
    {"getvarnum", lGetvarnum},
    {"setvarnum", lSetvarnum},
    {"getvarstr", lGetvarstr},
    {"setvarstr", lSetvarstr},
    {"setvarcode", lSetvarcode},
    {"addvariable", lAddvariable},
    {"stopobject", lStopobject},
    {"resumeobject", lResumeobject},
    {nullptr, nullptr},
};

}  // namespace

void openObjectApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kObjects, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
