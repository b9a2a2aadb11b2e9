// The host's Machine: nesting stops, state statistics, parts made in up
// time, and the trace of its downs and resumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/script/Script.h"

namespace {

namespace api = kavrin::api;
using kavrin::content::machineTrace;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavrin::content::registerContentClasses();
        kavrin::content::setMachineTraceEnabled(true);
        kavrin::script::install();
    }
    void TearDown() override {
        kavrin::script::shutdown();
        kavrin::clearModel();
        kavrin::content::clearMachineTrace();
        kavrin::content::setMachineTraceEnabled(false);
    }

    static TreeNode* machine(const std::string& name, double cycletime = 0) {
        TreeNode* cls = api::node(kavrin::content::machineClassPath, api::library());
        TreeNode* m = api::createinstance(cls, api::model(), 0);
        api::setname(m, name.c_str());
        api::set(kavrin::getvarnode(m, "cycletime"), cycletime);
        return m;
    }
    static double var(TreeNode* m, const char* name) { return api::get(kavrin::getvarnode(m, name)); }
    static void runTo(double t) { kavrin::runmodel(t); }
};

TEST_F(MachineTest, TheClassIsRegisteredOnceWithItsVariables) {
    kavrin::content::registerContentClasses();
    TreeNode* folder = api::node("/Kavrin", api::library());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(api::content(folder), 5);  // Machine, the line's Source, Buffer, Sink, and Crew
    TreeNode* cls = api::node(kavrin::content::machineClassPath, api::library());
    for (const char* v : {"cycletime", "state", "stats_stops", "stats_timedown", "stats_timeup", "stats_availability",
                          "stats_parts", "stats_timestarved", "stats_timeblocked"})
        EXPECT_NE(kavrin::getvarnode(cls, v), nullptr) << v;
    for (const char* path : {"/Kavrin/Source", "/Kavrin/Buffer", "/Kavrin/Sink", "/Kavrin/Crew"})
        EXPECT_NE(api::node(path, api::library()), nullptr) << path;
    EXPECT_EQ(kavrin::commands().count("updatestates"), 1u);
    EXPECT_EQ(kavrin::commands().count("connect"), 1u);
}

TEST_F(MachineTest, StopsNestAndAResumeWithNothingOpenDoesNothing) {
    TreeNode* m = machine("Lathe");
    kavrin::resetmodel();
    EXPECT_EQ(var(m, "stats_availability"), 1);  // no time has passed

    runTo(10);
    kavrin::stopobject(m, 12);
    EXPECT_EQ(var(m, "state"), 12);
    runTo(15);
    kavrin::stopobject(m, 20);  // nested: no new down
    runTo(20);
    kavrin::resumeobject(m);
    EXPECT_EQ(var(m, "stats_openstops"), 1);
    EXPECT_EQ(var(m, "state"), 12);  // still down
    runTo(30);
    kavrin::resumeobject(m);
    EXPECT_EQ(var(m, "state"), 0);
    kavrin::resumeobject(m);  // nothing open
    EXPECT_EQ(var(m, "stats_openstops"), 0);
    runTo(50);
    updatestates();

    EXPECT_EQ(var(m, "stats_stops"), 1);
    EXPECT_EQ(var(m, "stats_timedown"), 20);
    EXPECT_EQ(var(m, "stats_timeup"), 30);
    EXPECT_DOUBLE_EQ(var(m, "stats_availability"), 0.6);

    ASSERT_EQ(machineTrace().size(), 2u);
    EXPECT_EQ(machineTrace()[0].time, 10);
    EXPECT_EQ(machineTrace()[0].member(), "Lathe");
    EXPECT_TRUE(machineTrace()[0].down);
    EXPECT_EQ(machineTrace()[1].time, 30);
    EXPECT_FALSE(machineTrace()[1].down);
}

TEST_F(MachineTest, StopsPauseThePartInProgress) {
    TreeNode* m = machine("Mill", 4);
    kavrin::resetmodel();
    runTo(10);  // parts done at 4 and 8; the third has 2 of 4 behind it
    EXPECT_EQ(var(m, "stats_parts"), 2);
    kavrin::stopobject(m, 12);
    runTo(30);
    EXPECT_EQ(var(m, "stats_parts"), 2);  // nothing made while down
    kavrin::resumeobject(m);
    runTo(31.9);
    EXPECT_EQ(var(m, "stats_parts"), 2);
    runTo(32);  // the paused part ends 2 after the resume
    EXPECT_EQ(var(m, "stats_parts"), 3);
    runTo(50);  // then 36, 40, 44, 48
    EXPECT_EQ(var(m, "stats_parts"), 7);
}

