// Loading, attaching, unloading: the loader's work on a module of our own.
#include <dlfcn.h>

#include <stdexcept>

#include "kavrin/engine/Api.h"
#include "tests/loader/LoaderTestSupport.h"

namespace {

using kavrin::loader::LoadError;
using loader_test::fixturePath;
using loader_test::LoaderTest;
namespace api = kavrin::api;

// Commands are reached by name through commands(), the way a script's call would arrive, with the
// arguments moved into a CallPoint of their own. The name has to be registered, because at()
// throws for one that is not. Failures of the command itself pass through, which the tests with
// EXPECT_THROW rely on.
Variant callCommand(const std::string& name, std::vector<Variant> args) {
    CallPoint call{std::move(args)};
    return kavrin::commands().at(name)(call);
}

TEST_F(LoaderTest, AttachesThenInitialisesAndRegistersWhatTheDefinitionLists) {
    kavrin::loader::LoadedModule& m = kavrin::loader::load(fixturePath("LoaderFixture"));
    EXPECT_EQ(m.name, "LoaderFixture");
    EXPECT_NE(m.handle, nullptr);
    EXPECT_NE(m.createObject, nullptr);
    // The exact text fixes both order and number of calls: the entry point with reason 1 first,
    // then dllinitialize, and neither of them twice.
    EXPECT_EQ(console.text(), "DllMain 1\ndllinitialize\n");
    // Compared as a vector, so the order of the names counts as well as the names.
    EXPECT_EQ(m.commandNames, (std::vector<std::string>{"fixtureSum", "fixtureEcho", "fixtureFail"}));
    for (const auto& name : m.commandNames) EXPECT_EQ(kavrin::commands().count(name), 1u) << name;
}

TEST_F(LoaderTest, ClassNodesCarryTheDefaultsAndCreateThroughTheModuleFactory) {
    kavrin::loader::load(fixturePath("LoaderFixture"));
    TreeNode* cls = api::node("/LoaderFixture/Gadget", api::library());
    ASSERT_NE(cls, nullptr);

    // Drops the two lines written by the load, so that the text compared below is what creating
    // the instance wrote.
    console.clear();
    TreeNode* gadget = api::createinstance(cls, api::model(), 0);
    ASSERT_NE(gadget, nullptr);
    EXPECT_NE(kavrin::objectOf(gadget), nullptr);
    EXPECT_EQ(console.text(), "Gadget created\n");
    // The values are read from the instance, not from the class node, so this also shows that
    // creation carries the defaults over.
    EXPECT_EQ(api::get(kavrin::getvarnode(gadget, "speed")), 2.5);
    EXPECT_EQ(kavrin::gets(kavrin::getvarnode(gadget, "label")), "gadget");
    // Code and plain text both read back through gets(); isCode() is what tells "return 7" from a
    // label such as "gadget".
    EXPECT_TRUE(kavrin::isCode(kavrin::getvarnode(gadget, "trigger")));
    EXPECT_EQ(kavrin::gets(kavrin::getvarnode(gadget, "trigger")), "return 7");
    // A variable may also be a bare node: it has to exist on the instance, with no subnodes and no
    // data kind.
    TreeNode* parts = kavrin::getvarnode(gadget, "parts");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(api::content(parts), 0);
    EXPECT_EQ(api::getdatatype(parts), kavrin::kindNone);
}

TEST_F(LoaderTest, CommandsCallTheExportsAndLetFailuresThrough) {
    kavrin::loader::load(fixturePath("LoaderFixture"));
    EXPECT_EQ(callCommand("fixtureSum", {2.0, 3.5}).toNumber(), 5.5);
    const Variant echoed = callCommand("fixtureEcho", {Variant("hello")});
    // The kind is checked before the text, since a conversion in toText() could otherwise hide a
    // result of another kind.
    EXPECT_EQ(echoed.kind(), Variant::Kind::Text);
    EXPECT_EQ(echoed.toText(), "hello");
    // The command does not guard: the integer failure reaches the caller.
    EXPECT_THROW(callCommand("fixtureFail", {}), int);
}

TEST_F(LoaderTest, LoadingTheSamePathTwiceGivesTheLoadedModule) {
    auto& first = kavrin::loader::load(fixturePath("LoaderFixture"));
    // The "/./" makes the path a different string for the same file, so comparing the strings as
    // given would not find the module already loaded.
    auto& second = kavrin::loader::load(std::string(LOADER_FIXTURE_DIR) + "/./libLoaderFixture.so");
    // Addresses are compared: the second load has to return the very same LoadedModule, not an
    // equal one.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(kavrin::loader::loaded().size(), 1u);
    EXPECT_EQ(console.text(), "DllMain 1\ndllinitialize\n");
}

TEST_F(LoaderTest, ASecondModuleOfTheSameNameIsRefused) {
    kavrin::loader::load(fixturePath("LoaderFixture"));
    // The copy is another file under another path, so the rule for loading a path twice does not
    // apply. What collides is the "module" name in its definition, although the file is called
    // libCopy.so.
    const std::string copy = moduleCopy("Copy", R"({"module": "LoaderFixture"})");
    try {
        kavrin::loader::load(copy);
        FAIL() << "loaded twice";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("LoaderFixture is loaded already"), std::string::npos) << e.what();
    }
}

