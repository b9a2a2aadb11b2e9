// Saving a model and opening it again, with the built module loaded as the
// host loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "host/SimpleDataType.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/script/Script.h"
#include "tests/persist/ThreeMachineModel.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace api = kavrin::api;
using kavrin::persist::ModelFileError;
using nlohmann::json;

// Saves the model as JSON text, opens that text again and compares what comes back: schedules,
// break variables, every kind of node data and the saved bytes themselves. The later tests feed
// the opener cut, edited and oversized input and check that a refusal carries a message and leaves
// the open model as it was. All tests work on the one model, clock and random generator of the
// process, so the fixture loads the module, registers the classes and seeds the generator before
// each test. Node pointers do not outlive a clear or an open, which is why the helpers look nodes
// up by path and compare names and values.
const char* workshop = persist_test::threeMachineModel;

class ModelFileTest : public ::testing::Test {
protected:
    // The seed is fixed here so that a run can be repeated; a test that runs the model a second
    // time has to set the same seed again.
    void SetUp() override {
        kavrin::loader::load(OSTRELLE_BIN_DIR "/libOstrelle.so");
        kavrin::content::registerContentClasses();
        kavrin::script::install();
        kavrin::random::setseed(7);
    }
    // The model goes before the libraries are unloaded, because destroying the module's objects in
    // it needs the module's code.
    void TearDown() override {
        kavrin::script::shutdown();
        kavrin::clearModel();
        kavrin::loader::unloadAll();
    }

    // A script error becomes a test failure with its message. FAIL returns from this helper only,
    // so the calling test goes on after it.
    void run(const std::string& source) {
        try {
            kavrin::script::runString(source, "=test");
        } catch (const kavrin::script::ScriptError& e) {
            FAIL() << e.what();
        }
    }

    // The message an open of text gives, or "" when it opened.
    std::string openFailure(const std::string& text, const kavrin::persist::Limits& limits = {}) {
        // Only ModelFileError counts as a refusal. Any other exception passes through and fails
        // the test, which is how the damaged-file test notices an error the opener did not turn
        // into its own.
        try {
            kavrin::persist::openModelText(text, "bad.json", limits);
        } catch (const ModelFileError& e) {
            return e.what();
        }
        return {};
    }

