// The safety rules of the engine as a handler meets them: a reset or a run
// is not entered again from the code it calls, and what that code deletes
// dies at once but is freed only when the host's outermost call returns.
#include <stdexcept>
#include <string>

#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;

class InUseTest : public EngineTest {};

TEST_F(InUseTest, ResetAndRunAreRefusedFromTheCodeTheyCall) {
    TreeNode* a = newRecorder("a");
    std::string refused;
    recorder(a)->onTimer = [&](TreeNode*, int code) {
        try {
            if (code == 1) kavrin::resetmodel();
            if (code == 2) kavrin::runmodel(100);
        } catch (const std::logic_error& e) {
            refused += std::string(e.what()) + "\n";
        }
    };
    createevent(a, 1, 1, nullptr, nullptr);
    createevent(a, 2, 2, nullptr, nullptr);
    createevent(a, 3, 3, nullptr, nullptr);
    kavrin::runmodel(10);
    EXPECT_EQ(refused,
              "resetmodel: the model is running; call it from the model script, not from trigger code\n"
              "runmodel: the model is running; call it from the model script, not from trigger code\n");
    // Nothing of the run changed: every event ran, in order, to the stop.
    EXPECT_EQ(kavrin::eventsExecuted(), 3u);
    EXPECT_EQ(kavrin::time(), 10);
    EXPECT_FALSE(kavrin::modelBusy());
    kavrin::resetmodel();  // the script's own again
}

TEST_F(InUseTest, AHandlerThatDeletesItsOwnNodeRunsOnThroughKeptMemory) {
    TreeNode* a = newRecorder("a");
    TreeNode* involved = child("involved");
    const double aId = kavrin::nodeId(a);
    const std::size_t objects = kavrin::liveObjectCount();
    recorder(a)->onTimer = [&](TreeNode* inv, int) {
        kavrin::deleteNode(a);
        kavrin::deleteNode(inv);
        // Dead for every lookup at once, and no new node takes their ids...
        EXPECT_FALSE(kavrin::isAlive(aId));
        TreeNode* later = child("later");
        EXPECT_EQ(tonode(aId), nullptr);
        EXPECT_NE(kavrin::nodeId(later), aId);
        // ...nor their place in the tree, nor new events.
        EXPECT_EQ(transfernode(a, model()), 0);
        EXPECT_EQ(createevent(a, 1, 9, nullptr, nullptr), 0);
        EXPECT_EQ(createevent(later, 1, 9, nullptr, inv), 0);
        // The memory is still there for the code that holds it.
        EXPECT_EQ(kavrin::getname(inv), "involved");
        EXPECT_EQ(kavrin::liveObjectCount(), objects);
    };
    createevent(a, 1, 1, nullptr, involved);
    createevent(a, 2, 2, nullptr, involved);  // dropped: its object died
    kavrin::runmodel(10);
    EXPECT_EQ(journal().back(), "timer a 1 at 1");
    EXPECT_EQ(kavrin::eventsExecuted(), 1u);
    EXPECT_LT(kavrin::liveObjectCount(), objects);  // freed after the event
}

TEST_F(InUseTest, AnObjectThatDiedInsideACallIsStoppedAndResumedByNoOne) {
    TreeNode* a = newRecorder("a");
    journal().clear();
    EXPECT_EQ(kavrin::stopobject(a, 4), 1);
    EXPECT_EQ(kavrin::resumeobject(a), 1);
    {
        kavrin::CallInProgress call;
        kavrin::deleteNode(a);
        // Still readable, as a trigger's value may hold it, but empty.
        EXPECT_EQ(kavrin::stopobject(a, 4), 0);
        EXPECT_EQ(kavrin::resumeobject(a), 0);
    }
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop a 4", "resume a"}));
}

TEST_F(InUseTest, DataTakenOffANodeInsideACallIsFreedWhenTheCallReturns) {
    TreeNode* n = child("n");
    const std::size_t before = kavrin::liveObjectCount();
    nodeadddata(n, kavrin::kindCoupling);
    ASSERT_EQ(kavrin::liveObjectCount(), before + 1);
    {
        kavrin::CallInProgress outer;
        {
            kavrin::CallInProgress inner;
            kavrin::sets(n, "text now");
            EXPECT_EQ(nodedata(n), nullptr);
        }
        EXPECT_EQ(kavrin::liveObjectCount(), before + 1);  // an outer call may still hold it
    }
    EXPECT_EQ(kavrin::liveObjectCount(), before);
    // Outside any call it goes at once.
    nodeadddata(n, kavrin::kindCoupling);
    kavrin::sets(n, "again");
    EXPECT_EQ(kavrin::liveObjectCount(), before);
}

// A bundle is the one kind of data that goes at once inside a call: nothing
// but the host's bundle functions holds one. Under the sanitizers any read
// of a bundle after its node gave it up fails this test.
TEST_F(InUseTest, ABundleTakenOffInsideACallGoesAtOnceAndItsNodeReadsEmpty) {
    const Variant none;
    auto schedule = [&](const char* name) {
        TreeNode* b = child(name);
        nodeadddata(b, kavrin::kindBundle);
        addbundlefield(b, "breakRank", 1, 0);
        addbundlefield(b, "starTime", 1, 0);
        for (int i = 0; i < 200; ++i) addbundleentry(b, 1, i, none, none, none, none, none, none, none, none);
        return b;
    };
    TreeNode* replaced = schedule("replaced");
    TreeNode* deleted = schedule("deleted");
    TreeNode* cleared = schedule("cleared");
    {
        kavrin::CallInProgress outer;
        kavrin::CallInProgress inner;
        kavrin::sets(replaced, "a text now");
        kavrin::deleteNode(deleted);
        nodeadddata(cleared, kavrin::kindNumber);
        for (TreeNode* b : {replaced, deleted, cleared}) {
            EXPECT_EQ(getbundlenrentries(b), 0);
            EXPECT_TRUE(getbundlevalue(b, 0, Variant(1)).isNull());
            EXPECT_EQ(addbundleentry(b, 1, 2, none, none, none, none, none, none, none, none), 0);
            EXPECT_EQ(addbundlefield(b, "endTime", 1, 0), 0);
            EXPECT_EQ(kavrin::bundleStorageBytes(b), 0u);
        }
        // A new table in the same call has its own rows.
        TreeNode* again = schedule("again");
        EXPECT_EQ(getbundlenrentries(again), 200);
        EXPECT_EQ(getbundlevalue(again, 199, Variant(1)).toNumber(), 199);
    }
    EXPECT_EQ(kavrin::gets(replaced), "a text now");
}

}  // namespace
