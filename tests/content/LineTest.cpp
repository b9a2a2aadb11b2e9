// The line's stations at the end of a warm-up: their counts start again
// from the clock, with the Machines', while parts keep moving.
#include <gtest/gtest.h>

#include <string>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/script/Script.h"

namespace {

namespace api = kavrin::api;

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavrin::content::registerContentClasses();
        kavrin::script::install();
    }
    void TearDown() override {
        kavrin::script::shutdown();
        kavrin::clearModel();
    }
    static TreeNode* station(const char* cls, const char* name, const char* variable = nullptr, double value = 0) {
        TreeNode* s =
            api::createinstance(api::node(("/Kavrin/" + std::string(cls)).c_str(), api::library()), api::model(), 0);
        api::setname(s, name);
        if (variable) api::set(kavrin::getvarnode(s, variable), value);
        return s;
    }
    static void connect(TreeNode* from, TreeNode* to) {
        CallPoint call{{Variant(from), Variant(to)}};
        kavrin::commands().at("connect")(call);
    }
    static double var(TreeNode* s, const char* name) { return api::get(kavrin::getvarnode(s, name)); }
};

TEST_F(LineTest, AWarmupRestartsTheCountsOfEveryStation) {
    // Source every 1 -> buffer of 3 -> M (2 a part) -> Sink: M finishes a
    // part at 3, 5, 7, ...; after the restart at 10, those of 11 to 19.
    TreeNode* source = station("Source", "In", "interarrivaltime", 1);
    TreeNode* buffer = station("Buffer", "B", "capacity", 3);
    TreeNode* m = station("Machine", "M", "cycletime", 2);
    TreeNode* sink = station("Sink", "Out");
    connect(source, buffer);
    connect(buffer, m);
    connect(m, sink);
    kavrin::resetmodel();
    kavrin::runmodel(10);
    ASSERT_EQ(var(sink, "stats_parts"), 4);
    const double held = var(buffer, "contents");
    kavrin::content::restartStatistics();
    EXPECT_EQ(var(sink, "stats_parts"), 0);
    EXPECT_EQ(var(source, "stats_parts"), 0);
    EXPECT_EQ(var(buffer, "stats_entered"), 0);
    EXPECT_EQ(var(buffer, "stats_maxcontents"), held);  // what it holds stays
    kavrin::runmodel(20);
    updatestates();
    EXPECT_EQ(var(sink, "stats_parts"), 5);
    EXPECT_EQ(var(m, "stats_parts"), 5);
    EXPECT_EQ(
        var(m, "stats_timeup") + var(m, "stats_timestarved") + var(m, "stats_timeblocked") + var(m, "stats_timedown"),
        10);
    // The buffer fills after the restart: full (3) from some time on.
    EXPECT_EQ(var(buffer, "stats_maxcontents"), 3);
    EXPECT_GT(var(source, "stats_timeblocked"), 0);
}

TEST_F(LineTest, AStopWhileBlockedHoldsThePartUntilTheMachineIsUpAgain) {
    // M1 (1 a part) -> M2 (5 a part), nothing between them. M1 is blocked
    // from 2 with its second part, down from 3 to 8; M2 finishes at 6 and
    // waits (a machine that is down gives nothing) until M1, up at 8, hands
    // it the part; M1 then makes the next by 9 and is blocked again.
    TreeNode* m1 = station("Machine", "M1", "cycletime", 1);
    TreeNode* m2 = station("Machine", "M2", "cycletime", 5);
    connect(m1, m2);
    kavrin::resetmodel();
    kavrin::runmodel(3);
    kavrin::stopobject(m1, 12);
    kavrin::runmodel(8);
    kavrin::resumeobject(m1);
    kavrin::runmodel(10);
    updatestates();
    struct Row {
        TreeNode* m;
        double up, down, starved, blocked, parts;
    };
    for (const Row& r : {Row{m1, 3, 5, 0, 2, 3}, Row{m2, 7, 0, 3, 0, 1}}) {
        EXPECT_EQ(var(r.m, "stats_timeup"), r.up) << kavrin::getname(r.m);
        EXPECT_EQ(var(r.m, "stats_timedown"), r.down) << kavrin::getname(r.m);
        EXPECT_EQ(var(r.m, "stats_timestarved"), r.starved) << kavrin::getname(r.m);
        EXPECT_EQ(var(r.m, "stats_timeblocked"), r.blocked) << kavrin::getname(r.m);
        EXPECT_EQ(var(r.m, "stats_parts"), r.parts) << kavrin::getname(r.m);
    }
    EXPECT_DOUBLE_EQ(var(m1, "stats_availability"), 0.5);
}

}  // namespace
