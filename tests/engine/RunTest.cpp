// Objects in a run: creation, reset order, events and their failures.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kavrin/engine/TestHooks.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;
using Lines = std::vector<std::string>;

// Runs recorder objects through creation, events, failures and resets, and checks what they did by
// the lines they leave in journal(). A test makes its objects, queues events with createevent,
// then calls runmodel or resetmodel. Creating an instance writes bind and create lines too, so a
// test that compares the whole journal clears it once its objects exist.
class RunTest : public EngineTest {};

TEST_F(RunTest, CreateInstanceCopiesVariablesBindsThenCreates) {
    TreeNode* obj = createinstance(recorderClass(), model(), 0);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(kavrin::getname(obj), "Recorder") << "named after its class";
    // The create line already reports speed 3, so the class's variables must be copied and bound
    // before the object's create code runs.
    EXPECT_EQ(journal(), (Lines{"bind Recorder", "create Recorder speed 3"}));
    TreeNode* speed = kavrin::getvarnode(obj, "speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(recorder(obj)->speed, speed) << "bound to the object's own copy";
    // Were this the class's own node, setting speed on one object would change it for the class as
    // well.
    EXPECT_NE(speed, kavrin::classVariable(recorderClass(), "speed"));
    EXPECT_EQ(ownerobject(speed), obj);
    EXPECT_EQ(recorder(obj)->holder, obj);
}

TEST_F(RunTest, CreateInstanceRefusesWhatIsNoClassOrMakesNoObject) {
    EXPECT_EQ(createinstance(child("plain"), model(), 0), nullptr);
    EXPECT_NE(console().find("createinstance failed"), std::string::npos);

    TreeNode* nothing = child("Nothing", recorderLibrary());
    kavrin::defineClass(nothing, "Nothing", recorderFactory);  // the factory knows no "Nothing"
    // Asked for before the counts are taken, so that nodes this call may make for the class are
    // not mistaken for leftovers of the refused creations.
    recorderClass();
    std::size_t before = content(model());
    std::size_t nodes = kavrin::liveNodeCount();
    EXPECT_EQ(createinstance(nothing, model(), 0), nullptr);
    EXPECT_EQ(content(model()), before) << "the half-made node is deleted";

    kavrin::failNextAllocation();
    EXPECT_EQ(createinstance(recorderClass(), model(), 0), nullptr);
    // The forced failure arrives as a thrown int 0. createinstance must catch it, report it on the
    // console and answer null.
    EXPECT_NE(console().find("integer failure 0"), std::string::npos);
    EXPECT_EQ(content(model()), before);
    EXPECT_EQ(kavrin::liveNodeCount(), nodes) << "no node is left behind";
}

TEST_F(RunTest, EqualTimesRunInCreationOrder) {
    TreeNode* obj = newRecorder("r");
    journal().clear();
    for (int code = 1; code <= 5; ++code) createevent(obj, 10, code, nullptr, nullptr);
    // Created last but due first: time decides, and creation order only breaks ties, here the five
    // events at 10.
    createevent(obj, 5, 0, nullptr, nullptr);
    kavrin::runmodel(100);
    EXPECT_EQ(journal(), (Lines{"timer r 0 at 5", "timer r 1 at 10", "timer r 2 at 10", "timer r 3 at 10",
                                "timer r 4 at 10", "timer r 5 at 10"}));
    EXPECT_EQ(kavrin::time(), 100) << "the clock ends at the stop time";
    EXPECT_EQ(kavrin::eventsExecuted(), 6u);
}

TEST_F(RunTest, ManyPendingEventsComeOutByTimeThenCreation) {
    TreeNode* obj = newRecorder("r");
    struct Seen {
        double time;
        int code;
    };
    std::vector<Seen> seen;
    recorder(obj)->onTimer = [&](TreeNode*, int code) { seen.push_back({kavrin::time(), code}); };
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay(0, 999);  // many ties among 50,000 events
    constexpr int kEvents = 50000;
    // The code doubles as the creation number, so among equal times the codes must rise strictly.
    // With 1000 possible delays, about 50 events share each time.
    for (int code = 0; code < kEvents; ++code) createevent(obj, delay(rng), code, nullptr, nullptr);
    EXPECT_EQ(kavrin::pendingEvents(), static_cast<std::size_t>(kEvents));
    // The longest delay is 999, so this stop leaves nothing pending.
    kavrin::runmodel(1000);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kEvents));
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LE(seen[i - 1].time, seen[i].time) << i;
        if (seen[i - 1].time == seen[i].time) {
            ASSERT_LT(seen[i - 1].code, seen[i].code) << i;
        }
    }
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
}

TEST_F(RunTest, EventsRunOnlyUpToTheStopAndTheClockNeverGoesBack) {
    TreeNode* obj = newRecorder("r");
    journal().clear();
    createevent(obj, 30, 1, nullptr, nullptr);
    kavrin::runmodel(20);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(kavrin::time(), 20);
    createevent(obj, -5, 2, nullptr, nullptr);  // due now
    kavrin::runmodel(10);                       // a stop in the past runs what is due now and keeps the clock
    EXPECT_EQ(journal(), (Lines{}));
    // The delay of -5 made an event due at 20, the clock at that moment, not at 15. A stop is
    // inclusive: running to exactly 20 takes this event, and running to exactly 30 below takes the
    // one created first.
    kavrin::runmodel(20);
    EXPECT_EQ(journal(), (Lines{"timer r 2 at 20"}));
    EXPECT_EQ(kavrin::time(), 20);
    kavrin::runmodel(30);
    EXPECT_EQ(journal(), (Lines{"timer r 2 at 20", "timer r 1 at 30"}));
}