    void runWorkshop() {
        run(workshop);
        kavrin::resetmodel();
        kavrin::runmodel(250);  // half way: cursors stand inside the schedules
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it is in place
    // while the module loads and while models are opened.
    test_support::ConsoleCapture console_;
};

// Looks the manager up on each call, since clearing or opening a model replaces the node.
TreeNode* managerVar(const char* name) { return kavrin::getvarnode(api::node("/BreakManager", api::model()), name); }

// The three columns of a schedule table in field order: breakRank, starTime, endTime. The default
// comparison is exact, with no tolerance for rounding.
struct Entry {
    double rank, start, end;
    bool operator==(const Entry&) const = default;
};

// A copy of one member's schedule that stays valid after the model is cleared. The member is
// therefore kept by name and not by node.
struct Schedule {
    std::string member;
    double cursor = -1;
    std::vector<std::string> fields;
    std::vector<Entry> entries;
    bool operator==(const Schedule&) const = default;
};

// Reads one Schedule per entry of the manager's member list. Ranks of child nodes count from 1,
// while fields and entries of a bundle count from 0, so the loops start differently.
std::vector<Schedule> schedules() {
    std::vector<Schedule> out;
    TreeNode* list = managerVar("memberList");
    for (int i = 1; i <= api::content(list); ++i) {
        TreeNode* entry = api::rank(list, i);
        TreeNode* table = kavrin::childNamed(entry, "_table");
        Schedule s;
        s.member = kavrin::getname(api::tonode(api::get(entry)));
        // The cursor is a bound value of the object on the entry node, not a child node, so it is
        // asked for by its bind name.
        EXPECT_TRUE(kavrin::getBoundValue(api::nodedata(entry), "_index", s.cursor));
        for (int f = 0; f < kavrin::bundleFieldCount(table); ++f) s.fields.push_back(kavrin::bundleFieldName(table, f));
        for (int e = 0; e < api::getbundlenrentries(table); ++e)
            s.entries.push_back({api::getbundlevalue(table, e, Variant(0.0)).toNumber(),
                                 api::getbundlevalue(table, e, Variant(1.0)).toNumber(),
                                 api::getbundlevalue(table, e, Variant(2.0)).toNumber()});
        out.push_back(s);
    }
    return out;
}

// Every variable of both breaks, code as its source.
std::vector<std::string> breakVariables() {
    std::vector<std::string> out;
    for (const char* name : {"/BreakManager/Failures", "/BreakManager/Cleaning"}) {
        TreeNode* vars = kavrin::variables(api::node(name, api::model()));
        for (int i = 1; i <= api::content(vars); ++i) {
            TreeNode* v = api::rank(vars, i);
            // One line per variable, with its name, kind, content and number of children, so a
            // lost subnode or code turned into plain text shows up as a difference.
            out.push_back(kavrin::getname(v) + (kavrin::isCode(v) ? " code " : " = ") +
                          (static_cast<int>(api::getdatatype(v)) == kavrin::kindNumber ? std::to_string(api::get(v))
                                                                                       : kavrin::gets(v)) +
                          " children " + std::to_string(api::content(v)));
        }
    }
    return out;
}

TEST_F(ModelFileTest, OpenGivesBackTheSchedulesCursorsAndBreaksAndSavesTheSameBytes) {
    runWorkshop();
    const std::vector<Schedule> before = schedules();
    const std::vector<std::string> variablesBefore = breakVariables();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_GT(before[0].cursor, 0);  // the walk has moved on
    const std::string saved = kavrin::persist::saveModelText();
    // The byte comparison after reopening means something only if saving is repeatable and does
    // not change the model.
    EXPECT_EQ(kavrin::persist::saveModelText(), saved) << "two saves of one model differ";

    // With the old model gone, whatever is compared below can come only from the saved text.
    kavrin::clearModel();
    kavrin::persist::openModelText(saved, "workshop.json");
    EXPECT_EQ(schedules(), before);
    EXPECT_EQ(breakVariables(), variablesBefore);
    // The clock is part of the save, but pending events are not: the opened model stands at 250
    // with an empty event list.
    EXPECT_EQ(kavrin::time(), 250);
    EXPECT_EQ(kavrin::pendingEvents(), 0u);
    // The breaks came back registered (not registered twice: no onCreate).
    EXPECT_EQ(api::content(managerVar("breakList")), 2);
    EXPECT_EQ(kavrin::persist::saveModelText(), saved) << "an opened model saves differently";
    // Neither the run nor the save and open may print anything to the console.
    EXPECT_EQ(console_.text(), "");
}

TEST_F(ModelFileTest, AnOpenedModelRunsAsTheOriginalDidWithTheSameSeed) {
    // Turns the machine trace into text, so that the first run's result survives the second run
    // and can be compared as a whole.
    auto trace = [] {
        std::string out;
        for (const auto& c : kavrin::content::machineTrace())
            out += std::to_string(c.time) + " " + c.member() + (c.down ? " down\n" : " up\n");
        return out;
    };
    kavrin::content::setMachineTraceEnabled(true);
    run(workshop);
    // Saved before the first reset and run, so both runs start from the same unrun model.
    const std::string saved = kavrin::persist::saveModelText();
    kavrin::resetmodel();
    kavrin::runmodel(480);
    const std::string original = trace();
    const std::vector<Schedule> ran = schedules();

    kavrin::clearModel();
    // The first run drew from the generator, so it goes back to SetUp's seed. Without this the
    // second run would get other random times.
    kavrin::random::setseed(7);
    kavrin::persist::openModelText(saved, "workshop.json");
    kavrin::resetmodel();
    kavrin::runmodel(480);
    kavrin::content::setMachineTraceEnabled(false);
    // Two empty traces would be equal too; this makes sure machines really went down and up.
    EXPECT_GT(original.size(), 100u);
    EXPECT_EQ(trace(), original);
    EXPECT_EQ(schedules(), ran);
}

TEST_F(ModelFileTest, AScheduleIsRestoredThroughItsBind) {
    runWorkshop();
    json doc = json::parse(kavrin::persist::saveModelText());
    // The first schedule's "_index" node, found by name wherever it is.
    std::vector<json*> indexNodes;
    std::function<void(json&)> find = [&](json& n) {
        // value() throws on anything but an object, so the type is checked first.
        if (n.is_object() && n.value("name", "") == "_index") indexNodes.push_back(&n);
        // The guard ends the recursion: iterating over a plain JSON value yields that same value
        // again, and find would never return.
        if (n.is_object() || n.is_array())
            for (auto& c : n) find(c);
    };
    find(doc["tree"]);
    ASSERT_EQ(indexNodes.size(), 3u);
    const double saved[] = {2.9, -0.5, 1.0};
    // The numbers are chosen to show the conversion to a whole cursor: 2.9 becomes 2 and -0.5
    // becomes 0, where rounding down would give -1.
    for (std::size_t i = 0; i < 3; ++i) (*indexNodes[i])["number"] = saved[i];
    // No clearModel here: a successful open replaces the model that is there.
    kavrin::persist::openModelText(doc.dump(), "edited.json");

    const std::vector<Schedule> opened = schedules();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].cursor, 2);  // toward zero
    EXPECT_EQ(opened[1].cursor, 0);
    EXPECT_EQ(opened[2].cursor, 1);
    for (const Schedule& s : opened) {
        EXPECT_EQ(s.fields, (std::vector<std::string>{"breakRank", "starTime", "endTime"}));
        EXPECT_FALSE(s.entries.empty());
    }
}

