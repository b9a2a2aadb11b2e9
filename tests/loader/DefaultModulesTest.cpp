// The modules a host loads without being told: the ones beside the program
// (here the built libOstrelle.so beside this test) and those on the path.
#include <cstdlib>
#include <optional>

#include "host/SimpleDataType.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/loader/LibraryDefinition.h"
#include "tests/loader/LoaderTestSupport.h"

namespace {

using loader_test::LoaderTest;
namespace api = kavrin::api;

// Runs loadDefaultModules against the real Ostrelle library and against copies of fixture
// libraries in a scratch folder, then looks at the outcome in the loader's list, the command table
// and the library tree. A test that needs the search path makes its copies first, sets
// KAVRIN_MODULE_PATH and only then loads. Loader, model and environment belong to the whole
// process, so TearDown has to put them back between tests.
class DefaultModulesTest : public LoaderTest {
protected:
    void TearDown() override {
        // The variable would outlive the test, and the next one would search a scratch folder that
        // the base TearDown has deleted.
        unsetenv("KAVRIN_MODULE_PATH");
        LoaderTest::TearDown();
    }
    static bool isLoaded(const std::string& name) {
        for (const auto& m : kavrin::loader::loaded())
            if (m->name == name) return true;
        return false;
    }
};

TEST_F(DefaultModulesTest, LoadsTheModuleBesideTheProgramAndSkipsTheHostLibraries) {
    EXPECT_EQ(kavrin::loader::programFolder(), OSTRELLE_BIN_DIR);
    ASSERT_NO_THROW(kavrin::loader::loadDefaultModules());
    // This has to be an ASSERT: front() below needs a list that is not empty.
    ASSERT_EQ(kavrin::loader::loaded().size(), 1u);  // not libkavrin, not libkavrincontent
    const auto& m = *kavrin::loader::loaded().front();
    EXPECT_EQ(m.name, "Ostrelle");
    EXPECT_EQ(m.commandNames.size(), 18u);
    for (const char* cls : {"BreakManager", "FrequencyBreak", "MeanTimeBreak", "PercentBreak"})
        EXPECT_NE(api::node((std::string("/Ostrelle/") + cls).c_str(), api::library()), nullptr) << cls;
    EXPECT_NE(api::node(kavrin::content::machineClassPath, api::library()), nullptr);
    EXPECT_EQ(kavrin::commands().count("getBreakManager"), 1u);
    EXPECT_EQ(kavrin::commands().count("updatestates"), 1u);
}

TEST_F(DefaultModulesTest, ClassDefaultsOfTheModuleComeFromItsDefinition) {
    kavrin::loader::loadDefaultModules();
    TreeNode* cls = api::node("/Ostrelle/MeanTimeBreak", api::library());
    ASSERT_NE(cls, nullptr);
    TreeNode* upTime = kavrin::classVariable(cls, "upTime");
    // The default is kept as code text and is not run here, so the text itself is compared;
    // upTimePercent below is a plain number.
    EXPECT_TRUE(kavrin::isCode(upTime));
    EXPECT_EQ(kavrin::gets(upTime), "return 100");
    EXPECT_EQ(api::get(kavrin::classVariable(api::node("/Ostrelle/PercentBreak", api::library()), "upTimePercent")),
              0.9);
}

TEST_F(DefaultModulesTest, TheRealModuleCommandsWorkThroughTheLoader) {
    kavrin::loader::loadDefaultModules();
    CallPoint none;
    const Variant manager = kavrin::commands().at("getBreakManager")(none);
    ASSERT_NE(manager.toNode(), nullptr);
    EXPECT_EQ(kavrin::getname(manager.toNode()), "BreakManager");
    // The total is set by one command and read from the node that another returned, so both have
    // to work on the same manager.
    CallPoint total{{Variant(480.0)}};
    kavrin::commands().at("setBreakManagerTotolTime")(total);
    EXPECT_EQ(api::get(kavrin::getvarnode(manager.toNode(), "totalTime")), 480);
}

TEST_F(DefaultModulesTest, FindsModulesOnTheSearchPathAfterThoseBesideTheProgram) {
    const std::string extra =
        moduleCopy("PathFixture", R"({"module": "PathFixture", "classes": [{"name": "Gadget"}]})");
    // A second Ostrelle on the path loses against the one beside the program.
    moduleCopy("Ostrelle", R"({"module": "Ostrelle"})");
    const std::string path = "/nonexistent-folder:" + scratch.string();
    setenv("KAVRIN_MODULE_PATH", path.c_str(), 1);
    ASSERT_NO_THROW(kavrin::loader::loadDefaultModules());
    EXPECT_TRUE(isLoaded("Ostrelle"));
    EXPECT_TRUE(isLoaded("PathFixture"));
    EXPECT_EQ(kavrin::loader::loaded().size(), 2u);
    EXPECT_EQ(kavrin::loader::loaded().front()->libraryPath, std::string(OSTRELLE_BIN_DIR) + "/libOstrelle.so");
    EXPECT_NE(api::node("/PathFixture/Gadget", api::library()), nullptr);
}

// Where /proc/self/exe cannot be read (a chroot, a minimal container), the
// program is where the kernel's name for it at the start says, never the
// working folder; and nothing when that name tells nothing either.
TEST_F(DefaultModulesTest, TheProgramIsFoundWithoutProcAndNeverTakenForTheWorkingFolder) {
    using kavrin::loader::programPathFrom;
    const std::string program = std::string(OSTRELLE_BIN_DIR) + "/kavrin";
    const std::string noLink = "/nonexistent-folder/exe";
    struct Case {
        const char* label;
        std::string exeLink;
        const char* execName;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"the link", "/proc/self/exe", nullptr, kavrin::loader::programPath()},
        {"no link, the absolute start name", noLink, program.c_str(), program},
        {"no link, no start name", noLink, nullptr, std::nullopt},
        {"no link, a start name of nothing there", noLink, "./not-a-program-here", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(programPathFrom(c.exeLink, c.execName), c.path) << c.label;
    EXPECT_EQ(kavrin::loader::programPath().value_or(""), std::string(OSTRELLE_BIN_DIR) + "/test_loader");
}

// A module may not name itself after the host's own classes: refused
// before it is opened, the host's Machine class stays as it was.
TEST_F(DefaultModulesTest, AModuleCallingItselfKavrinIsRefusedAndTheHostsClassesStay) {
    // The class is called Machine as well, so a loader that merged the two folders would touch the
    // host's own class.
    moduleCopy("Impostor", R"({"module": "Kavrin", "classes": [{"name": "Machine"}]})");
    setenv("KAVRIN_MODULE_PATH", scratch.c_str(), 1);
    try {
        kavrin::loader::loadDefaultModules();
        // FAIL leaves the test function at once, so a load that wrongly succeeds does not go on to
        // the checks after the catch.
        FAIL() << "no error";
    } catch (const kavrin::loader::LoadError& e) {
        EXPECT_EQ(std::string(e.what()), "module " + (scratch / "libImpostor.so").string() +
                                             " calls itself Kavrin, the name of the host's own classes; it needs "
                                             "a name of its own");
    }
    // This asks for the name, not for an empty list, because Ostrelle beside the program may have
    // been loaded before the refusal.
    EXPECT_FALSE(isLoaded("Kavrin"));
    TreeNode* machineClass = api::node(kavrin::content::machineClassPath, api::library());
    ASSERT_NE(machineClass, nullptr);
    TreeNode* machine = api::createinstance(machineClass, api::model(), 0);
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(kavrin::objectOf(machine), nullptr);
    EXPECT_NE(kavrin::getvarnode(machine, "cycletime"), nullptr);  // the host's Machine, with its variables
    int folders = 0;
    // Ranks run from 1 up to and including the content count. Each comparison adds 0 or 1, so a
    // second folder called Kavrin would make the sum 2.
    for (int i = 1; i <= static_cast<int>(api::content(api::library())); ++i)
        folders += kavrin::getname(api::rank(api::library(), i)) == "Kavrin";
    EXPECT_EQ(folders, 1);
}

TEST_F(DefaultModulesTest, ARefusingModuleOnThePathStopsTheLoadWithItsError) {
    // The library copied here is RefusingFixture, but the error has to name the file that was
    // found, libRefuser.so.
    moduleCopy("Refuser", R"({"module": "Refuser"})", "RefusingFixture");
    setenv("KAVRIN_MODULE_PATH", scratch.c_str(), 1);
    try {
        kavrin::loader::loadDefaultModules();
        FAIL() << "no error";
    } catch (const kavrin::loader::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("libRefuser.so refused to attach"), std::string::npos) << e.what();
    }
}

TEST_F(DefaultModulesTest, DataTypesAreMadeByTheirReportedTypeName) {
    kavrin::loader::loadDefaultModules();
    SimpleDataType* list = kavrin::loader::createDataType("Ostrelle::IntVector");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->getTypeName(), "Ostrelle::IntVector");
    // The caller owns the object and deletes it while the module is still loaded; TearDown unloads
    // only later.
    delete list;
    // Only the full reported name counts: the type without its module, a class that is no data
    // type, and a type under another module's name all give null.
    for (const char* name : {"IntVector", "Ostrelle::BreakManager", "Other::IntVector", "Ostrelle::", ""})
        EXPECT_EQ(kavrin::loader::createDataType(name), nullptr) << name;
}

}  // namespace

