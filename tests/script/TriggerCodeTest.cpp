// Lua trigger code run by the engine's nodefunction.
#include <stdexcept>

#include "ScriptFixture.h"

namespace {

class TriggerCode : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        code_ = kavrin::createChild(kavrin::api::model(), "code");
        // runcode(node, x): runs node's code with x as its first value.
        kavrin::registerCommand("runcode", [](CallPoint& call) {
            Variant none;
            Variant first = call.args.size() > 1 ? call.args[1] : Variant();
            return kavrin::api::nodefunction(call.args.at(0).toNode(), first, none, none, none, none, none, none,
                                             none, none, none);
        });
    }

    Variant call(TreeNode* code, const Variant& v1 = {}, const Variant& v2 = {}, const Variant& v10 = {}) {
        Variant none;
        return kavrin::api::nodefunction(code, v1, v2, none, none, none, none, none, none, none, v10);
    }

    TreeNode* code_ = nullptr;
};

TEST_F(TriggerCode, ParamGivesTheCallsValues) {
    kavrin::setcode(code_, "return param(1) + param(2)");
    EXPECT_EQ(call(code_, 2.0, 3.5).toNumber(), 5.5);

    kavrin::setcode(code_, "return param(10)");
    EXPECT_EQ(call(code_, {}, {}, Variant("tenth")).toText(), "tenth");

    kavrin::setcode(code_, "return param(1)");
    EXPECT_EQ(call(code_, kavrin::api::model()).toNode(), kavrin::api::model());

    kavrin::setcode(code_, "assert(param(0) == nil and param(11) == nil and param(3) == nil) return 1");
    EXPECT_EQ(call(code_, 1.0, 2.0).toNumber(), 1.0);
}

TEST_F(TriggerCode, TheFirstResultIsTheValue) {
    kavrin::setcode(code_, "local x = 1");
    EXPECT_TRUE(call(code_).isNull());
    kavrin::setcode(code_, "return 'a', 'b'");
    EXPECT_EQ(call(code_).toText(), "a");
    kavrin::setcode(code_, "return {1, 2}");
    EXPECT_EQ(call(code_).kind(), Variant::Kind::NumberArray);
}

TEST_F(TriggerCode, ChangedTextIsCompiledAgain) {
    kavrin::setcode(code_, "return 1");
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    kavrin::setcode(code_, "return 2");
    EXPECT_EQ(call(code_).toNumber(), 2.0);
    // A script changing the code between runs is seen at once too.
    run("setcode(node('/code'), 'return 3')");
    EXPECT_EQ(call(code_).toNumber(), 3.0);
}

TEST_F(TriggerCode, TwoNodesWithTheSameTextKeepTheirOwnChunks) {
    TreeNode* other = kavrin::createChild(kavrin::api::model(), "other");
    kavrin::setcode(code_, "counter = (counter or 0) + 1 return counter");
    kavrin::setcode(other, "return -param(1)");
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    EXPECT_EQ(call(other, 4.0).toNumber(), -4.0);
    EXPECT_EQ(call(code_).toNumber(), 2.0);
}

TEST_F(TriggerCode, NestedCodeGetsItsOwnValuesAndGivesBackTheOuter) {
    TreeNode* inner = kavrin::createChild(kavrin::api::model(), "inner");
    kavrin::setcode(inner, "return param(1) * 2");
    kavrin::setcode(code_, "local x = runcode(node('/inner'), 100) return param(1) + x");
    EXPECT_EQ(call(code_, 1.0).toNumber(), 201.0);
}

TEST_F(TriggerCode, ALuaErrorBecomesAnExceptionWithLuasMessage) {
    kavrin::setcode(code_, "local t = nil\nreturn t.field");
    try {
        call(code_);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("MODEL:/code:2: attempt to index a nil value"), std::string::npos) << message;
    }
    kavrin::setcode(code_, "return (");
    EXPECT_THROW(call(code_), std::runtime_error);
    kavrin::setcode(code_, "return print");
    EXPECT_THROW(call(code_), std::runtime_error);
    // The state is still usable afterwards.
    kavrin::setcode(code_, "return 9");
    EXPECT_EQ(call(code_).toNumber(), 9.0);
}

TEST_F(TriggerCode, ParamOutsideTriggerCodeIsNil) { run("assert(param(1) == nil)"); }

}  // namespace
