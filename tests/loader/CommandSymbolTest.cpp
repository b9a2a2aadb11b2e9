// The names under which commands are exported, checked against the table of
// the built module.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "kavrin/loader/LibraryDefinition.h"
#include "kavrin/loader/Loader.h"

namespace {

using kavrin::loader::commandSymbol;

// Checks commandSymbol and definitionPathFor on fixed inputs, then looks up each command of the
// Ostrelle definition among the symbols that nm lists for the built library. In a mangled C++ name
// the number counts the characters that follow: getBreakManager has 15 and _nodefunction 13, which
// gives _Z28. A suffix that is there already is not added twice.
TEST(CommandSymbol, NumberCommandsUseTheBareNameVariantCommandsTheirCppSymbol) {
    struct Case {
        const char* name;
        bool variant;
        const char* symbol;
    };
    const Case cases[] = {
        {"addBreakMember", false, "addBreakMember_nodefunction"},
        {"addBreakMember_nodefunction", false, "addBreakMember_nodefunction"},
        {"getBreakManager", true, "_Z28getBreakManager_nodefunctioniP8TreeNodeS0_PvS1_S0_P9CallPoint"},
        {"createMeanTimeBreak", true, "_Z32createMeanTimeBreak_nodefunctioniP8TreeNodeS0_PvS1_S0_P9CallPoint"},
        {"x", true, "_Z14x_nodefunctioniP8TreeNodeS0_PvS1_S0_P9CallPoint"},
    };
    for (const Case& c : cases) EXPECT_EQ(commandSymbol(c.name, c.variant), c.symbol) << c.name;
}

TEST(CommandSymbol, DefinitionFileBelongsToTheLibraryName) {
    using kavrin::loader::definitionPathFor;
    EXPECT_EQ(definitionPathFor("/a/b/libOstrelle.so"), "/a/b/Ostrelle.kavrinlib.json");
    EXPECT_EQ(definitionPathFor("libX.so"), "X.kavrinlib.json");
    // The name is what stands between lib and .so. With nothing there, without the prefix, or with
    // a version after .so, the answer is an empty path.
    EXPECT_EQ(definitionPathFor("/a/lib.so"), "");
    EXPECT_EQ(definitionPathFor("/a/Ostrelle.so"), "");
    EXPECT_EQ(definitionPathFor("/a/libOstrelle.so.1"), "");
}

// Every command of the module's definition is in the dynamic symbol table
// of the built library under the name the loader asks for.
TEST(CommandSymbol, EveryModuleCommandIsExportedUnderItsSymbol) {
    const auto definition =
        kavrin::loader::readLibraryDefinition(std::string(OSTRELLE_BIN_DIR) + "/Ostrelle.kavrinlib.json");
    ASSERT_EQ(definition.commands.size(), 18u);

    const std::string command = "nm -D --defined-only " + std::string(OSTRELLE_BIN_DIR) + "/libOstrelle.so";
    std::FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // In a line without a space find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is kept.
        symbols.insert(s.substr(s.find_last_of(' ') + 1));
    }
    // A missing nm or library shows up here as a non-zero exit status, not as 18 missing symbols.
    ASSERT_EQ(pclose(nm), 0) << command;
    for (const auto& c : definition.commands)
        EXPECT_EQ(symbols.count(commandSymbol(c.name, c.returnsVariant)), 1u) << c.name;
}

}  // namespace
