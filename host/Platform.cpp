#include "host/Platform.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace platform {

void* engineModule() {
    // The host has the engine loaded already; this only finds it. The
    // lookup's extra reference is given back at once: the host's own keeps
    // the library, and with it the handle, alive.
    void* handle = dlopen("libkavrin.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle;
}

void* findSymbol(void* module, const char* name) {
    if (!module || !name) return nullptr;
    void* symbol = dlsym(module, name);
    if (!symbol) return nullptr;

    // dlsym also searches the library's dependencies; a library lookup
    // answers only for names the library itself defines.
    link_map* library = nullptr;
    Dl_info where{};
    if (dlinfo(module, RTLD_DI_LINKMAP, &library) != 0 || !library) return nullptr;
    if (dladdr(symbol, &where) == 0 || !where.dli_fname) return nullptr;
    return std::strcmp(where.dli_fname, library->l_name) == 0 ? symbol : nullptr;
}

void messageBox(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "[message box] %s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

}  // namespace platform
