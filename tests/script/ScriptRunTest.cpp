// Running model scripts: files, errors, the console, the run and random
// groups, and the tree group on a small model.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ScriptFixture.h"

namespace {

using Scripts = ScriptTest;

// An existing file of that name is overwritten. The stream is a temporary that closes at the end
// of its statement, so the text is on disk before the path is returned. Removing the file is left
// to the caller.
std::string writeTemp(const std::string& name, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

TEST_F(Scripts, FilesRunAndFailWithOneClearMessage) {
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message, then rethrows the same exception so that the
                // surrounding EXPECT_THROW can check its type.
                kavrin::script::runFile("/nonexistent/model.lua");
            } catch (const kavrin::script::ScriptError& e) {
                EXPECT_STREQ(e.what(), "cannot open /nonexistent/model.lua");
                throw;
            }
        },
        kavrin::script::ScriptError);

    // The rows cover a syntax error, a runtime error and a raised one. In the last, the #! line is
    // skipped but still counted, so the error on the line after it is reported at 2.
    struct Case {
        const char* text;
        const char* expected;  // in the message, after the file's name
    } cases[] = {
        {"x = 1\nx = = 2\n", ":2:"},
        {"local t\n\nt.f = 1\n", ":3: attempt to index"},
        {"error('stop here')\n", ":1: stop here"},
        {"#!/usr/bin/env kavrin\nerror('second line')\n", ":2: second line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = writeTemp("kavrin_script_test.lua", c.text);
        try {
            kavrin::script::runFile(path);
            // This failure is not fatal, so the loop still goes on to remove the file.
            ADD_FAILURE() << "no error";
        } catch (const kavrin::script::ScriptError& e) {
            std::string message = e.what();
            // The position must follow the path directly, as in path:3: attempt to index.
            EXPECT_NE(message.find(path + c.expected), std::string::npos) << message;
        }
        std::remove(path.c_str());
    }

    std::string path = writeTemp("kavrin_script_ok.lua", "print('from file')\n");
    kavrin::script::runFile(path);
    EXPECT_EQ(console_.text(), "from file\n");
    std::remove(path.c_str());
}

TEST_F(Scripts, PrintFollowsLuasToString) {
    // Arguments are joined by tabs and floats keep their mark, so 10.0 does not shrink to 10. The
    // bare print() gives the empty line, and a node prints as its path.
    run("print(1, 2.5, 10.0, 'x', nil, true, -0.0, 1e100)\nprint()\nprint(model())");
    EXPECT_EQ(console_.text(), "1\t2.5\t10.0\tx\tnil\ttrue\t-0.0\t1e+100\n\nMODEL:/\n");
}

TEST_F(Scripts, PrintGoesToTheConsoleInOrderWithTheHost) {
    run("print('a')");
    // These two host calls together make the line b, which must land between the two script lines.
    kavrin::api::_mpt("b");
    kavrin::api::_mpr();
    run("print('c')");
    EXPECT_EQ(console_.text(), "a\nb\nc\n");
}

TEST_F(Scripts, RunmodelIsNoted) {
    EXPECT_FALSE(kavrin::script::runmodelCalled());
    // resetmodel alone must leave the flag down; only the runmodel call below raises it.
    run("resetmodel()\nassert(time() == 0)");
    EXPECT_FALSE(kavrin::script::runmodelCalled());
    run("runmodel(10)");
    EXPECT_TRUE(kavrin::script::runmodelCalled());
}