TEST_F(LoaderTest, UnloadCleansUpDetachesAndClosesInThatOrder) {
    auto& m = kavrin::loader::load(fixturePath("LoaderFixture"));
    console.clear();
    // The module leaves loaded() here, so the reference m is not used again after this call.
    kavrin::loader::unload(m);
    EXPECT_EQ(console.text(), "dllcleanup\nDllMain 0\n");
    EXPECT_TRUE(kavrin::loader::loaded().empty());
    EXPECT_EQ(api::node("/LoaderFixture", api::library()), nullptr);
    // RTLD_NOLOAD opens nothing: dlopen returns a handle only if the library is still in the
    // process, and null otherwise. A handle found this way adds a reference, which is why it is
    // closed again below.
    void* stillOpen = dlopen(fixturePath("LoaderFixture").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillOpen, nullptr);
    if (stillOpen) dlclose(stillOpen);
    // A command of the closed module fails instead of calling into it.
    EXPECT_THROW(callCommand("fixtureSum", {1.0, 2.0}), std::runtime_error);
}

TEST_F(LoaderTest, AtTheProcessEndModulesAreToldOnceAndKeepTheirObjectsAndCode) {
    auto& m = kavrin::loader::load(fixturePath("LoaderFixture"));
    TreeNode* gadget = api::createinstance(api::node("/LoaderFixture/Gadget", api::library()), api::model(), 0);
    ASSERT_NE(gadget, nullptr);
    console.clear();
    kavrin::loader::processEnding();
    // The fixture writes "ending" behind the reason here but not after a plain unload, so the
    // entry point can tell the end of the process from being detached alone.
    EXPECT_EQ(console.text(), "dllcleanup\nDllMain 0 ending\n");
    // Nothing is taken apart: the object stays, and the code it runs.
    EXPECT_NE(kavrin::objectOf(gadget), nullptr);
    EXPECT_EQ(kavrin::loader::loaded().size(), 1u);
    // The same probe as after an unload, with the opposite result expected. Its reference has to
    // be given back, or the library would stay open past the later unload.
    void* stillOpen = dlopen(fixturePath("LoaderFixture").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillOpen, nullptr);
    if (stillOpen) dlclose(stillOpen);
    // The library is still mapped, yet the command has to fail: once dllcleanup has run, the
    // module is no longer called.
    EXPECT_THROW(callCommand("fixtureSum", {1.0, 2.0}), std::runtime_error);
    // Neither a second ending nor the unload after it calls the module again.
    kavrin::loader::processEnding();
    // The unload that follows an ending still takes the module, but the console text below stays
    // as it was, without a second dllcleanup or DllMain line.
    kavrin::loader::unload(m);
    EXPECT_EQ(console.text(), "dllcleanup\nDllMain 0 ending\n");
}

TEST_F(LoaderTest, LoadsAgainAfterUnload) {
    kavrin::loader::unload(kavrin::loader::load(fixturePath("LoaderFixture")));
    kavrin::loader::load(fixturePath("LoaderFixture"));
    // The command name was in use before the unload. A sum of 3 shows that it now leads to the
    // newly opened library and not to the entry that throws after an unload.
    EXPECT_EQ(callCommand("fixtureSum", {1.0, 2.0}).toNumber(), 3.0);
    EXPECT_NE(api::node("/LoaderFixture/Gadget", api::library()), nullptr);
}

TEST_F(LoaderTest, CallEntryPassesTheReason) {
    auto& m = kavrin::loader::load(fixturePath("LoaderFixture"));
    console.clear();
    // The 1 is the entry point's own return value handed back, while the reason passed in shows up
    // as the number printed: 2 for threadAttach, 3 for threadDetach.
    EXPECT_EQ(kavrin::loader::callEntry(m, kavrin::loader::threadAttach), 1);
    EXPECT_EQ(kavrin::loader::callEntry(m, kavrin::loader::threadDetach), 1);
    EXPECT_EQ(console.text(), "DllMain 2\nDllMain 3\n");
}