// The save keeps the vector's type but not its elements. After opening, the node holds a working
// vector of size 0, so one push makes the size 1 and not 3.
TEST_F(ModelFileTest, AnIntVectorComesBackEmpty) {
    run(R"(
        local v = nodeinsertinto(model()); setname(v, "Kept")
        intVectorReset(v); intVectorPushBack(v, 5); intVectorPushBack(v, -2)
        assert(intVectorGetSize(v) == 2)
    )");
    const std::string saved = kavrin::persist::saveModelText();
    EXPECT_NE(saved.find("\"Ostrelle::IntVector\""), std::string::npos);
    kavrin::persist::openModelText(saved, "vector.json");
    EXPECT_EQ(kavrin::displaytext(api::node("/Kept", api::model()), false), "IntVector[0]:");
    run(R"(local v = node("/Kept", model()); intVectorPushBack(v, 3); assert(intVectorGetSize(v) == 1))");
}

TEST_F(ModelFileTest, EveryKindOfDataAndEveryNumberRoundTrips) {
    // The values sit at the edges of double: a negative zero, a subnormal, an integer beyond 2^53,
    // the largest finite value, then NaN and both infinities, for which JSON has no number form.
    run(R"(
        local n = nodeinsertinto(model()); setname(n, "Numbers")
        for _, x in ipairs({0.1, 1/3, -0.0, 1e-310, 2^53 + 2, 1.7976931348623157e308, 0/0, 1/0, -1/0}) do
            set(nodeinsertinto(n), x)
        end
        local t = nodeinsertinto(model()); setname(t, "Texts")
        sets(t, "Grüße \"quoted\"\n\ttab"); setname(nodeinsertinto(t), "")
        local c = nodeinsertinto(model()); setname(c, "Code"); setcode(c, "return param(1) * 2")
        addglobaltable("Results")
    )");
    api::settablesize("Results", 2, 3, 1, 0);
    api::settablenum("Results", 2, 3, 0.7);
    // A bundle with a text field and more fields than an entry call takes.
    TreeNode* b = kavrin::createChild(api::model(), "Bundle");
    api::nodeadddata(b, kavrin::kindBundle);
    // Twelve fields, f0 to f11, all numbers (type 1) except f3, which is text (type 2).
    for (int f = 0; f < 12; ++f) api::addbundlefield(b, ("f" + std::to_string(f)).c_str(), f == 3 ? 2 : 1, 0);
    std::vector<Variant> row;
    for (int f = 0; f < 12; ++f) row.push_back(f == 3 ? Variant("x,y") : Variant(f + 0.5));
    // addbundleentry takes ten values, too few for this row, so the row is passed as a vector.
    ASSERT_TRUE(kavrin::bundleAppendEntry(b, row));
    // A plain coupling into the library.
    TreeNode* link = kavrin::createChild(api::model(), "Link");
    api::nodepoint(link, api::node("/Kavrin/Machine", api::library()));

    const std::string saved = kavrin::persist::saveModelText();
    kavrin::clearModel();
    kavrin::persist::openModelText(saved, "kinds.json");
    EXPECT_EQ(kavrin::persist::saveModelText(), saved);

    TreeNode* numbers = api::node("/Numbers", api::model());
    const double expected[] = {0.1, 1.0 / 3, -0.0, 1e-310, 9007199254740994.0, 1.7976931348623157e308};
    for (int i = 0; i < 6; ++i) {
        const double v = api::get(api::rank(numbers, i + 1));
        // Equality treats -0.0 and 0.0 as the same, so the sign bit is compared as well. The loop
        // stops before NaN, which never equals itself.
        EXPECT_EQ(v, expected[i]);
        EXPECT_EQ(std::signbit(v), std::signbit(expected[i]));
    }
    EXPECT_TRUE(std::isnan(api::get(api::rank(numbers, 7))));
    EXPECT_EQ(api::get(api::rank(numbers, 8)), INFINITY);
    EXPECT_EQ(api::get(api::rank(numbers, 9)), -INFINITY);
    EXPECT_EQ(kavrin::gets(api::node("/Texts", api::model())), "Grüße \"quoted\"\n\ttab");
    EXPECT_TRUE(kavrin::isCode(api::node("/Code", api::model())));
    EXPECT_EQ(kavrin::gettablenum("Results", 2, 3), 0.7);
    // The earlier pointer died with the cleared model, so the bundle is looked up again.
    b = api::node("/Bundle", api::model());
    EXPECT_EQ(kavrin::bundleFieldType(b, 3), 2);
    EXPECT_EQ(api::getbundlevalue(b, 0, Variant("f3")).toText(), "x,y");
    EXPECT_EQ(api::getbundlevalue(b, 0, Variant("f11")).toNumber(), 11.5);
    // The link must lead to the library's own node, not to a copy of it in the model.
    EXPECT_EQ(api::tonode(api::get(api::node("/Link", api::model()))), api::node("/Kavrin/Machine", api::library()));
    EXPECT_EQ(saved.find(OSTRELLE_BIN_DIR), std::string::npos) << "a save names this machine's folders";
}