namespace {

// Unloading takes the module's objects with it: what the module made in the
// model (manager, break, schedules, lists) stays as nodes without data, and
// the model can be cleared and the module used again afterwards.
TEST_F(DefaultModulesTest, UnloadDropsTheModulesObjectsAndKeepsTheirNodes) {
    kavrin::loader::loadDefaultModules();
    CallPoint none;
    TreeNode* brk = kavrin::commands().at("createMeanTimeBreak")(none).toNode();
    TreeNode* machine =
        api::createinstance(api::node(kavrin::content::machineClassPath, api::library()), api::model(), 0);
    CallPoint add{{Variant(brk), Variant(machine)}};
    kavrin::commands().at("addBreakMember")(add);
    TreeNode* list = api::nodeinsertinto(api::model());
    CallPoint reset{{Variant(list)}};
    kavrin::commands().at("intVectorReset")(reset);
    CallPoint total{{Variant(500.0)}};
    kavrin::commands().at("setBreakManagerTotolTime")(total);
    kavrin::resetmodel();
    const double brkId = kavrin::nodeId(brk);
    const std::size_t liveBefore = kavrin::liveObjectCount();

    kavrin::loader::unloadAll();

    ASSERT_NE(api::tonode(brkId), nullptr);
    EXPECT_EQ(api::getdatatype(brk), kavrin::kindNone);
    EXPECT_EQ(api::getdatatype(list), kavrin::kindNone);
    EXPECT_EQ(api::nodedata(api::node("/BreakManager", api::model())), nullptr);
    EXPECT_NE(api::nodedata(machine), nullptr);  // the host's own object stays
    EXPECT_LT(kavrin::liveObjectCount(), liveBefore);
    kavrin::resetmodel();  // nothing of the closed library is called
    kavrin::clearModel();

    kavrin::loader::loadDefaultModules();
    EXPECT_NE(kavrin::commands().at("getBreakManager")(none).toNode(), nullptr);
}

}  // namespace
