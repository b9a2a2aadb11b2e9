// The built library's dynamic symbol table: it exports the entry point and
// the library's 22 names, nothing else, and imports only what a host's
// import libraries and the C and C++ runtime give.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kLibrary = OSTRELLE_BIN_DIR "/libOstrelle.so";
const std::string kCommandSignature = "(int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*)";

struct Symbol {
    char type;
    std::string name;  // demangled
};

// Dynamic symbols of the library (nm's --defined-only or --undefined-only),
// without the linker's own.
std::vector<Symbol> dynamicSymbols(const std::string& which) {
    const std::string command = "nm -D -C " + which + " " + kLibrary;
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
        const std::size_t typeAt = text.empty() ? 0
                                   : text[0] == ' ' ? text.find_first_not_of(' ')
                                                    : text.find(' ') + 1;
        if (typeAt == 0 || typeAt == std::string::npos || typeAt + 2 > text.size()) continue;
        Symbol s{text[typeAt], text.substr(typeAt + 2)};
        if (linkerOwn.count(s.name)) continue;
        symbols.push_back(s);
    }
    return symbols;
}

TEST(ExportTableTest, TheLibraryExportsExactlyItsEntryPointAndItsNames) {
    const std::set<std::string> expected = {
        "DllMain",
        "dllinitialize",
        "dllcleanup",
        "createodtderivative",
        "createsdtderivative",
        "createFrequencyBreak_nodefunction" + kCommandSignature,
        "createMeanTimeBreak_nodefunction" + kCommandSignature,
        "createPercentBreak_nodefunction" + kCommandSignature,
        "getBreakManager_nodefunction" + kCommandSignature,
        "addBreakMember_nodefunction",
        "setBreakManagerTotolTime_nodefunction",
        "getRunTime_nodefunction",
        "getWarmupTime_nodefunction",
        "printExpResults_nodefunction",
        "printOutputs_nodefunction",
        "intVectorGetIndexByValue_nodefunction",
        "intVectorGetSize_nodefunction",
        "intVectorGetValueAtIndex_nodefunction",
        "intVectorPopBack_nodefunction",
        "intVectorPushBack_nodefunction",
        "intVectorRemoveValueAtIndex_nodefunction",
        "intVectorRemoveValue_nodefunction",
        "intVectorReset_nodefunction",
    };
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

// What the module may take from outside itself: the kit classes and
// updatestates, which the host's import libraries give; names versioned by
// the C and C++ runtime; the linker's weak hooks; the sanitizers' runtime in
// a sanitizer build. Every host function comes through the bound table, so
// no other name of the host appears.
bool mayImport(const std::string& name) {
    for (const char* kit : {"SimpleDataType", "CouplingDataType", "ObjectDataType", "KavrinEventHandler"}) {
        const std::string k = kit;
        if (startsWith(name, k + "::") || name == "typeinfo for " + k || name == "vtable for " + k) return true;
    }
    if (name == "updatestates()") return true;
    for (const char* runtime : {"@GLIBC_", "@GLIBCXX_", "@CXXABI_", "@GCC_"}) {
        if (name.find(runtime) != std::string::npos) return true;
    }
    for (const char* hook : {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__"}) {
        if (name == hook) return true;
    }
    for (const char* sanitizer : {"__asan_", "__ubsan_", "__lsan_", "__sanitizer_"}) {
        if (startsWith(name, sanitizer)) return true;
    }
    return false;
}

TEST(ExportTableTest, TheLibraryImportsOnlyTheKitUpdatestatesAndTheRuntime) {
    const std::vector<Symbol> imports = dynamicSymbols("--undefined-only");
    ASSERT_FALSE(imports.empty());
    bool importsKit = false;
    for (const Symbol& s : imports) {
        EXPECT_TRUE(mayImport(s.name)) << "imports " << s.name;
        importsKit = importsKit || startsWith(s.name, "KavrinEventHandler::");
    }
    // The reading of the table itself works: the kit's bodies are imported.
    EXPECT_TRUE(importsKit);
}

}  // namespace