TEST_F(ModelFileTest, WhatCannotBeSavedIsRefusedWithItsNode) {
    TreeNode* n = kavrin::createChild(api::model(), "Odd");
    // The length is given explicitly; the bytes FF and FE can never occur in valid UTF-8. The
    // error has to name the node, so that a user can find it in a large model.
    kavrin::sets(n, std::string("\xff\xfe", 2));
    try {
        kavrin::persist::saveModelText();
        FAIL() << "saved text that is not UTF-8";
    } catch (const ModelFileError& e) {
        EXPECT_NE(std::string(e.what()).find("/Odd"), std::string::npos) << e.what();
    }
    // While this node exists, every save below would fail for its text and not for the limit under
    // test.
    kavrin::deleteNode(n);
    TreeNode* deep = api::model();
    // A chain of 40 nodes passes the limit of 30 but stays within the default one, which the next
    // two checks show.
    for (int i = 0; i < 40; ++i) deep = kavrin::createChild(deep, "d");
    kavrin::persist::Limits limits;
    limits.depth = 30;
    EXPECT_THROW(kavrin::persist::saveModelText(limits), ModelFileError);
    EXPECT_NO_THROW(kavrin::persist::saveModelText());
    // What open would refuse is not saved either.
    const std::string text = kavrin::persist::saveModelText();
    kavrin::persist::Limits tight;
    // One byte less than the save needs, so the limit is tested right at its edge.
    tight.fileBytes = text.size() - 1;
    EXPECT_THROW(kavrin::persist::saveModelText(tight), ModelFileError);
    // Back to the defaults, so that only the number of values can cause the next refusal.
    tight = {};
    tight.values = 40;
    EXPECT_THROW(kavrin::persist::saveModelText(tight), ModelFileError);
    tight.values = 200;
    EXPECT_EQ(kavrin::persist::saveModelText(tight), text);
    // A model far past the limit is refused before its document is built,
    // by the values it must take at the fewest; one just past it, by the
    // document's own count.
    TreeNode* rows = kavrin::createChild(api::model(), "rows");
    api::nodeadddata(rows, kavrin::kindBundle);
    api::addbundlefield(rows, "x", 1, 0);
    const Variant none;
    for (int i = 0; i < 100; ++i)
        api::addbundleentry(rows, Variant(i), none, none, none, none, none, none, none, none, none);
    // Saves with the given value limit and returns the refusal's message, or "saved" when there
    // was none. It changes tight, which it captures by reference.
    const auto refusal = [&](std::size_t values) {
        tight.values = values;
        try {
            kavrin::persist::saveModelText(tight);
        } catch (const ModelFileError& e) {
            return std::string(e.what());
        }
        return std::string("saved");
    };
    // The lower bound of 282 is above 150, so the save stops early and says "at least". A limit of
    // 300 lets that bound pass, and the full count then exceeds it, so the message comes without
    // those words.
    EXPECT_EQ(refusal(150),
              "cannot save the model: it takes at least 282 values, more than the 150 a saved model may hold");
    EXPECT_NE(refusal(300).find("values, more than the 300"), std::string::npos);
    EXPECT_EQ(refusal(300).find("at least"), std::string::npos);
}

