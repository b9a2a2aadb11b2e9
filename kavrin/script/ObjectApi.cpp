// The objects group of the script API: instances of classes and their
// variables. Variables are read through their nodes; the setters create a
// missing variable, so a script can give an object a value its class lacks.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

// The named variable of an object, created when missing (null object:
// null).
TreeNode* variableForWriting(TreeNode* object, const std::string& name) {
    if (!object) return nullptr;
    TreeNode* var = kavrin::getvarnode(object, name);
    return var ? var : kavrin::classVariable(object, name);
}

int lCreateinstance(lua_State* L) {
    TreeNode* classNode = checkNode(L, 1);
    TreeNode* container = checkNode(L, 2);
    TreeNode* made = engineCall(L, "createinstance",
                                [&] { return kavrin::api::createinstance(classNode, container, 0); });
    pushNode(L, made);
    return 1;
}

int lGetvarnode(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    pushNode(L, engineCall(L, "getvarnode", [&] { return kavrin::getvarnode(object, name); }));
    return 1;
}

int lGetvarnum(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    std::string code;
    double value = engineCall(L, "getvarnum", [&] {
        TreeNode* var = kavrin::getvarnode(object, name);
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

// A number set into a variable that holds code (a trigger) takes the
// code's place: the trigger then gives that number.
void setNumber(TreeNode* var, double value) {
    if (kavrin::isCode(var)) kavrin::api::nodeadddata(var, kavrin::kindNumber);
    kavrin::api::set(var, value);
}

int lSetvarnum(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    double value = checkNumberOrBool(L, 3);
    engineCall(L, "setvarnum", [&] { setNumber(variableForWriting(object, name), value); });
    lua_pushnumber(L, value);
    return 1;
}

int lGetvarstr(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    std::string text = engineCall(L, "getvarstr", [&] { return kavrin::gets(kavrin::getvarnode(object, name)); });
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int lSetvarstr(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    std::string text = checkText(L, 3);
    engineCall(L, "setvarstr", [&] { kavrin::sets(variableForWriting(object, name), text); });
    return 0;
}

int lSetvarcode(lua_State* L) {
    TreeNode* object = checkNode(L, 1);
    std::string name = checkText(L, 2);
    std::string source = checkText(L, 3);
    engineCall(L, "setvarcode", [&] { kavrin::setcode(variableForWriting(object, name), source); });
    return 0;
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
