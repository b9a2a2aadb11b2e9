// The coroutines running now, so that a stop signal reaches the innermost.
//
// Lua's hooks belong to a thread: a coroutine takes its creator's hook when
// it is made and keeps it, so the interrupt set on the main thread misses a
// coroutine made before it, and a loop there would hold the program. The
// sandbox's coroutine.resume and coroutine.wrap note the coroutine they
// run, for the interrupt to hook as well, and hook it at once when the stop
// came before the resume.
#include <csignal>

#include "kavrin/script/LuaApi.h"
#include "kavrin/script/Script.h"

namespace kavrin::script::detail {
namespace {

// Lua's own limit on nested C calls bounds how deep resumes nest; one
// deeper than the room is simply not noted (its creator's hook still
// applies to it).
constexpr int kRoom = 256;
lua_State* volatile g_running[kRoom];
volatile std::sig_atomic_t g_depth = 0;

class Running {
public:
    explicit Running(lua_State* co) : noted_(co != nullptr && g_depth < kRoom) {
        if (!noted_) return;
        g_running[g_depth] = co;
        g_depth = g_depth + 1;  // after the slot: the handler reads slots below the depth
        if (kavrin::stopFlagged()) interruptScripts();
    }
    ~Running() {
        if (noted_) g_depth = g_depth - 1;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool noted_;
};

// coroutine.resume(co, ...): the library's resume is upvalue 1. It has no
// upvalues of its own and works on the caller's stack, so it runs in this
// frame.
int noteResume(lua_State* L) {
    const lua_CFunction resume = lua_tocfunction(L, lua_upvalueindex(1));
    Running running(lua_tothread(L, 1));
    return resume(L);
}

// The function coroutine.wrap made: the library's wrapper is upvalue 1, its
// coroutine upvalue 2.
int noteWrapped(lua_State* L) {
    Running running(lua_tothread(L, lua_upvalueindex(2)));
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// coroutine.wrap(f): the library's wrap is upvalue 1.
int noteWrap(lua_State* L) {
    const lua_CFunction wrap = lua_tocfunction(L, lua_upvalueindex(1));
    if (wrap(L) != 1 || lua_getupvalue(L, -1, 1) == nullptr) return luaL_error(L, "coroutine.wrap failed");
    lua_pushcclosure(L, noteWrapped, 2);
    return 1;
}

void replace(lua_State* L, const char* name, lua_CFunction with) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, with, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

void noteRunningCoroutines(lua_State* L) {
    lua_getglobal(L, "coroutine");
    replace(L, "resume", noteResume);
    replace(L, "wrap", noteWrap);
    lua_pop(L, 1);
}

void hookRunningCoroutines(lua_Hook hook, int count) noexcept {
    const int depth = g_depth;
    for (int i = 0; i < depth && i < kRoom; ++i)
        if (lua_State* co = g_running[i]) lua_sethook(co, hook, LUA_MASKCOUNT, count);
}

}  // namespace kavrin::script::detail
