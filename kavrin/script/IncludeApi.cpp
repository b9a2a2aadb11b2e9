// include("line.lua"): runs another file of the model's own folder in the
// model's state, sandboxed as the model is, so that models can share one
// definition. Only a plain file name is taken: no folder, no "..", no
// absolute path, no link, no hidden file; a model read from standard input
// has no folder to include from.
#include <sys/stat.h>

#include <cctype>

#include <filesystem>
#include <string>

#include "kavrin/script/LuaApi.h"
#include "kavrin/script/Script.h"

namespace kavrin::script::detail {

namespace {

std::string folder;  // of the model script running, absolute; empty: none
int depth = 0;       // includes running inside each other

constexpr int kMostDepth = 16;

bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return name.size() > 4 && name.ends_with(".lua");
}

int lInclude(lua_State* L) {
    const std::string name = luaL_checkstring(L, 1);
    if (!plainName(name))
        return luaL_error(L,
                          "include: '%s' is no file name of the model's folder (a name such as line.lua: no "
                          "folder, no '..', no absolute path)",
                          kavrin::boundedText(name).c_str());
    if (folder.empty()) return luaL_error(L, "include: a model read from standard input has no folder to include from");
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return luaL_error(L, "include: the model's folder has no file %s", name.c_str());
    if (!S_ISREG(st.st_mode))
        return luaL_error(L, "include: %s is no plain file (a link, a folder or a device)", name.c_str());
    if (depth >= kMostDepth) return luaL_error(L, "include: %s: files include each other %d deep", name.c_str(), depth);
    std::string source;
    try {
        source = readScript(path);
    } catch (const ScriptError& e) {
        return luaL_error(L, "include: %s", e.what());
    }
    if (luaL_loadbufferx(L, source.data(), source.size(), ("@" + name).c_str(), "t") != LUA_OK) return lua_error(L);
    ++depth;
    const int status = lua_pcall(L, 0, 0, 0);
    --depth;
    if (status != LUA_OK) return lua_error(L);
    return 0;
}

}  // namespace

void setModelFolder(const std::string& scriptPath) {
    depth = 0;
    if (scriptPath.empty() || scriptPath == "-") {
        folder.clear();
        return;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(scriptPath, ec);
    folder = ec ? std::string() : absolute.parent_path().lexically_normal().string();
}

void openIncludeApi(lua_State* L) { lua_register(L, "include", lInclude); }

}  // namespace kavrin::script::detail
