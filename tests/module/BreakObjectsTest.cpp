// The break objects' place in the tree after the break commands, and what
// the manager does with events that are not its own, in the loaded module.
#include <gtest/gtest.h>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;

class BreakObjectsTest : public LoadedModuleTest {
protected:
    // The model's module objects go before the module that made them.
    void TearDown() override {
        kavrin::clearModel();
        LoadedModuleTest::TearDown();
    }
};

TEST_F(BreakObjectsTest, ManagerAndBreaksHideTheirLabels) {
    TreeNode* first = call("createMeanTimeBreak").toNode();
    TreeNode* second = call("createFrequencyBreak").toNode();
    TreeNode* manager = call("getBreakManager").toNode();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(kavrin::getname(manager), "BreakManager");
    EXPECT_TRUE(kavrin::isLabelHidden(manager));
    for (TreeNode* b : {first, second}) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(kavrin::isLabelHidden(b));
        EXPECT_EQ(kavrin::up(b), manager);
    }
}

TEST_F(BreakObjectsTest, AMemberWhoseBreaksPlanNothingKeepsAnEmptyTableAndGetsNoEvent) {
    kavrin::content::registerContentClasses();
    TreeNode* brk = call("createMeanTimeBreak").toNode();
    kavrin::setNativeCode(kavrin::getvarnode(brk, "firstFailureTime"),
                          [](TreeNode*, const kavrin::CodeArgs&) { return Variant(500.0); });
    TreeNode* machine = kavrin::api::createinstance(
        kavrin::api::node(kavrin::content::machineClassPath, kavrin::api::library()), kavrin::api::model(), 0);
    call("addBreakMember", {Variant(brk), Variant(machine)});
    call("setBreakManagerTotolTime", {Variant(100.0)});
    kavrin::resetmodel();

    TreeNode* list = kavrin::api::node("/BreakManager>memberList", kavrin::api::model());
    ASSERT_EQ(kavrin::api::content(list), 1);
    TreeNode* child = kavrin::api::first(list);
    EXPECT_EQ(kavrin::api::tonode(kavrin::api::get(child)), machine);
    TreeNode* table = kavrin::api::node("/_table", child);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(kavrin::api::getdatatype(table), kavrin::kindBundle);
    EXPECT_EQ(kavrin::api::getbundlenrentries(table), 0);
    ASSERT_EQ(kavrin::bundleFieldCount(table), 3);
    EXPECT_EQ(kavrin::bundleFieldName(table, 0), "breakRank");
    EXPECT_EQ(kavrin::bundleFieldName(table, 1), "starTime");
    EXPECT_EQ(kavrin::bundleFieldName(table, 2), "endTime");
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
}

// Codes other than the two of the walk go to the kit's handler, which does
// nothing; a walk event whose schedule node is gone does nothing either.
TEST_F(BreakObjectsTest, ManagerLeavesOtherTimerEventsToItsBase) {
    TreeNode* managerNode = call("getBreakManager").toNode();
    auto* manager = static_cast<KavrinEventHandler*>(kavrin::objectOf(managerNode));
    ASSERT_NE(manager, nullptr);
    TreeNode* plain = modelChild("plain");
    for (int code : {0, 7, 1000, 1003}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(manager->onTimerEvent(plain, code, nullptr), 0);
    }
    EXPECT_EQ(manager->onTimerEvent(nullptr, 1001, nullptr), 0);
    EXPECT_EQ(manager->onTimerEvent(nullptr, 1002, nullptr), 0);
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
}

}  // namespace