using test_support::readFile;

// Each bad file under tests/persist/bad is refused with a message that
// names the file and what is wrong where, and the open model stays as it
// was. Small limits stand for the real ones, so the files stay small.
TEST_F(ModelFileTest, BadFilesAreRefusedAndTheOpenModelStays) {
    runWorkshop();
    const std::string before = kavrin::persist::saveModelText();
    const std::size_t nodesBefore = kavrin::liveNodeCount();
    const std::string good = before;

    // These limits must still admit the good save, which the last check of the test confirms;
    // otherwise the cut files could be refused for their size.
    kavrin::persist::Limits small;
    small.fileBytes = 64 * 1024;
    small.values = 2000;
    small.depth = 40;

    struct Case {
        std::string name, text, message;
    };
    std::vector<Case> cases;
    // From an empty text to one that lacks only its last three characters; each must be reported
    // as incomplete JSON.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, good.size() / 3, good.size() / 2, good.size() - 3})
        cases.push_back(
            {"cut at " + std::to_string(cut), good.substr(0, cut), "no complete JSON (cut short or damaged) at line"});
    const std::filesystem::path dir = OSTRELLE_SOURCE_DIR "/tests/persist/bad";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        // Each bad .json has a .message file of the same name beside it, holding the text its
        // refusal must contain. Trailing newlines are dropped, because messages are a single line.
        std::string expected = readFile(std::filesystem::path(entry.path()).replace_extension(".message"));
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        cases.push_back({entry.path().filename().string(), readFile(entry.path()), expected});
    }
    // Five cases are the cuts, so at least ten files must have been found; an empty folder cannot
    // pass unnoticed.
    ASSERT_GE(cases.size(), 15u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = openFailure(c.text, small);
        EXPECT_TRUE(message.starts_with("cannot open bad.json: ")) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The node count catches nodes left over from a half-built model; the save below catches
        // changes to the open one.
        EXPECT_EQ(kavrin::liveNodeCount(), nodesBefore);
        EXPECT_EQ(kavrin::persist::saveModelText(), before);
    }
    // The same file opens with room enough.
    EXPECT_EQ(openFailure(good, small), "");
}

