// A fresh engine state: nothing of the model, the library, the events, the
// failure of the last run or the seed is left, and what the libraries
// wired in still works.
#include <string>
#include <vector>

#include "kavrin/engine/Random.h"
#include "kavrin/engine/TestHooks.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;
using Lines = std::vector<std::string>;

class EngineStateTest : public EngineTest {};

TEST_F(EngineStateTest, AFreshStateKeepsNothingOfTheOldButTheWiring) {
    kavrin::random::setseed(1);
    const double firstDraw = kavrin::random::uniform(0, 1, 3);

    TreeNode* r = newRecorder("r");
    recorder(r)->failTimerCode = 9;
    createevent(r, 5, 9, nullptr, nullptr);
    createevent(r, 7, 1, nullptr, nullptr);
    EXPECT_THROW(kavrin::runmodel(10), kavrin::RunError);
    kavrin::random::setseed(77);
    kavrin::random::uniform(0, 1, 3);
    ASSERT_GT(kavrin::liveNodeCount(), 2u);

    kavrin::freshEngineState();
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
    EXPECT_EQ(kavrin::eventsExecuted(), 0u);
    EXPECT_EQ(kavrin::time(), 0);
    EXPECT_FALSE(kavrin::modelWasReset());
    EXPECT_EQ(content(model()), 0u) << "the model is empty";
    EXPECT_EQ(node("/EngineTest", library()), nullptr) << "so is the library";
    EXPECT_EQ(kavrin::liveNodeCount(), 2u) << "only the two roots";
    EXPECT_EQ(kavrin::random::uniform(0, 1, 3), firstDraw) << "the default seed";

    // The handler test the content library gave still tells handlers: the
    // new object's events run, and the failed run is forgotten.
    journal().clear();
    TreeNode* s = newRecorder("s");
    kavrin::resetmodel();
    createevent(s, 2, 4, nullptr, nullptr);
    kavrin::runmodel(10);
    EXPECT_EQ(journal(), (Lines{"bind Recorder", "create Recorder speed 3", "reset s", "timer s 4 at 2"}));
}

TEST_F(EngineStateTest, NoFreshStateWhileTheModelRuns) {
    TreeNode* r = newRecorder("r");
    std::string refused;
    recorder(r)->onTimer = [&](TreeNode*, int) {
        try {
            kavrin::freshEngineState();
        } catch (const std::logic_error& e) {
            refused = e.what();
        }
    };
    createevent(r, 1, 1, nullptr, nullptr);
    kavrin::runmodel(5);
    EXPECT_EQ(refused, "restartEngine: the engine is in use");
    EXPECT_EQ(kavrin::getname(r), "r") << "the model is still there";
}

}  // namespace