TEST_F(RunTest, EventsOfDeletedObjectsOrInvolvedNodesAreDropped) {
    TreeNode* kept = newRecorder("kept");
    TreeNode* gone = newRecorder("gone");
    TreeNode* involved = child("involved");
    TreeNode* stays = child("stays");
    TreeNode* seenInvolved = nullptr;
    recorder(kept)->onTimer = [&](TreeNode* inv, int code) {
        if (code == 3) seenInvolved = inv;
    };
    journal().clear();
    // One event loses its object and one its involved node; the third keeps both and is the one
    // that may run.
    createevent(gone, 1, 1, nullptr, nullptr);
    createevent(kept, 2, 2, nullptr, involved);
    createevent(kept, 3, 3, nullptr, stays);
    kavrin::deleteNode(gone);
    kavrin::deleteNode(involved);
    kavrin::runmodel(10);
    EXPECT_EQ(journal(), (Lines{"timer kept 3 at 3"}));
    EXPECT_EQ(seenInvolved, stays);
}

// A failure stops the run with one message, not a console line; the model
// runs again only after a reset.
TEST_F(RunTest, AFailingTimerEventStopsTheRunUntilTheNextReset) {
    TreeNode* obj = newRecorder("fragile");
    // The recorder throws at code 7 instead of writing its timer line, which is why the journal
    // stays empty below.
    recorder(obj)->failTimerCode = 7;
    journal().clear();
    createevent(obj, 1, 7, nullptr, nullptr);
    createevent(obj, 2, 8, nullptr, nullptr);
    try {
        kavrin::runmodel(5);
        ADD_FAILURE() << "the run went on";
    } catch (const kavrin::RunError& e) {
        EXPECT_STREQ(e.what(), "runmodel failed at time 1: onTimerEvent of /fragile: integer failure 0");
    }
    // The clock stays at the failed event's time and does not move on to the stop at 5.
    EXPECT_EQ(kavrin::time(), 1);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(journal(), Lines{});
    // The event with code 8 is still pending here, yet the refused run must not execute it.
    EXPECT_THROW(kavrin::runmodel(5), kavrin::RunError);
    EXPECT_EQ(journal(), Lines{});

    kavrin::resetmodel();
    // The reset dropped the first event with code 8, so it is queued anew. Had the old one
    // survived, the journal would show two timer lines at 2.
    createevent(obj, 2, 8, nullptr, nullptr);
    kavrin::runmodel(5);
    EXPECT_EQ(journal(), (Lines{"reset fragile", "timer fragile 8 at 2"}));
}

TEST_F(RunTest, ResetClearsEventsAndResetsObjectsInTreeOrder) {
    TreeNode* outer = newRecorder("outer");
    // A child of outer, so the expected order is depth first: a walk level by level would reset
    // second before inner.
    newRecorder("inner", outer);
    child("plain");
    newRecorder("second");
    // Still pending when the run stops at 2, so the reset has both an event to drop and a clock to
    // turn back.
    createevent(outer, 5, 1, nullptr, nullptr);
    kavrin::runmodel(2);
    journal().clear();
    kavrin::resetmodel();
    EXPECT_EQ(kavrin::time(), 0);
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
    EXPECT_EQ(kavrin::eventsExecuted(), 0u);
    EXPECT_EQ(journal(), (Lines{"reset outer", "reset inner", "reset second"}));
}

TEST_F(RunTest, ClearModelDeletesObjectsAndFreesTheirMemory) {
    std::size_t before = kavrin::liveObjectCount();
    newRecorder("a");
    newRecorder("b");
    EXPECT_EQ(kavrin::liveObjectCount(), before + 2);
    // Queued for b, the last child, so that clearModel has a pending event to drop along with the
    // objects.
    createevent(last(model()), 1, 1, nullptr, nullptr);
    kavrin::clearModel();
    EXPECT_EQ(content(model()), 0);
    EXPECT_EQ(kavrin::liveObjectCount(), before);
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
}

TEST_F(RunTest, ConsoleAndFailureReports) {
    // _mpt writes text without ending the line and _mpr ends it, so the two calls make one console
    // line.
    _mpt("hello ");
    _mpt("world");
    _mpr();
    EX("could not bind", "Throwing...", 1);
    kavrin::reportCallFailure("someCall", "what went wrong");
    EXPECT_EQ(console(),
              "hello world\n"
              "kavrin: EX: could not bind Throwing... (1)\n"
              "kavrin: someCall failed: what went wrong\n");
    // Throws its argument by value, so the exception has the argument's own type. The description
    // is asked for inside the handler because only there is an exception current.
    const auto describe = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return kavrin::describeCurrentException();
        }
    };
    // An int is described with its value and a standard exception by its what() text; a thrown
    // double has no description of its own.
    EXPECT_EQ(describe(0), "integer failure 0");
    EXPECT_EQ(describe(std::runtime_error("broken")), "broken");
    EXPECT_EQ(describe(2.5), "unknown failure");
}

}  // namespace