TEST_F(MachineTest, StopAndResumeAtOneTimeLoseNothing) {
    TreeNode* m = machine("Press", 5);
    kavrin::resetmodel();
    runTo(3);
    kavrin::stopobject(m, 12);
    kavrin::resumeobject(m);
    runTo(20);
    EXPECT_EQ(var(m, "stats_parts"), 4);
    EXPECT_EQ(var(m, "stats_stops"), 1);
}

TEST_F(MachineTest, CycleTimeMayBeCodeRunForEveryPart) {
    TreeNode* m = machine("Robot");
    kavrin::setcode(kavrin::getvarnode(m, "cycletime"), "return getvarnum(param(1), 'stats_parts') + 1");
    kavrin::resetmodel();
    runTo(10);  // parts of 1, 2, 3 and 4: done at 1, 3, 6, 10
    EXPECT_EQ(var(m, "stats_parts"), 4);
}

TEST_F(MachineTest, WithoutACycleTimeNoPartsAndNoEvents) {
    TreeNode* m = machine("Idle");
    kavrin::resetmodel();
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
    runTo(100);
    EXPECT_EQ(var(m, "stats_parts"), 0);
}

TEST_F(MachineTest, ResetStartsStatisticsPartsAndTraceAfresh) {
    TreeNode* m = machine("Lathe", 4);
    TreeNode* other = machine("Other");
    kavrin::resetmodel();
    runTo(10);
    kavrin::stopobject(m, 12);
    kavrin::stopobject(m, 12);
    kavrin::stopobject(other, 12);
    runTo(20);
    kavrin::resetmodel();

    EXPECT_EQ(var(m, "stats_stops"), 0);
    EXPECT_EQ(var(m, "stats_openstops"), 0);
    EXPECT_EQ(var(m, "state"), 0);
    EXPECT_EQ(var(m, "stats_timedown"), 0);
    EXPECT_EQ(var(m, "stats_timeup"), 0);
    EXPECT_EQ(var(m, "stats_availability"), 1);
    EXPECT_EQ(var(m, "stats_parts"), 0);
    EXPECT_TRUE(machineTrace().empty());
    runTo(8);  // up again from the start: parts at 4 and 8
    EXPECT_EQ(var(m, "stats_parts"), 2);
}

// A machine that stays in one state to the end of a run has that time
// counted when a statistic is read, with or without updatestates().
TEST_F(MachineTest, AStatisticReadAfterARunIsUpToTheClock) {
    TreeNode* m = machine("Lathe");
    TreeNode* stopped = machine("Saw");
    kavrin::resetmodel();
    runTo(10);
    kavrin::stopobject(stopped, 12);
    runTo(25);
    EXPECT_EQ(var(m, "stats_timeup"), 25);
    EXPECT_EQ(var(stopped, "stats_timedown"), 15);
    runTo(40);
    kavrin::script::runString("updatestates()");
    EXPECT_EQ(var(m, "stats_timeup"), 40);
    EXPECT_EQ(var(stopped, "stats_timedown"), 30);
}

// The statistics take no nodes until something asks for them, and then
// read as if they had been there all along: before any reset (the class's
// values until the machine first writes its own), during and after a run.
TEST_F(MachineTest, StatisticsAreMadeWhenFirstAskedFor) {
    TreeNode* cls = api::node(kavrin::content::machineClassPath, api::library());
    api::set(kavrin::getvarnode(cls, "stats_parts"), 9);
    api::model();
    const std::size_t before = kavrin::liveNodeCount();
    TreeNode* unread = machine("Unread");
    EXPECT_EQ(kavrin::liveNodeCount() - before, 4u);  // the machine, its container, cycletime, state
    TreeNode* watched = machine("Watched");
    TreeNode* gone = machine("Gone");
    // A lookup by name finds the renamed one first; the machine still
    // writes its own statistic.
    TreeNode* renamed = machine("Renamed");
    api::setname(kavrin::getvarnode(renamed, "state"), "stats_timeup");
    TreeNode* idle = machine("Idle");
    EXPECT_EQ(var(idle, "stats_parts"), 9);
    TreeNode* early = machine("Early");
    kavrin::stopobject(early, 12);
    EXPECT_EQ(var(early, "state"), 12);  // written, and the machine no longer behind
    EXPECT_EQ(var(early, "stats_openstops"), 1);
    EXPECT_EQ(var(early, "stats_parts"), 0);  // the machine's own once it wrote them
    api::set(kavrin::getvarnode(cls, "stats_parts"), 0);
    kavrin::resumeobject(early);

    kavrin::resetmodel();
    for (TreeNode* m : {unread, watched, renamed, gone}) kavrin::stopobject(m, 12);
    runTo(10);
    EXPECT_EQ(var(watched, "stats_timedown"), 10);
    for (TreeNode* m : {unread, watched, renamed, gone}) kavrin::resumeobject(m);
    runTo(25);
    EXPECT_EQ(var(renamed, "stats_timeup"), 0);  // the state: up
    EXPECT_EQ(api::get(api::rank(kavrin::up(kavrin::getvarnode(renamed, "cycletime")), 6)), 15);
    for (const char* v : {"stats_openstops", "stats_stops", "stats_timedown", "stats_timeup", "stats_availability"})
        EXPECT_EQ(var(unread, v), var(watched, v)) << v;
    EXPECT_EQ(var(unread, "stats_timeup"), 15);
    // A machine whose object leaves its node leaves its statistics behind.
    kavrin::sets(gone, "gone");
    EXPECT_EQ(var(gone, "stats_stops"), 1);
    EXPECT_EQ(var(gone, "stats_timedown"), 10);
    EXPECT_EQ(api::getrank(kavrin::getvarnode(unread, "stats_timeblocked")), 10);
}

