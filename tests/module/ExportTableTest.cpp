// The built library's dynamic symbol table: it exports the entry point and
// the library's 22 names, nothing else, and imports only what a host's
// import libraries and the C and C++ runtime give.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/CommandList.h"

namespace {

const std::string kLibrary = OSTRELLE_BIN_DIR "/libOstrelle.so";
const std::string kCommandSignature = "(int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*)";

struct Symbol {
    char type;
    std::string name;  // demangled
};

// Dynamic symbols of the library (nm's --defined-only or --undefined-only),
// without the linker's own.
std::vector<Symbol> dynamicSymbols(const std::string& which, const std::string& library = kLibrary) {
    const std::string command = "nm -D -C " + which + " " + library;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_NE(pipe, nullptr);
    std::vector<Symbol> symbols;
    if (!pipe) return symbols;

    const std::set<std::string> linkerOwn = {"_init", "_fini", "__bss_start", "_edata", "_end"};
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "<address> <type> <name>"; names may hold spaces once demangled.
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // An undefined symbol has blanks where the address stands.
        const std::size_t typeAt = text.empty() ? 0 : text[0] == ' ' ? text.find_first_not_of(' ') : text.find(' ') + 1;
        if (typeAt == 0 || typeAt == std::string::npos || typeAt + 2 > text.size()) continue;
        Symbol s{text[typeAt], text.substr(typeAt + 2)};
        if (linkerOwn.count(s.name)) continue;
        symbols.push_back(s);
    }
    return symbols;
}

TEST(ExportTableTest, TheLibraryExportsExactlyItsEntryPointAndItsNames) {
    std::set<std::string> expected = {"DllMain", "dllinitialize", "dllcleanup", "createodtderivative",
                                      "createsdtderivative"};
#define EXPECT_COMMAND(returns, name)                    \
    expected.insert(std::string(#name "_nodefunction") + \
                    (std::string_view(#returns) == "variant" ? kCommandSignature : ""));
    OSTRELLE_COMMANDS(EXPECT_COMMAND)
#undef EXPECT_COMMAND
    ASSERT_EQ(expected.size(), 23u);

    std::set<std::string> found;
    std::ostringstream listing;
    for (const Symbol& s : dynamicSymbols("--defined-only")) {
        listing << s.type << ' ' << s.name << '\n';
        EXPECT_TRUE(s.type == 'T' || s.type == 'W') << "not code: " << s.type << ' ' << s.name;
        found.insert(s.name);
    }
    EXPECT_EQ(found, expected) << listing.str();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string withoutVersion(const std::string& name) { return name.substr(0, name.find('@')); }

// The output lines of a command.
std::vector<std::string> linesOf(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) lines.emplace_back(line);
    return lines;
}

// The libraries the module needs at load: the host's two import libraries
// and the C and C++ runtime (with the sanitizers' in a sanitizer build).
TEST(ExportTableTest, TheLibraryNeedsOnlyTheHostsImportLibrariesAndTheRuntime) {
    const std::set<std::string> host = {"libkavrin.so", "libkavrincontent.so"};
    std::set<std::string> needed;
    for (const std::string& line : linesOf("readelf -d " + kLibrary)) {
        const auto open = line.find("(NEEDED)");
        const auto from = line.find('[');
        const auto to = line.find(']');
        if (open == std::string::npos || from == std::string::npos || to == std::string::npos) continue;
        needed.insert(line.substr(from + 1, to - from - 1));
    }
    for (const std::string& name : host) EXPECT_TRUE(needed.count(name)) << "does not need " << name;
    for (const std::string& name : needed) {
        if (host.count(name)) continue;
        bool runtime = false;
        for (const char* lib : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "libasan.so", "libubsan.so"}) {
            runtime = runtime || startsWith(name, lib);
        }
        EXPECT_TRUE(runtime) << "needs " << name;
    }
}

// Of the names the host's libraries define, the module takes only the kit
// classes and updatestates: every host function comes through the bound
// table. (With the needed libraries above and a link that leaves nothing
// undefined, every other import is the runtime's.)
TEST(ExportTableTest, TheLibraryImportsOnlyTheKitAndUpdatestatesFromTheHost) {
    std::set<std::string> hostDefines;
    for (const char* lib : {"/libkavrin.so", "/libkavrincontent.so"}) {
        for (const Symbol& s : dynamicSymbols("--defined-only", OSTRELLE_BIN_DIR + std::string(lib))) {
            hostDefines.insert(withoutVersion(s.name));
        }
    }
    ASSERT_TRUE(hostDefines.count("getexportedfunction"));

    std::set<std::string> fromHost;
    for (const Symbol& s : dynamicSymbols("--undefined-only", kLibrary)) {
        const std::string name = withoutVersion(s.name);
        if (hostDefines.count(name)) fromHost.insert(name);
    }
    EXPECT_TRUE(fromHost.count("KavrinEventHandler::onTimerEvent(TreeNode*, int, void*)"));
    EXPECT_TRUE(fromHost.count("updatestates()"));
    for (const std::string& name : fromHost) {
        bool kit = name == "updatestates()";
        for (const char* kitClass : {"SimpleDataType", "CouplingDataType", "ObjectDataType", "KavrinEventHandler"}) {
            const std::string k = kitClass;
            kit = kit || startsWith(name, k + "::") || name == "typeinfo for " + k || name == "vtable for " + k;
        }
        EXPECT_TRUE(kit) << "imports " << name << " from the host";
    }
}

}  // namespace
