// A member's schedule as the manager reads it: an info made by the loaded
// module's factory, attached to a node of the real engine, read through the
// schedule accessors; and the break objects' place in the tree after the
// break commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "breaks/MemberBreakInfo.h"
#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "host/HostBinding.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/Tree.h"
#include "module/ExceptionDefault.h"
#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;

class MemberScheduleTest : public LoadedModuleTest {
protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        // The accessors compiled into this test call the host through their
        // own table, bound to the engine as the module binds its own.
        ASSERT_EQ(host::bindHostFunctions(), 1);
    }
    // The model's module objects go before the module that made them.
    void TearDown() override {
        kavrin::clearModel();
        LoadedModuleTest::TearDown();
    }

    // A new info from the module's factory, attached as coupling data to a
    // fresh model node (which binds it) and started for a member.
    MemberBreakInfo* attachedInfo() {
        auto* info = static_cast<MemberBreakInfo*>(module().createDataType("MemberBreakInfo"));
        TreeNode* holder = modelChild("schedule");
        kavrin::api::nodeadddata(holder, kavrin::kindCoupling);
        kavrin::api::nodeaddcouplingdata(holder, info, 1);
        member_ = modelChild("member");
        info->initForMember(member_);
        return info;
    }

    static std::string outOfBound(const char* accessor) {
        return std::string("Error: MemberBreakInfo::") + accessor + " is trying to access out of bound bundle data";
    }

    TreeNode* member_ = nullptr;
};

using Accessor = int (MemberBreakInfo::*)(const int&);

struct AccessorCase {
    const char* name;
    Accessor read;
};

const AccessorCase kAccessors[] = {
    {"getBreakRank", &MemberBreakInfo::getBreakRank},
    {"getBreakStartTime", &MemberBreakInfo::getBreakStartTime},
    {"getBreakEndTime", &MemberBreakInfo::getBreakEndTime},
};

// The text of the failure an accessor raises, or "" when it raised none.
std::string failureOf(MemberBreakInfo& info, Accessor read, int entry) {
    try {
        (info.*read)(entry);
    } catch (const ExceptionDefault& e) {
        return e.message();
    }
    return "";
}

TEST_F(MemberScheduleTest, FreshInfoHasCursorZeroAndNoTableUntilAttached) {
    auto* info = static_cast<MemberBreakInfo*>(module().createDataType("MemberBreakInfo"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getIndex(), 0);
    EXPECT_EQ(info->table, nullptr);
    EXPECT_STREQ(info->getTypeName(), "Ostrelle::MemberBreakInfo");

    TreeNode* holder = modelChild("schedule");
    kavrin::api::nodeadddata(holder, kavrin::kindCoupling);
    kavrin::api::nodeaddcouplingdata(holder, info, 1);
    ASSERT_NE(info->table, nullptr);
    EXPECT_EQ(kavrin::getName(info->table), "_table");
}

TEST_F(MemberScheduleTest, StartsAnEmptyTableWithThreeFieldsPointingAtTheMember) {
    MemberBreakInfo* info = attachedInfo();
    EXPECT_EQ(info->getMemberNode(), member_);
    EXPECT_EQ(info->getEntryCount(), 0);
    const kavrin::detail::Bundle* bundle = info->table->data.bundle;
    ASSERT_EQ(info->table->kind, kavrin::kindBundle);
    ASSERT_EQ(bundle->fieldCount(), 3);
    EXPECT_EQ(bundle->fieldName(0), "breakRank");
    EXPECT_EQ(bundle->fieldName(1), "starTime");
    EXPECT_EQ(bundle->fieldName(2), "endTime");

    // A second start for another member forgets the entries of the first.
    info->addBreakEntry(1, 10, 20);
    TreeNode* other = modelChild("other");
    info->initForMember(other);
    EXPECT_EQ(info->getMemberNode(), other);
    EXPECT_EQ(info->getEntryCount(), 0);
    EXPECT_EQ(bundle->fieldCount(), 3);
}

TEST_F(MemberScheduleTest, ReadsEntriesAsWholeNumbers) {
    MemberBreakInfo* info = attachedInfo();
    info->addBreakEntry(2, 12.9, 15.2);
    info->addBreakEntry(1, -0.5, 20.0000001);
    info->addBreakEntry(3, 30, 40);
    ASSERT_EQ(info->getEntryCount(), 3);

    EXPECT_EQ(info->getBreakRank(0), 2);
    EXPECT_EQ(info->getBreakStartTime(0), 12);
    EXPECT_EQ(info->getBreakEndTime(0), 15);
    EXPECT_EQ(info->getBreakStartTime(1), 0);
    EXPECT_EQ(info->getBreakEndTime(1), 20);
    EXPECT_EQ(info->getBreakRank(2), 3);
    EXPECT_EQ(info->getBreakEndTime(2), 40);
    // The stored values keep their fractions; the second field is "starTime".
    EXPECT_DOUBLE_EQ(kavrin::api::getbundlevalue(info->table, 0, Variant("starTime")).toNumber(), 12.9);
}

TEST_F(MemberScheduleTest, EveryAccessorRefusesEntriesPastTheTable) {
    MemberBreakInfo* info = attachedInfo();
    for (int i = 0; i < 3; ++i) info->addBreakEntry(1, 10.0 * i, 10.0 * i + 5);
    for (const AccessorCase& c : kAccessors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(*info, c.read, 2), "");
        EXPECT_EQ(failureOf(*info, c.read, 3), outOfBound(c.name));
        EXPECT_EQ(failureOf(*info, c.read, 1000), outOfBound(c.name));
    }
}

