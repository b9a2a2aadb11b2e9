// A member's schedule as the manager reads it: an info attached to a node
// of the real engine, read through the schedule accessors. The accessors
// are the module's own objects, linked here and bound to the engine the way
// the module binds at attach.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "breaks/MemberBreakInfo.h"
#include "common/ExceptionDefault.h"
#include "host/HostBinding.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using test_support::ConsoleCapture;

TreeNode* modelChild(std::string_view name) { return kavrin::createChild(kavrin::api::model(), name); }

class MemberScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavrin::clearModel();
        ASSERT_EQ(host::bindHostFunctions(), 1);
    }
    void TearDown() override { kavrin::clearModel(); }

    // A new info, attached as coupling data to a fresh model node (which
    // binds it) and started for a member.
    MemberBreakInfo* attachedInfo() {
        auto* info = new MemberBreakInfo;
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
    auto* info = new MemberBreakInfo;
    EXPECT_EQ(info->getIndex(), 0);
    EXPECT_EQ(info->table, nullptr);
    EXPECT_STREQ(info->getTypeName(), "Ostrelle::MemberBreakInfo");

    TreeNode* holder = modelChild("schedule");
    kavrin::api::nodeadddata(holder, kavrin::kindCoupling);
    kavrin::api::nodeaddcouplingdata(holder, info, 1);
    ASSERT_NE(info->table, nullptr);
    EXPECT_EQ(kavrin::getname(info->table), "_table");
}

TEST_F(MemberScheduleTest, StartsAnEmptyTableWithThreeFieldsPointingAtTheMember) {
    MemberBreakInfo* info = attachedInfo();
    EXPECT_EQ(info->getMemberNode(), member_);
    EXPECT_EQ(info->getEntryCount(), 0);
    ASSERT_EQ(kavrin::api::getdatatype(info->table), kavrin::kindBundle);
    ASSERT_EQ(kavrin::bundleFieldCount(info->table), 3);
    EXPECT_EQ(kavrin::bundleFieldName(info->table, 0), "breakRank");
    EXPECT_EQ(kavrin::bundleFieldName(info->table, 1), "starTime");
    EXPECT_EQ(kavrin::bundleFieldName(info->table, 2), "endTime");

    // A second start for another member forgets the entries of the first.
    info->addBreakEntry(1, 10, 20);
    TreeNode* other = modelChild("other");
    info->initForMember(other);
    EXPECT_EQ(info->getMemberNode(), other);
    EXPECT_EQ(info->getEntryCount(), 0);
    EXPECT_EQ(kavrin::bundleFieldCount(info->table), 3);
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

// Trigger code may redeclare the table or move the cursor anywhere: a read
// the table cannot answer, inside its entries, reads 0 and is no failure.
TEST_F(MemberScheduleTest, ReadsThatTheTableCannotAnswerReadZero) {
    MemberBreakInfo* info = attachedInfo();
    kavrin::api::clearbundle(info->table, 0);
    kavrin::api::addbundlefield(info->table, "breakRank", 1, 0);
    kavrin::api::addbundlefield(info->table, "starTime", 2, 0);  // a text field
    const Variant rank(4), start("12");
    ASSERT_EQ(kavrin::api::addbundleentry(info->table, rank, start, Variant(), Variant(), Variant(), Variant(),
                                          Variant(), Variant(), Variant(), Variant()),
              0);
    struct Case {
        const char* what;
        Accessor read;
        int entry;
        int expected;
    };
    const Case cases[] = {
        {"a number field", &MemberBreakInfo::getBreakRank, 0, 4},
        {"a text field", &MemberBreakInfo::getBreakStartTime, 0, 0},
        {"a field the table lacks", &MemberBreakInfo::getBreakEndTime, 0, 0},
        {"a negative entry", &MemberBreakInfo::getBreakRank, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(*info, c.read, c.entry), "");
        EXPECT_EQ((info->*c.read)(c.entry), c.expected);
    }
    EXPECT_EQ(failureOf(*info, &MemberBreakInfo::getBreakEndTime, 1), outOfBound("getBreakEndTime"));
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

}  // namespace