TEST_F(LoaderTest, AModuleThatRefusesToAttachIsClosedWithOneError) {
    const std::string path = fixturePath("RefusingFixture");
    try {
        kavrin::loader::load(path);
        FAIL() << "a refusing module was loaded";
    } catch (const LoadError& e) {
        // The whole message is compared, path included, so a second error appended to the first
        // would be noticed.
        EXPECT_EQ(std::string(e.what()), "module " + path + " refused to attach");
    }
    EXPECT_EQ(console.text(), "RefusingFixture DllMain 1\n");  // no dllinitialize, no detach
    EXPECT_TRUE(kavrin::loader::loaded().empty());
    EXPECT_EQ(api::node("/RefusingFixture", api::library()), nullptr);
    // A refused module must not stay mapped either; the probe finds the library if the loader left
    // its handle open.
    void* stillOpen = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillOpen, nullptr);
    if (stillOpen) dlclose(stillOpen);
}

TEST_F(LoaderTest, ALibraryWithoutEntryPointIsNoModule) {
    try {
        kavrin::loader::load(fixturePath("NoEntryFixture"));
        FAIL() << "loaded";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("has no entry point DllMain"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(kavrin::loader::loaded().empty());
}

// Definitions that cannot be used: the load fails before the module is
// attached, with a message that says what is wrong.
struct BrokenDefinition {
    // Becomes the last part of the test's name through the function at the end of the
    // instantiation, so it has to be unique and made of letters, digits or underscores.
    const char* label;
    const char* definition;  // null: no definition file at all
    const char* expected;    // part of the message
};

// LoaderTest is a plain fixture without a parameter; WithParamInterface adds GetParam() while the
// console capture and the scratch folder stay available.
class BrokenDefinitionTest : public LoaderTest, public ::testing::WithParamInterface<BrokenDefinition> {};

TEST_P(BrokenDefinitionTest, FailsBeforeAttachWithAClearMessage) {
    const BrokenDefinition& c = GetParam();
    // A null definition makes moduleCopy write no definition file, which is the "missing" case.
    const std::string lib = moduleCopy("Broken", c.definition);
    try {
        kavrin::loader::load(lib);
        FAIL() << "loaded";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    // Some cases can be decided only by looking up symbols in the library, so opening it is
    // allowed. What must not have happened is the call with reason 1.
    EXPECT_EQ(console.text().find("DllMain 1"), std::string::npos) << "attached before the definition was checked";
    EXPECT_TRUE(kavrin::loader::loaded().empty());
    EXPECT_EQ(api::node("/Broken", api::library()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, BrokenDefinitionTest,
    ::testing::Values(
        BrokenDefinition{"missing", nullptr, "Broken.kavrinlib.json: cannot be read"},
        BrokenDefinition{"invalidJson", "{\n  \"module\": \"Broken\",\n  \"classes\": [ ,\n}",
                         "invalid JSON at line 3"},
        BrokenDefinition{"notAnObject", "[1, 2]", "must hold one JSON object"},
        BrokenDefinition{"noModuleName", R"({"classes": []})", "needs a non-empty \"module\" name"},
        BrokenDefinition{"unknownFormat", R"({"format": 2, "module": "Broken"})", "unknown \"format\""},
        BrokenDefinition{
            "variableOfTwoKinds",
            R"({"module": "Broken", "classes": [{"name": "C", "variables": [{"name": "v", "number": 1, "text": "x"}]}]})",
            "variable \"v\" needs exactly one of"},
        BrokenDefinition{"variableWithoutName",
                         R"({"module": "Broken", "classes": [{"name": "C", "variables": [{"number": 1}]}]})",
                         "needs a non-empty \"name\""},
        BrokenDefinition{"codeNotText",
                         R"({"module": "Broken", "classes": [{"name": "C", "variables": [{"name": "v", "code": 3}]}]})",
                         "\"code\" must be a string"},
        BrokenDefinition{
            "optionalNotZero",
            R"({"module": "Broken", "classes": [{"name": "C", "variables": [{"name": "v", "number": 1, "optional": true}]}]})",
            "an optional variable is a number that reads 0 while absent"},
        BrokenDefinition{
            "optionalNotBoolean",
            R"({"module": "Broken", "classes": [{"name": "C", "variables": [{"name": "v", "number": 0, "optional": 1}]}]})",
            "\"optional\" must be true or false"},
        BrokenDefinition{"unknownReturn",
                         R"({"module": "Broken", "commands": [{"name": "fixtureSum", "returns": "void"}]})",
                         "\"returns\" must be \"variant\" or \"number\""},
        BrokenDefinition{
            "commandNotExported",
            R"({"module": "Broken", "commands": [{"name": "fixtureSum", "returns": "number"}, {"name": "fixtureGone", "returns": "number"}]})",
            "does not export command fixtureGone"},
        BrokenDefinition{"wrongCallingForm",
                         R"({"module": "Broken", "commands": [{"name": "fixtureSum", "returns": "variant"}]})",
                         "does not export command fixtureSum (symbol _Z23fixtureSum_nodefunction"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

}  // namespace