TEST_F(MemberScheduleTest, EveryAccessorRefusesAnyReadOfAnEmptyTable) {
    MemberBreakInfo* info = attachedInfo();
    for (const AccessorCase& c : kAccessors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(*info, c.read, 0), outOfBound(c.name));
    }
}

TEST_F(MemberScheduleTest, CursorIsABoundNumberShownInTheDisplay) {
    MemberBreakInfo* info = attachedInfo();
    info->setIndex(7);
    EXPECT_EQ(info->getIndex(), 7);
    EXPECT_EQ(kavrin::displaytext(info->holder, false), "_index: 7, ");
}

// The manager writes a caught failure this way during a reset: the text,
// the line end, then the integer failure 0 to the host.
TEST_F(MemberScheduleTest, FailureIsWrittenAsOneConsoleLineThenRaisedAsZero) {
    ConsoleCapture console;
    int raised = -1;
    try {
        reportAndFail(ExceptionDefault(outOfBound("getBreakStartTime")));
    } catch (int value) {
        raised = value;
    }
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(console.text(), outOfBound("getBreakStartTime") + "\n");
}

// ---- break objects in the tree ----

TEST_F(MemberScheduleTest, ManagerAndBreaksHideTheirLabels) {
    TreeNode* first = call("createMeanTimeBreak").toNode();
    TreeNode* second = call("createFrequencyBreak").toNode();
    TreeNode* manager = call("getBreakManager").toNode();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(kavrin::getName(manager), "BreakManager");
    EXPECT_TRUE(kavrin::isLabelHidden(manager));
    for (TreeNode* b : {first, second}) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(kavrin::isLabelHidden(b));
        EXPECT_EQ(kavrin::up(b), manager);
    }
}

TEST_F(MemberScheduleTest, AMemberWhoseBreaksPlanNothingKeepsAnEmptyTableAndGetsNoEvent) {
    kavrin::content::registerContentClasses();
    TreeNode* brk = call("createMeanTimeBreak").toNode();
    kavrin::setnativecode(kavrin::getvarnode(brk, "firstFailureTime"),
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
    ASSERT_EQ(table->kind, kavrin::kindBundle);
    const kavrin::detail::Bundle* bundle = table->data.bundle;
    EXPECT_EQ(bundle->entries(), 0u);
    ASSERT_EQ(bundle->fieldCount(), 3);
    EXPECT_EQ(bundle->fieldName(0), "breakRank");
    EXPECT_EQ(bundle->fieldName(1), "starTime");
    EXPECT_EQ(bundle->fieldName(2), "endTime");
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
}

// Codes other than the two of the walk go to the kit's handler, which does
// nothing; a walk event whose schedule node is gone does nothing either.
TEST_F(MemberScheduleTest, ManagerLeavesOtherTimerEventsToItsBase) {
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