TEST_F(Scripts, RandomFunctionsDrawFromTheHostsStreams) {
    // The host draws first from the seed, and the script then seeds again with 99 and must get the
    // same two numbers.
    kavrin::random::setseed(99);
    double s0 = kavrin::random::uniform(0, 1, 0);
    double s2 = kavrin::random::exponential(0, 1, 2);
    // u and e are drawn straight after the seeding, in the host's order, to match s0 and s2. A
    // missing or nil stream means 0, and 2.7 and '2' both mean 2. Both outcomes of bernoulli are
    // 7, so its result is known whatever is drawn. A forced uniform is returned as given: 0.25,
    // not 25, for the range 0 to 100.
    run("setseed(99)\n"
        "u = uniform(0, 1)\n"
        "e = exponential(0, 1, 2.7)\n"
        "d = duniform(1, 3)\n"
        "b = bernoulli(0.5, 7, 7)\n"
        "assert(math.type(d) == 'integer' and d >= 1 and d <= 3)\n"
        "assert(b == 7 and math.type(b) == 'integer')\n"
        "for _, f in ipairs{normal, triangular, lognormal, weibull, gamma, erlang} do\n"
        "  assert(type(f(1, 2, 1.5, 3)) == 'number')\n"
        "end\n"
        "setseed(99)\n"
        "assert(uniform(0, 1, nil) == u and exponential(0, 1, '2') == e, 'a stream of nil or of a text')\n"
        "forceuniforms({0.25})\n"
        "assert(uniform(0, 100) == 0.25)");
    char expected[80];
    // Seventeen significant digits tell any two doubles apart, so equal texts mean equal values. u
    // and e are globals, which lets the later chunk print them.
    std::snprintf(expected, sizeof expected, "%.17g %.17g\n", s0, s2);
    // Drops whatever is on the console so far, so the comparison sees the one printed line alone.
    console_.clear();
    run("print(string.format('%.17g %.17g', u, e))");
    EXPECT_EQ(console_.text(), expected);
}

TEST_F(Scripts, TreeGroupWalksAndEditsTheModel) {
    // Ranks count from 1, so the second child b has rank 2. Lua finds a userdata or table key by
    // identity, so seen[node('/a')] is found only if node hands out the very value held in a. The
    // last line shows that nil is accepted where a node is expected and gives empty answers.
    run("local m = model()\n"
        "local a = nodeinsertinto(m)\n"
        "setname(a, 'a')\n"
        "local b = nodeinsertinto(m)\n"
        "setname(b, 'b')\n"
        "assert(content(m) == 2 and math.type(content(m)) == 'integer')\n"
        "assert(first(m) == a and last(m) == b and rank(m, 2) == b)\n"
        "assert(getrank(b) == 2 and up(b) == m and getname(b) == 'b')\n"
        "assert(node('/b') == b and node('/x', m) == nil and node('MODEL:/a') == a)\n"
        "set(a, 4.5)\n"
        "assert(get(a) == 4.5)\n"
        "set(a, b)\n"
        "assert(tonode(get(a)) == b, 'a node is stored as its id')\n"
        "sets(b, 'text')\n"
        "assert(gets(b) == 'text')\n"
        "assert(tostring(b) == 'MODEL:/b', tostring(b))\n"
        "assert(tonode(nil) == nil and tonode(b) == b)\n"
        "local seen = {[a] = 'A'}\n"
        "assert(seen[node('/a')] == 'A', 'one Lua value per node')\n"
        "assert(getname(nil) == '' and content(nil) == 0 and first(nil) == nil)");
}

TEST_F(Scripts, WrongArgumentKindsAreLuaErrors) {
    // These are wrong kinds or missing values, unlike nil, which getname accepts. A text is
    // refused as a stream only when it does not read as a number: '2' works, 'x' does not.
    const char* bad[] = {"getname(5)",        "getname('x')",    "rank(model(), 'x')", "setname(model())",
                         "set(model(), 'x')", "uniform('a', 1)", "uniform(0, 1, 'x')", "stopobject(nil, {})"};
    for (const char* chunk : bad) {
        SCOPED_TRACE(chunk);
        EXPECT_NE(failure(chunk).find("bad argument"), std::string::npos);
    }
}

TEST_F(Scripts, ShutdownAndInstallGiveAFreshState) {
    run("leftover = 1");
    // TearDown will call shutdown once more, this time for the state installed here.
    kavrin::script::shutdown();
    kavrin::script::install();
    run("assert(leftover == nil)");
}

}  // namespace