// The variables are written when read and at the end of every reset and
// run; in between, the stored numbers may lag behind.
TEST_F(MachineTest, VariablesAreWrittenWhenReadAndWhenARunEnds) {
    TreeNode* m = machine("Lathe");
    TreeNode* stops = kavrin::getvarnode(m, "stats_stops");
    TreeNode* state = kavrin::getvarnode(m, "state");
    kavrin::resetmodel();
    kavrin::stopobject(m, 12);
    EXPECT_EQ(stops->data.number, 0);  // behind until looked at
    EXPECT_EQ(var(m, "state"), 12);
    EXPECT_EQ(stops->data.number, 1);  // a read of one writes them all

    kavrin::resumeobject(m);
    kavrin::stopobject(m, 7);
    runTo(5);
    EXPECT_EQ(stops->data.number, 2);
    EXPECT_EQ(state->data.number, 7);

    kavrin::deleteNode(m);  // a marked Machine that dies leaves nothing behind
    runTo(6);
    kavrin::resetmodel();
}

// The end of a run writes the variables of every Machine that changed,
// whether few of many changed or nearly all, also once one has died.
TEST_F(MachineTest, TheEndOfARunWritesEveryChangedMachine) {
    std::vector<TreeNode*> machines;
    for (int i = 0; i < 8; ++i) machines.push_back(machine("M" + std::to_string(i)));
    auto stored = [](TreeNode* m, const char* name) { return kavrin::getvarnode(m, name)->data.number; };
    kavrin::resetmodel();
    kavrin::stopobject(machines[3], 12);
    runTo(5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stored(machines[i], "stats_stops"), i == 3 ? 1 : 0) << i;

    kavrin::deleteNode(machines[1]);
    machines.erase(machines.begin() + 1);
    for (TreeNode* m : machines)
        if (m != machines[2]) kavrin::stopobject(m, 7);  // machines[2] is M3, down since 0
    runTo(6);
    for (TreeNode* m : machines) {
        EXPECT_EQ(stored(m, "stats_stops"), 1) << kavrin::getname(m);
        EXPECT_EQ(stored(m, "state"), m == machines[2] ? 12 : 7) << kavrin::getname(m);
    }
}

TEST_F(MachineTest, TheTraceRecordsOnlyWhileSwitchedOn) {
    TreeNode* m = machine("Lathe");
    kavrin::content::setMachineTraceEnabled(false);
    kavrin::resetmodel();
    kavrin::stopobject(m, 12);
    kavrin::resumeobject(m);
    EXPECT_TRUE(machineTrace().empty());
    EXPECT_EQ(var(m, "stats_stops"), 1);  // statistics are kept all the same

    kavrin::content::setMachineTraceEnabled(true);
    kavrin::stopobject(m, 12);
    EXPECT_EQ(machineTrace().size(), 1u);
}

// Each Machine's reset drops its own earlier changes; with many Machines
// that is one pass over the trace, and a change recorded after the reset
// stays.
TEST_F(MachineTest, AResetOfManyMachinesDropsEachOnesChangesOnce) {
    std::vector<TreeNode*> machines;
    for (int i = 0; i < 300; ++i) machines.push_back(machine("M" + std::to_string(i)));
    kavrin::resetmodel();
    for (TreeNode* m : machines) kavrin::stopobject(m, 12);
    ASSERT_EQ(machineTrace().size(), 300u);
    kavrin::resetmodel();
    EXPECT_TRUE(machineTrace().empty());
    kavrin::stopobject(machines[5], 12);
    ASSERT_EQ(machineTrace().size(), 1u);
    EXPECT_EQ(machineTrace()[0].member(), "M5");
}

}  // namespace
