/*
 * One table of units serves the list of names, the conversion and the check in setunit, so a unit
 * added to it is known to all three. setunit refuses an unknown name before it touches the tree,
 * then stores the text that modelTimeUnit reads back.
 */
#include "kavrin/script/TimeUnit.h"

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script {
namespace {

struct Unit {
    const char* name;
    double perHour;
};
// A rate per unit times perHour is a rate per hour: 2 per minute gives 2 * 60 = 120.
constexpr Unit kUnits[] = {{"second", 3600}, {"minute", 60}, {"hour", 1}, {"day", 1.0 / 24}};

}  // namespace

std::string timeUnitNames() {
    std::string out;
    for (const Unit& u : kUnits) out += (out.empty() ? "" : ", ") + std::string(u.name);
    return out;
}

std::optional<double> unitsPerHour(std::string_view unit) {
    // The match is exact, case included: "Minute" gives no value, so setunit refuses it.
    for (const Unit& u : kUnits)
        if (unit == u.name) return u.perHour;
    return std::nullopt;
}

std::string modelTimeUnit() {
    TreeNode* n = api::node("/Tools/TimeUnit", api::model());
    return n ? gets(n) : std::string();
}

namespace detail {
namespace {

// setunit(name): the model's time unit, one of timeUnitNames().
int lSetunit(lua_State* L) {
    const std::string unit = luaL_checkstring(L, 1);
    if (!unitsPerHour(unit))
        return luaL_error(L, "setunit: '%s' is no time unit; give one of %s", boundedText(unit).c_str(),
                          timeUnitNames().c_str());
    engineCall(L, "setunit", [&] {
        // Whichever of the two nodes is absent is created, so a repeated call overwrites the same
        // text.
        TreeNode* tools = api::node("/Tools", api::model());
        if (!tools) tools = createChild(api::model(), "Tools");
        TreeNode* n = childNamed(tools, "TimeUnit");
        if (!n) n = createChild(tools, "TimeUnit");
        sets(n, unit);
    });
    return 0;
}

}  // namespace

void openTimeUnitApi(lua_State* L) { lua_register(L, "setunit", lSetunit); }

}  // namespace detail
}  // namespace kavrin::script