// Damaged copies of a real save, changed where a hand or a bad disk would:
// values of another type, keys gone, ids and partners changed, lists cut.
// Each opens (and then runs, or stops with a failure) or is refused with a
// message; none crashes or hangs, and a refused one leaves the open model
// as it was.
TEST_F(ModelFileTest, DamagedSavesOpenOrAreRefusedCleanly) {
    runWorkshop();
    const json good = json::parse(kavrin::persist::saveModelText());
    std::vector<json::json_pointer> places;
    // Records the path of every value in the document, containers included, so that damage can hit
    // any level.
    std::function<void(const json&, const json::json_pointer&)> collect = [&](const json& j,
                                                                              const json::json_pointer& at) {
        places.push_back(at);
        if (j.is_object())
            for (const auto& [k, v] : j.items()) collect(v, at / k);
        if (j.is_array())
            for (std::size_t i = 0; i < j.size(); ++i) collect(j[i], at / i);
    };
    collect(good, json::json_pointer());
    const json replacements[] = {nullptr,
                                 -1,
                                 0,
                                 1,
                                 3,
                                 11,
                                 40,
                                 2.5,
                                 1e300,
                                 "",
                                 "x",
                                 "nan",
                                 json::array(),
                                 json::object(),
                                 json::array({1, 2}),
                                 json{{"name", "n"}},
                                 json{{"class", "/Kavrin/Machine"}},
                                 json{{"type", "Ostrelle::MemberBreakInfo"}},
                                 json{{"partner", 1}}};

    // A fixed seed makes the 400 rounds the same on each run, so a failing round can be repeated.
    std::mt19937 random(13);
    int opened = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        json doc = good;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const json::json_pointer& at = places[random() % places.size()];
            // The root has no parent to edit, and an earlier change in the same round may have
            // removed this place; such a pick is skipped.
            if (at.empty() || !doc.contains(at)) continue;
            json& parent = doc[at.parent_pointer()];
            // About one pick in four removes the key or list element, and the others put a
            // replacement there. The draw is made before the type check, so for a list the second
            // condition draws afresh.
            if (random() % 4 == 0 && parent.is_object())
                parent.erase(at.back());
            else if (random() % 4 == 0 && parent.is_array())
                parent.erase(parent.begin() + std::stoi(at.back()));
            else
                doc[at] = replacements[random() % std::size(replacements)];
        }
        const std::size_t nodes = kavrin::liveNodeCount();
        const std::string message = openFailure(doc.dump());
        if (message.empty()) {
            ++opened;
            // Outside the try block on purpose of the check: whatever opens must also save without
            // an exception, while a failure of the run is accepted.
            kavrin::persist::saveModelText();  // what opened also saves, and runs or fails cleanly
            try {
                kavrin::resetmodel();
                kavrin::runmodel(300);
            } catch (const std::exception&) {}
            // The round has changed the model, so the good one is opened again and the next round
            // starts from the same state.
            kavrin::clearModel();
            kavrin::persist::openModelText(good.dump(), "good.json");
        } else {
            ++refused;
            EXPECT_TRUE(message.starts_with("cannot open bad.json: ")) << message;
            EXPECT_EQ(kavrin::liveNodeCount(), nodes) << message;
        }
    }
    // Both outcomes must be frequent, or the checks in one of the branches would hardly have been
    // tried.
    EXPECT_GT(opened, 20);
    EXPECT_GT(refused, 20);
}

TEST_F(ModelFileTest, AFileLargerThanTheLimitIsNotRead) {
    // The process id keeps test processes that run side by side from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kavrin-big-" + std::to_string(::getpid()));
    {
        // The inner block closes the stream, so all 204800 bytes are written before the file is
        // opened as a model.
        std::ofstream out(file, std::ios::binary);
        out << std::string(200 * 1024, ' ');
    }
    kavrin::persist::Limits limits;
    limits.fileBytes = 100 * 1024;
    try {
        kavrin::persist::openModelFile(file.string(), limits);
        // Not FAIL, which would return at once and leave the file behind.
        ADD_FAILURE() << "opened";
    } catch (const ModelFileError& e) {
        // Blanks alone are not a model either, so the message is checked to show that the size was
        // the reason.
        EXPECT_NE(std::string(e.what()).find("larger than 102400 bytes"), std::string::npos) << e.what();
    }
    std::filesystem::remove(file);
}

}  // namespace
