// Lua values crossing into commands as Variants and back, through a command
// registered the way the loader registers a module's.
#include <stdexcept>

#include "ScriptFixture.h"

namespace {

// The last call's arguments, as the command saw them.
CallPoint lastCall;

// Puts echo in place for each test: the command copies its call point into lastCall and hands its
// first argument back, so one call shows both directions, what the command received and what Lua
// got in return. lastCall is shared by this file's tests, so it is emptied first and no test can
// pass on an earlier one's arguments.
class ScriptConversions : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        lastCall = {};
        kavrin::registerCommand("echo", [](CallPoint& call) {
            lastCall = call;
            // front() on an empty list is undefined, so a call without arguments answers with a
            // null Variant.
            return call.args.empty() ? Variant() : call.args.front();
        });
    }
};

struct Case {
    const char* lua;        // the argument
    Variant::Kind kind;     // as the command sees it
    // 0 for null and for an empty array, 1 for a single value, the element count for an array.
    std::size_t size;       // Variant::size()
    const char* backCheck;  // Lua condition on r, the value handed back
};

TEST_F(ScriptConversions, EachKindCrossesBothWays) {
    // Not every row comes back as it went in: 7 returns as a float, true returns as 1, and an
    // empty table, with no element to show its kind, counts as a number array. The doubled
    // backslash leaves the escape for Lua to read, so the C string stays whole while the Lua text
    // holds a zero byte.
    const Case cases[] = {
        {"nil", Variant::Kind::Null, 0, "r == nil"},
        {"2.5", Variant::Kind::Number, 1, "r == 2.5"},
        {"7", Variant::Kind::Number, 1, "r == 7 and math.type(r) == 'float'"},
        {"true", Variant::Kind::Number, 1, "r == 1"},
        {"'abc'", Variant::Kind::Text, 1, "r == 'abc'"},
        {"'a\\0b'", Variant::Kind::Text, 1, "r == 'a\\0b'"},
        {"model()", Variant::Kind::Node, 1, "r == model() and rawequal(r, model())"},
        {"{1, 2.5, 3}", Variant::Kind::NumberArray, 3, "#r == 3 and r[2] == 2.5"},
        {"{'x', 'y'}", Variant::Kind::TextArray, 2, "#r == 2 and r[1] == 'x'"},
        {"{model(), library()}", Variant::Kind::NodeArray, 2, "#r == 2 and r[2] == library()"},
        {"{}", Variant::Kind::NumberArray, 0, "type(r) == 'table' and #r == 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        // For 2.5 the chunk reads: local r = echo(2.5), then assert(r == 2.5, ...). The check has
        // to sit in the same chunk, since r is a local.
        run(std::string("local r = echo(") + c.lua + ")\nassert(" + c.backCheck + ", 'came back as ' .. tostring(r))");
        // A nil argument still counts as one. The fatal form stops the test before args[0] is read
        // from an empty list.
        ASSERT_EQ(lastCall.args.size(), 1u);
        EXPECT_EQ(lastCall.args[0].kind(), c.kind);
        EXPECT_EQ(lastCall.args[0].size(), c.size);
    }
}

TEST_F(ScriptConversions, ValuesArriveInOrderAndIntact) {
    run("echo(1.5, 'two', model(), {4, 5})");
    ASSERT_EQ(lastCall.args.size(), 4u);
    EXPECT_EQ(lastCall.args[0].toNumber(), 1.5);
    EXPECT_EQ(lastCall.args[1].toText(), "two");
    EXPECT_EQ(lastCall.args[2].toNode(), kavrin::api::model());
    // numbers() gives a pointer, so it must be known to be non-null before the next check
    // dereferences it.
    ASSERT_NE(lastCall.args[3].numbers(), nullptr);
    EXPECT_EQ(*lastCall.args[3].numbers(), (std::vector<double>{4, 5}));
}

TEST_F(ScriptConversions, ValuesWithoutAVariantFormAreRefusedByName) {
    // The mixed tables come in both orders, so looking at the first element alone is not enough to
    // choose an array kind.
    const char* refused[] = {"function() end", "{1, 'a'}", "{'a', 2}",
                             "{model(), 1}",   "{{1}}",    "coroutine.create(print)"};
    for (const char* lua : refused) {
        SCOPED_TRACE(lua);
        // The valid 1 in front makes the refused value the second argument, so the message has to
        // give its real position and not just the first.
        std::string message = failure(std::string("echo(1, ") + lua + ")");
        EXPECT_NE(message.find("echo: argument 2"), std::string::npos) << message;
    }
}

TEST_F(ScriptConversions, HostArraysComeBackAsSequences) {
    kavrin::registerCommand("arrays", [](CallPoint& call) {
        switch (call.args.front().toInt()) {
        case 1: return Variant(std::vector<int>{3, 4});
        case 2: return Variant(std::vector<std::string>{"p", "q"});
        // The null sits in the middle on purpose: three host entries become a sequence of two, and
        // library() moves from place 3 to place 2. A nil kept inside a Lua table would leave its
        // length ill-defined.
        default: return Variant(std::vector<TreeNode*>{kavrin::api::model(), nullptr, kavrin::api::library()});
        }
    });
    run("local a = arrays(1)\n"
        "assert(#a == 2 and a[1] == 3 and math.type(a[1]) == 'integer')\n"
        "local t = arrays(2)\n"
        "assert(#t == 2 and t[2] == 'q')\n"
        "local n = arrays(3)\n"
        "assert(#n == 2 and n[1] == model() and n[2] == library(), 'null nodes are left out')");
}

TEST_F(ScriptConversions, DeletedNodeIsNilEverywhere) {
    TreeNode* gone = kavrin::createChild(kavrin::api::model(), "gone");
    // held is a global because the later chunks need this same Lua value after the node is gone.
    run("held = node('/gone')\nassert(getname(held) == 'gone')");
    kavrin::deleteNode(gone);
    run("assert(getname(held) == '')\n"
        "assert(tostring(held) == '(deleted node)')\n"
        "assert(echo(held) == nil)\n"
        "assert(first(held) == nil and content(held) == 0)");
    // The command still sees the Node kind, only with a null pointer, while the script gets plain
    // nil back from echo.
    EXPECT_EQ(lastCall.args.at(0).kind(), Variant::Kind::Node);
    EXPECT_EQ(lastCall.args.at(0).toNode(), nullptr);
    // The node made next may take the dead one's place: the held value
    // still names no node.
    kavrin::createChild(kavrin::api::model(), "next");
    run("assert(held ~= node('/next') and getname(held) == '')\n"
        "assert(getmetatable(held) == false, 'the node metatable stays closed')");
}

using ScriptCommands = ScriptConversions;

TEST_F(ScriptCommands, AFailingCommandStopsTheScriptAndTheConsoleKeepsTheReport) {
    // The return type must be spelled out: the body only throws, so it would otherwise be deduced
    // as void.
    kavrin::registerCommand("explode", [](CallPoint&) -> Variant { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so this failure has no what() and its message must be built
    // from the number.
    kavrin::registerCommand("intfail", [](CallPoint&) -> Variant { throw 0; });

    // reached is a global so that the check below, run as another chunk, can tell whether the
    // second line was executed.
    std::string message = failure("explode()\nreached = true");
    EXPECT_NE(message.find("test:1:"), std::string::npos) << message;
    EXPECT_NE(message.find("explode failed: boom"), std::string::npos) << message;
    EXPECT_NE(console_.text().find("kavrin: explode failed: boom\n"), std::string::npos) << console_.text();
    run("assert(reached == nil)");

    message = failure("intfail()");
    EXPECT_NE(message.find("intfail failed: integer failure 0"), std::string::npos) << message;

    // A script may catch the failure and go on.
    run("local ok, err = pcall(explode)\nassert(not ok and err:find('explode failed: boom'))");
}

TEST_F(ScriptCommands, ACommandRegisteredLaterIsReachable) {
    // Looks the name up while it is still unknown: if that miss were remembered, the call after
    // the registration would fail.
    run("assert(latecomer == nil)");
    kavrin::registerCommand("latecomer", [](CallPoint&) { return Variant(5.0); });
    run("assert(latecomer() == 5)");
}

TEST_F(ScriptCommands, AScriptGlobalHidesACommandOfTheSameName) {
    // The registered echo would answer nil to a call without arguments, so 'mine' can only come
    // from the script's function.
    run("echo = function() return 'mine' end\nassert(echo() == 'mine')");
}

}  // namespace
