// The experimenter group of the script API:
//   setwarmuptime(w)                       the warm-up cut off every replication
//   addmeasure(name, luasource[, unit])    a measure, its code run at the end of each replication
//   addscenario(name, {setting = value})   a scenario: named numbers or texts
//   scenariovalue(setting, default)        the current scenario's setting, else default
#include <algorithm>
#include <string>
#include <vector>

#include "kavrin/script/Experimenter.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

namespace ex = kavrin::experiment;

// Runs a declaration; a refusal becomes a Lua error naming the function.
template <class F>
void declare(lua_State* L, const char* what, F&& f) {
    std::string failure;
    try {
        f();
        return;
    } catch (const ex::DeclarationError& e) {
        failure = e.what();
    } catch (...) {
        failure = "failed: " + kavrin::describeCurrentException();
    }
    luaL_error(L, "%s: %s", what, failure.c_str());
}

int lSetwarmuptime(lua_State* L) {
    const double w = luaL_checknumber(L, 1);
    declare(L, "setwarmuptime", [&] { ex::setWarmup(w); });
    return 0;
}

int lAddmeasure(lua_State* L) {
    const std::string name = checkText(L, 1);
    const std::string source = checkText(L, 2);
    const std::string unit = lua_isnoneornil(L, 3) ? std::string() : checkText(L, 3);
    declare(L, "addmeasure", [&] { ex::addMeasure(name, source, unit); });
    return 0;
}

int lAddscenario(lua_State* L) {
    const std::string name = checkText(L, 1);
    std::vector<ex::Setting> settings;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            if (lua_type(L, -2) != LUA_TSTRING)
                return luaL_error(L, "addscenario: scenario '%s' has a setting whose name is no text", name.c_str());
            std::string key = lua_tostring(L, -2);
            if (lua_type(L, -1) == LUA_TNUMBER) {
                settings.push_back({key, lua_tonumber(L, -1)});
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                settings.push_back({key, std::string(lua_tostring(L, -1))});
            } else {
                return luaL_error(L, "addscenario: setting '%s' of scenario '%s' must be a number or a text, not a %s",
                                  key.c_str(), name.c_str(), luaL_typename(L, -1));
            }
            lua_pop(L, 1);
        }
    }
    // A table has no order of its own: settings are kept by name.
    std::sort(settings.begin(), settings.end(),
              [](const ex::Setting& a, const ex::Setting& b) { return a.name < b.name; });
    declare(L, "addscenario", [&] { ex::addScenario(name, settings); });
    return 0;
}

int lScenariovalue(lua_State* L) {
    const std::string setting = checkText(L, 1);
    std::optional<ex::SettingValue> value;
    declare(L, "scenariovalue", [&] { value = ex::scenarioValue(setting); });
    if (!value) {
        lua_settop(L, 2);
        return 1;  // the default (nil when none is given)
    }
    if (const double* number = std::get_if<double>(&*value))
        lua_pushnumber(L, *number);
    else
        lua_pushstring(L, std::get<std::string>(*value).c_str());
    return 1;
}

const luaL_Reg kExperimenter[] = {
    {"setwarmuptime", lSetwarmuptime}, {"addmeasure", lAddmeasure}, {"addscenario", lAddscenario},
    {"scenariovalue", lScenariovalue}, {nullptr, nullptr},
};

}  // namespace

void openExperimenterApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kExperimenter, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
