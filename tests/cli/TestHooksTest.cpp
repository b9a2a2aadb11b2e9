// The test hooks live in the test build alone: the engine and the program
// that ship hold none of them, whatever the environment says, and the test
// build's engine and kavrin-testing have every one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

const std::string kBin = OSTRELLE_BIN_DIR;

// The engine's hooks by their demangled names, as nm -C shows them before
// the parameters.
const std::vector<std::string> kEngineHooks = {
    "kavrin::failNextAllocation",        "kavrin::freshEngineState",      "kavrin::hideExport",
    "kavrin::clearHiddenExports",        "kavrin::setReportedAllocSizes", "kavrin::resetReportedAllocSizes",
    "kavrin::random::forceNextUniforms",
};
const std::vector<std::string> kScriptHooks = {"failnextallocation", "forceuniforms", "killself", "liveobjects",
                                               "pendingevents"};

// The names a library defines for others, each on a line of its own.
std::string definedNames(const std::string& library) {
    const std::string command = "nm -D --defined-only -C '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_NE(pipe, nullptr);
    std::string names = "\n";
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        // "<address> <type> <name>"
        const std::size_t name = text.find(' ', text.find(' ') + 1);
        if (name != std::string::npos) names += text.substr(name + 1);
    }
    return names;
}

// Whether names holds the function or variable name, whatever its
// parameters.
bool definesName(const std::string& names, const std::string& name) {
    return names.find("\n" + name + "(") != std::string::npos || names.find("\n" + name + "\n") != std::string::npos;
}

TEST(TestHooksTest, OnlyTheTestBuildsEngineDefinesTheHooks) {
    const std::string shipped = definedNames(kBin + "/libkavrin.so");
    const std::string testing = definedNames(kBin + "/testing/libkavrin.so");
    ASSERT_TRUE(definesName(shipped, "getexportedfunction")) << shipped.substr(0, 2000);
    for (const std::string& hook : kEngineHooks) {
        EXPECT_FALSE(definesName(shipped, hook)) << "the engine that ships defines " << hook;
        EXPECT_TRUE(definesName(testing, hook)) << "the test build's engine lacks " << hook;
    }
}

// Not a byte of the hooks, nor of the variables the test suite sets, is in
// the files that ship: no setting reaches what is not there.
TEST(TestHooksTest, TheShippedFilesHoldNoHookName) {
    std::vector<std::string> words = kScriptHooks;
    words.push_back("KAVRIN_TEST");
    for (const char* file : {"/kavrin", "/libkavrin.so", "/libkavrincontent.so"}) {
        const std::string bytes = test_support::readFile(kBin + file);
        ASSERT_GT(bytes.size(), 10000u) << file;
        for (const std::string& word : words)
            EXPECT_EQ(bytes.find(word), std::string::npos) << file << " holds " << word;
    }
    const std::string testing = test_support::readFile(kBin + "/kavrin-testing");
    for (const std::string& word : words) EXPECT_NE(testing.find(word), std::string::npos) << word;
}

class ScriptHooks : public CommandLineTest, public ::testing::WithParamInterface<std::string> {};

// The variables that turned the hooks on in earlier versions of the
// program are set: kavrin still meets the hook as any unknown global.
TEST_P(ScriptHooks, AreUnknownGlobalsInTheProgramThatShipsAndFunctionsInKavrinTesting) {
    const std::string hook = GetParam();
    model("model.lua", "print(type(" + hook + "))\n" + hook + (hook == "killself" ? "(0)" : "({})") + "\n");
    setenv("KAVRIN_TEST_HOOKS", "1", 1);
    setenv("KAVRIN_TEST_INTERPRETED_TRIGGERS", "1", 1);
    const Result shipped = kavrin("run model.lua --no-report");
    unsetenv("KAVRIN_TEST_HOOKS");
    unsetenv("KAVRIN_TEST_INTERPRETED_TRIGGERS");
    EXPECT_EQ(shipped.status, 1);
    EXPECT_EQ(shipped.out, "nil\n");
    EXPECT_EQ(lineCount(shipped.err), 1) << shipped.err;
    EXPECT_NE(shipped.err.find("attempt to call a nil value (global '" + hook + "')"), std::string::npos)
        << shipped.err;

    const Result testing = kavrinTesting("run model.lua --no-report");
    EXPECT_EQ(testing.status, 0) << testing.err;
    EXPECT_EQ(testing.out, "function\n");
}

INSTANTIATE_TEST_SUITE_P(Hooks, ScriptHooks, ::testing::ValuesIn(kScriptHooks),
                         [](const auto& testCase) { return testCase.param; });

}  // namespace
