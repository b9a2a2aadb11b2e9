// The random group of the script API: the host's random streams. The last
// argument is the stream (default 0, truncated toward zero).
#include "kavrin/engine/Random.h"
#include "kavrin/script/LuaApi.h"

namespace kavrin::script::detail {
namespace {

using TwoParameter = double (*)(double, double, int);
using ThreeParameter = double (*)(double, double, double, int);

template <TwoParameter draw>
int twoParameter(lua_State* L) {
    double a = checkNumber(L, 1);
    double b = checkNumber(L, 2);
    int stream = optStream(L, 3);
    lua_pushnumber(L, engineCall(L, "random draw", [&] { return draw(a, b, stream); }));
    return 1;
}

template <ThreeParameter draw>
int threeParameter(lua_State* L) {
    double a = checkNumber(L, 1);
    double b = checkNumber(L, 2);
    double c = checkNumber(L, 3);
    int stream = optStream(L, 4);
    lua_pushnumber(L, engineCall(L, "random draw", [&] { return draw(a, b, c, stream); }));
    return 1;
}

// duniform(a, b, stream): an integer, so it comes back as a Lua integer.
int lDuniform(lua_State* L) {
    double a = checkNumber(L, 1);
    double b = checkNumber(L, 2);
    int stream = optStream(L, 3);
    pushCount(L, engineCall(L, "duniform", [&] { return kavrin::random::duniform(a, b, stream); }));
    return 1;
}

// bernoulli(p, a, b, stream): a with probability p, else b; the chosen
// argument comes back as it was given (an integer stays an integer).
int lBernoulli(lua_State* L) {
    double p = checkNumber(L, 1);
    checkNumber(L, 2);
    checkNumber(L, 3);
    int stream = optStream(L, 4);
    // Distinct stand-ins for a and b tell which one was drawn even when the
    // two values are equal.
    double pick = engineCall(L, "bernoulli", [&] { return kavrin::random::bernoulli(p, 1.0, 2.0, stream); });
    lua_pushvalue(L, pick == 1.0 ? 2 : 3);
    return 1;
}

const luaL_Reg kRandom[] = {
    {"uniform", twoParameter<kavrin::random::uniform>},
    {"exponential", twoParameter<kavrin::random::exponential>},
    {"normal", twoParameter<kavrin::random::normal>},
    {"triangular", threeParameter<kavrin::random::triangular>},
    {"lognormal", threeParameter<kavrin::random::lognormal>},
    {"weibull", threeParameter<kavrin::random::weibull>},
    {"gamma", threeParameter<kavrin::random::gamma>},
    {"erlang", threeParameter<kavrin::random::erlang>},
    {"duniform", lDuniform},
    {"bernoulli", lBernoulli},
    {nullptr, nullptr},
};

}  // namespace

void openRandomApi(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kRandom, 0);
    lua_pop(L, 1);
}

}  // namespace kavrin::script::detail
