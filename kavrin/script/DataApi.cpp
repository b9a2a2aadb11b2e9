// The bundles, tables and data groups of the script API.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

int lGetbundlenrentries(lua_State* L) {
    TreeNode* b = checkNode(L, 1);
    pushCount(L, engineCall(L, "getbundlenrentries", [&] { return kavrin::api::getbundlenrentries(b); }));
    return 1;
}

// getbundlevalue(n, entry, field): entry 0-based, field a 0-based number or
// a field name.
int lGetbundlevalue(lua_State* L) {
    TreeNode* b = checkNode(L, 1);
    double entry = luaL_checknumber(L, 2);
    // The type is tested before any conversion, so the string "2" goes through as a field name
    // while the number 2 means the third field. A missing or nil field reaches luaL_checknumber,
    // which stops the script with an argument error.
    Variant field;
    if (lua_type(L, 3) == LUA_TSTRING)
        field = Variant(checkText(L, 3));
    else
        field = Variant(static_cast<double>(luaL_checknumber(L, 3)));
    Variant value = engineCall(L, "getbundlevalue", [&] { return kavrin::api::getbundlevalue(b, entry, field); });
    pushVariant(L, value);
    return 1;
}

int lAddglobaltable(lua_State* L) {
    std::string name = checkName(L, 1, "addglobaltable");
    pushNode(L, engineCall(L, "addglobaltable", [&] { return kavrin::addglobaltable(name); }));
    return 1;
}

// The cell is pushed with lua_pushnumber and so is a Lua float: a cell of 10 prints as "10.0". The
// row and column counts below are pushed as integers and print without the ".0".
int lGettablenum(lua_State* L) {
    std::string name = checkName(L, 1, "gettablenum");
    int row = Variant::truncate(luaL_checknumber(L, 2));
    int col = Variant::truncate(luaL_checknumber(L, 3));
    lua_pushnumber(L, engineCall(L, "gettablenum", [&] { return kavrin::gettablenum(name, row, col); }));
    return 1;
}

int lGettablerows(lua_State* L) {
    std::string name = checkName(L, 1, "gettablerows");
    lua_pushinteger(L, engineCall(L, "gettablerows", [&] { return kavrin::gettablerows(name); }));
    return 1;
}

int lGettablecols(lua_State* L) {
    std::string name = checkName(L, 1, "gettablecols");
    lua_pushinteger(L, engineCall(L, "gettablecols", [&] { return kavrin::gettablecols(name); }));
    return 1;
}

// gettableheader(name, kind, index): kind 1 a row header, 2 a column header.
int lGettableheader(lua_State* L) {
    std::string name = checkName(L, 1, "gettableheader");
    int kind = Variant::truncate(luaL_checknumber(L, 2));
    int index = Variant::truncate(luaL_checknumber(L, 3));
    std::string header = engineCall(L, "gettableheader", [&] { return kavrin::gettableheader(name, kind, index); });
    lua_pushlstring(L, header.data(), header.size());
    return 1;
}

// displaytext(n [, verbose]): verbose a boolean or a number (non-zero).
int lDisplaytext(lua_State* L) {
    TreeNode* n = checkNode(L, 1);
    // A missing or nil second argument means not verbose. A number is compared with 0.0 without
    // being cut to an int first, so 0.5 counts as verbose.
    bool verbose = lua_isnoneornil(L, 2) ? false : checkNumberOrBool(L, 2) != 0.0;
    std::string text = engineCall(L, "displaytext", [&] { return kavrin::displaytext(n, verbose); });
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// luaL_setfuncs reads up to the null pair, so a new entry has to go above it.
const luaL_Reg kData[] = {
    {"getbundlenrentries", lGetbundlenrentries},
    {"getbundlevalue", lGetbundlevalue},
    {"addglobaltable", lAddglobaltable},
    {"gettablenum", lGettablenum},
    {"gettablerows", lGettablerows},
    {"gettablecols", lGettablecols},
    {"gettableheader", lGettableheader},
    {"displaytext", lDisplaytext},
    {nullptr, nullptr},
};

}  // namespace

// Stores the functions in _G itself. The __index lookup of CommandGlobals.cpp runs only for keys
// _G lacks, so these win over registered commands of the same name. The pop leaves the stack as it
// was found.
void openDataApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kData, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
