// The built library's dynamic symbol table: the entry point and the
// library's 22 names, nothing else.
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

// Defined dynamic symbols of the library, without the linker's own.
std::vector<Symbol> definedSymbols() {
    const std::string command = "nm -D -C --defined-only " + kLibrary;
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
        const auto firstSpace = text.find(' ');
        if (firstSpace == std::string::npos || firstSpace + 3 > text.size()) continue;
        Symbol s{text[firstSpace + 1], text.substr(firstSpace + 3)};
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
    for (const Symbol& s : definedSymbols()) {
        listing << s.type << ' ' << s.name << '\n';
        EXPECT_TRUE(s.type == 'T' || s.type == 'W') << "not code: " << s.type << ' ' << s.name;
        found.insert(s.name);
    }
    EXPECT_EQ(found, expected) << listing.str();
}

}  // namespace
