// Lua trigger code run by the engine's nodefunction.
#include <stdexcept>
#include <string>

#include "ScriptFixture.h"

namespace {

// Gives each test a node named code under the model, and a runcode command through which a script
// can itself enter nodefunction, as the nesting test needs. code_ does not own its node: the base
// TearDown clears the model, so a test that deletes the node must store its replacement here.
class TriggerCode : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        code_ = kavrin::createChild(kavrin::api::model(), "code");
        // runcode(node, x): runs node's code with x as its first value.
        kavrin::registerCommand("runcode", [](CallPoint& call) {
            Variant none;
            // x may be left out and is then null; the node may not, since at(0) throws on an empty
            // list.
            Variant first = call.args.size() > 1 ? call.args[1] : Variant();
            return kavrin::api::nodefunction(call.args.at(0).toNode(), first, none, none, none, none, none, none, none,
                                             none, none);
        });
    }

    // Fills only the first, second and tenth values, which is enough to test both ends of param's
    // range; the third to ninth are null.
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

    // 0 and 11 lie just outside the range 1 to 10, and 3 is inside it but was passed as null. The
    // returned 1 shows that the assert was passed.
    kavrin::setcode(code_, "assert(param(0) == nil and param(11) == nil and param(3) == nil) return 1");
    EXPECT_EQ(call(code_, 1.0, 2.0).toNumber(), 1.0);
}

TEST_F(TriggerCode, TheFirstResultIsTheValue) {
    // Code without a return gives a null Variant, not an error.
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
    // The second call runs unchanged text and must give the same result as the first.
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    kavrin::setcode(code_, "return 2");
    EXPECT_EQ(call(code_).toNumber(), 2.0);
    // A script changing the code between runs is seen at once too.
    run("setcode(node('/code'), 'return 3')");
    EXPECT_EQ(call(code_).toNumber(), 3.0);
    // A text given as plain text, and an earlier text given again.
    kavrin::sets(code_, "return 4");
    EXPECT_EQ(call(code_).toNumber(), 4.0);
    kavrin::setcode(code_, "return 1");
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    // A node made where a deleted one was runs its own text.
    for (int i = 0; i < 20; ++i) {
        // code_ dangles after the delete and is replaced at once. Each round has a different text,
        // so a chunk left from the round before would give the wrong number.
        kavrin::deleteNode(code_);
        code_ = kavrin::createChild(kavrin::api::model(), "code");
        kavrin::setcode(code_, "return " + std::to_string(i));
        EXPECT_EQ(call(code_).toNumber(), static_cast<double>(i));
    }
}

TEST_F(TriggerCode, TwoNodesWithTheSameTextKeepTheirOwnChunks) {
    TreeNode* other = kavrin::createChild(kavrin::api::model(), "other");
    // counter is a global of the shared state, so it outlives the call: 1 on the first run and 2
    // on the second, although the other node's code runs in between.
    kavrin::setcode(code_, "counter = (counter or 0) + 1 return counter");
    kavrin::setcode(other, "return -param(1)");
    EXPECT_EQ(call(code_).toNumber(), 1.0);
    EXPECT_EQ(call(other, 4.0).toNumber(), -4.0);
    EXPECT_EQ(call(code_).toNumber(), 2.0);
}

TEST_F(TriggerCode, NestedCodeGetsItsOwnValuesAndGivesBackTheOuter) {
    TreeNode* inner = kavrin::createChild(kavrin::api::model(), "inner");
    kavrin::setcode(inner, "return param(1) * 2");
    // The outer param(1) is read after the nested call on purpose. The inner code gives 100 * 2 =
    // 200 and the outer value is 1 again, so the sum is 201; had the inner value stayed in place
    // it would be 300.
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
        // The message carries the line number and the text of that line ahead of Lua's own words.
        EXPECT_NE(message.find("at line 2: return t.field: attempt to index a nil value"), std::string::npos)
            << message;
    }
    // Two more ways to fail: text that does not compile, and a result, the function print, that
    // has no Variant form.
    kavrin::setcode(code_, "return (");
    EXPECT_THROW(call(code_), std::runtime_error);
    kavrin::setcode(code_, "return print");
    EXPECT_THROW(call(code_), std::runtime_error);
    // The state is still usable afterwards.
    kavrin::setcode(code_, "return 9");
    EXPECT_EQ(call(code_).toNumber(), 9.0);
}

TEST_F(TriggerCode, ParamTruncatesItsNumberTowardZero) {
    // Integers take a quicker road than other numbers; both must agree.
    const struct {
        const char* index;
        // 0 can stand for nil because the values passed in are 10 and 20.
        double expected;  // 0: nil
    } cases[] = {
        {"1", 10}, {"2.9", 20}, {"'2'", 20},  {"'1.5'", 10},          {"0.5", 0},
        {"-1", 0}, {"2^40", 0}, {"-2^40", 0}, {"math.maxinteger", 0}, {"math.mininteger", 0},
    };
    for (const auto& c : cases) {
        kavrin::setcode(code_, std::string("return param(") + c.index + ")");
        // With 10 and 20 as the values, 2.9 becomes 2 and gives 20, while 0.5 becomes 0, which is
        // out of range, and gives nil. The huge indexes must give nil too, not wrap round to a
        // valid one.
        const Variant v = call(code_, 10.0, 20.0);
        if (c.expected == 0)
            EXPECT_TRUE(v.isNull()) << c.index;
        else
            EXPECT_EQ(v.toNumber(), c.expected) << c.index;
    }
    // A text that reads as a number is accepted as an index, but this one does not and raises an
    // error.
    kavrin::setcode(code_, "return param('one')");
    EXPECT_THROW(call(code_, 10.0), std::runtime_error);
}

TEST_F(TriggerCode, TheTextRunsAsItStandsWhateverItsShape) {
    // The text is run as written: the arguments of the chunk (none), a
    // comment on its last line, text that would close a surrounding body.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"return select('#', ...)", 0},
        {"return 7 -- the last line, no line end", 7},
        {"local a = 2\nreturn a * param(1) --[[ a long\ncomment ]]", 6},
        {"do return 4 end", 4},
    };
    // Each text is called with 3, so the third gives 2 * 3 = 6. The first still counts no
    // arguments: values reach the code through param, not through the dots.
    for (const auto& c : cases) {
        kavrin::setcode(code_, c.text);
        EXPECT_EQ(call(code_, 3.0).toNumber(), c.expected) << c.text;
    }
    // The first two would compile if the text were pasted into a function body, because their end
    // would close it. As chunks on their own, all three are syntax errors.
    for (const char* bad : {"end, function() return 1", "end return 1", "return 1 end"}) {
        kavrin::setcode(code_, bad);
        EXPECT_THROW(call(code_), std::runtime_error) << bad;
    }
    kavrin::setcode(code_, "local t = nil\n\nreturn t.field");
    try {
        call(code_);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        std::string message = e.what();
        // The blank line counts and nothing is added in front of the text, so the reported line is
        // the one in the node's own code.
        EXPECT_NE(message.find("at line 3: return t.field: attempt to index a nil value (local 't')"),
                  std::string::npos)
            << message;
    }
}

// run does not pass through nodefunction, so no call's values are in force; param can still be
// called and answers nil instead of raising an error.
TEST_F(TriggerCode, ParamOutsideTriggerCodeIsNil) { run("assert(param(1) == nil)"); }

}  // namespace
