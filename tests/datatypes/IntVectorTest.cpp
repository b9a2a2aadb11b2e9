// IntVector through the loaded module: its display text as the host shows
// it, and the intVector commands as scripts call them.
#include <string>
#include <vector>

#include "host/CouplingDataType.h"
#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;

// Drives the list commands by name on nodes under the model and reads the results back through
// further commands, so the tests see a list as a script sees it. list fills a node, contents reads
// it back, and expectedDisplay builds the text that displaytext must match. A refused command
// throws an int, which failure turns into a return value. The two parameterized fixtures derive
// from this class to share these helpers.
class IntVectorTest : public LoadedModuleTest {
protected:
    TreeNode* list(const std::vector<int>& values) {
        TreeNode* n = modelChild("list");
        // The reset must come before the pushes: a node without data gets its list here, and
        // intVectorPushBack refuses a node that has none.
        call("intVectorReset", {Variant(n)});
        for (int v : values) call("intVectorPushBack", {Variant(n), Variant(v)});
        return n;
    }
    static std::vector<int> counting(int n) {
        std::vector<int> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        return v;
    }
    // The display as the host builds it: header, then " v" per element
    // with a line break before every twentieth.
    static std::string expectedDisplay(std::size_t count, const std::vector<int>& shown) {
        // The count is passed apart from the shown values because the header keeps the full size
        // even when the display is cut: 150 elements in the short form give IntVector[150]
        // followed by 99 numbers.
        std::string s = "IntVector[" + std::to_string(count) + "]:";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The test on i > 0 keeps a break from following the header. With 25 values the one
            // break falls at i = 20, before the value 21, whose own leading space then opens the
            // second line.
            if (i > 0 && i % 20 == 0) s += "\n";
            s += " " + std::to_string(shown[i]);
        }
        return s;
    }
    static double number(const Variant& v) { return v.toNumber(); }
    std::vector<int> contents(TreeNode* n) {
        std::vector<int> v;
        const int size = static_cast<int>(number(call("intVectorGetSize", {Variant(n)})));
        // Positions count from one, so the loop includes size itself; an empty list makes no read
        // at all.
        for (int p = 1; p <= size; ++p)
            v.push_back(static_cast<int>(number(call("intVectorGetValueAtIndex", {Variant(n), Variant(p)}))));
        return v;
    }
    // Runs a command that must fail with the integer failure 0.
    static int failure(const std::string& command, std::vector<Variant> args) {
        // Only an int is caught. An exception of another type passes through and fails the calling
        // test.
        try {
            call(command, std::move(args));
        } catch (int e) {
            return e;
        }
        // Reached only when the command did not throw; -1 keeps that apart from the expected
        // failure 0.
        return -1;
    }
};

// ---- display text ----

TEST_F(IntVectorTest, DisplaysSmallListsInBothForms) {
    for (int verbose : {0, 1}) {
        SCOPED_TRACE(verbose);
        EXPECT_EQ(kavrin::displaytext(list({}), verbose), "IntVector[0]:");
        EXPECT_EQ(kavrin::displaytext(list({5, -2, 17}), verbose), "IntVector[3]: 5 -2 17");
        // The smallest int is written as a subtraction because the literal 2147483648 does not fit
        // an int before the minus sign is applied.
        EXPECT_EQ(kavrin::displaytext(list({-2147483647 - 1, 2147483647}), verbose),
                  "IntVector[2]: -2147483648 2147483647");
    }
}

TEST_F(IntVectorTest, TwentyElementsStandOnEachLine) {
    const std::string text = kavrin::displaytext(list(counting(25)), false);
    EXPECT_EQ(text,
              "IntVector[25]: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
              " 21 22 23 24 25");
    // A break goes before an element and not after a full line, so exactly twenty elements give no
    // break.
    EXPECT_EQ(kavrin::displaytext(list(counting(20)), false).find('\n'), std::string::npos);
}

TEST_F(IntVectorTest, TheShortFormShowsNinetyNineWithoutMark) {
    TreeNode* n = list(counting(150));
    std::vector<int> first99 = counting(99);
    // Without a mark, only the header's 150 tells that the values 100 to 150 were left out.
    EXPECT_EQ(kavrin::displaytext(n, false), expectedDisplay(150, first99));
    EXPECT_EQ(kavrin::displaytext(n, true), expectedDisplay(150, counting(150)));
}

TEST_F(IntVectorTest, TheVerboseFormShowsNineHundredNinetyNineAndMarksTheCut) {
    TreeNode* n = list(counting(1000));
    // One element past the limit: the values 1 to 999 appear, then the mark on a line of its own,
    // while the header still says 1000.
    EXPECT_EQ(kavrin::displaytext(n, true), expectedDisplay(1000, counting(999)) + "\n...");
    // Exactly 999 elements fit, so no mark may follow.
    EXPECT_EQ(kavrin::displaytext(list(counting(999)), true), expectedDisplay(999, counting(999)));
}

TEST_F(IntVectorTest, ALongDisplayIsCutToTheBufferLength) {
    // Each element takes 11 characters with its space, so the full text has 15 for the header,
    // 10989 for the elements and 49 line breaks, 11053 in all.
    std::vector<int> tenDigits(999, 1234567890);
    const std::string full = expectedDisplay(999, tenDigits);
    // If the full text fitted into 9999 characters, the comparisons below would no longer test the
    // cut.
    ASSERT_GT(full.size(), 9999u);
    const std::string text = kavrin::displaytext(list(tenDigits), true);
    EXPECT_EQ(text.size(), 9999u);
    EXPECT_EQ(text, full.substr(0, 9999));

    // The shared buffer holds only the latest display.
    EXPECT_EQ(kavrin::displaytext(list({1, 2}), true), "IntVector[2]: 1 2");
}

// ---- commands ----

TEST_F(IntVectorTest, PositionsCountFromOneAndAreTruncated) {
    TreeNode* n = list({8, 9});
    struct Case {
        Variant position;
        double value;
    };
    // Truncation differs from rounding here: 2.9 reads position 2, where rounding would give 3 and
    // leave the list. An array counts by its first entry, so {2.5, 1} also reads position 2.
    const Case cases[] = {{Variant(1), 8},
                          {Variant(2), 9},
                          {Variant(2.9), 9},
                          {Variant(1.999), 8},
                          {Variant(std::vector<double>{2.5, 1}), 9},
                          {Variant(std::vector<int>{1}), 8}};
    for (const Case& c : cases) EXPECT_EQ(number(call("intVectorGetValueAtIndex", {Variant(n), c.position})), c.value);
}

TEST_F(IntVectorTest, PushBackTruncatesAndReadsNonNumbersAsZero) {
    TreeNode* n = list({});
    const Variant values[] = {Variant(-3.7), Variant(std::vector<double>{}),  Variant("12"),
                              Variant(),     Variant(std::vector<int>{6, 7}), Variant(4.9)};
    for (const Variant& v : values) call("intVectorPushBack", {Variant(n), v});
    // Truncation goes toward zero, so -3.7 becomes -3 and not -4. The text "12" is not parsed and
    // gives 0, as do the empty array and the empty value; {6, 7} gives its first entry.
    EXPECT_EQ(contents(n), (std::vector<int>{-3, 0, 0, 0, 6, 4}));
}

TEST_F(IntVectorTest, SearchAndRemovalFindTheFirstEqualElement) {
    TreeNode* n = list({8, 9, 9});
    EXPECT_EQ(number(call("intVectorGetIndexByValue", {Variant(n), Variant(9)})), 2);
    EXPECT_EQ(number(call("intVectorGetIndexByValue", {Variant(n), Variant(8)})), 1);
    // 0 can stand for not found because positions start at one.
    EXPECT_EQ(number(call("intVectorGetIndexByValue", {Variant(n), Variant(5)})), 0);
    EXPECT_EQ(number(call("intVectorRemoveValue", {Variant(n), Variant(9)})), 1);
    EXPECT_EQ(contents(n), (std::vector<int>{8, 9}));

    TreeNode* m = list({4, 7, 4});
    // A value that is absent is an ordinary result, 0 with no throw, unlike a position outside the
    // list.
    EXPECT_EQ(number(call("intVectorRemoveValue", {Variant(m), Variant(9)})), 0);
    EXPECT_EQ(contents(m), (std::vector<int>{4, 7, 4}));
    EXPECT_EQ(number(call("intVectorRemoveValue", {Variant(m), Variant(4)})), 1);
    // The leading 4 went and the last one stayed; removing the last match would leave {4, 7}.
    EXPECT_EQ(contents(m), (std::vector<int>{7, 4}));
}

TEST_F(IntVectorTest, RemoveAtPositionKeepsTheOrderOfTheRest) {
    TreeNode* n = list({8, 9, 9});
    EXPECT_EQ(number(call("intVectorRemoveValueAtIndex", {Variant(n), Variant(1)})), 1);
    EXPECT_EQ(contents(n), (std::vector<int>{9, 9}));
    TreeNode* m = list({1, 2, 3, 4});
    call("intVectorRemoveValueAtIndex", {Variant(m), Variant(3)});
    EXPECT_EQ(contents(m), (std::vector<int>{1, 2, 4}));
}

TEST_F(IntVectorTest, PopBackRemovesTheLastAndLeavesAnEmptyListUsable) {
    TreeNode* n = list({1, 2});
    EXPECT_EQ(number(call("intVectorPopBack", {Variant(n)})), 1);
    EXPECT_EQ(contents(n), (std::vector<int>{1}));
    call("intVectorPopBack", {Variant(n)});
    // The list is already empty at this second pop, which must neither throw nor disturb the size.
    call("intVectorPopBack", {Variant(n)});
    EXPECT_EQ(number(call("intVectorGetSize", {Variant(n)})), 0);
    call("intVectorPushBack", {Variant(n), Variant(5)});
    EXPECT_EQ(contents(n), (std::vector<int>{5}));
}

TEST_F(IntVectorTest, ResetEmptiesTheSameObject) {
    TreeNode* n = list({1, 2, 3});
    SimpleDataType* before = kavrin::api::nodedata(n);
    ASSERT_NE(before, nullptr);
    // Counted after the list is built, so the comparison covers the reset alone. The pointer shows
    // that the object is reused, the count that no additional one stays alive.
    const std::size_t live = kavrin::liveObjectCount();
    EXPECT_EQ(number(call("intVectorReset", {Variant(n)})), 1);
    EXPECT_EQ(kavrin::api::nodedata(n), before);
    EXPECT_EQ(kavrin::liveObjectCount(), live);
    EXPECT_EQ(number(call("intVectorGetSize", {Variant(n)})), 0);
}

TEST_F(IntVectorTest, ResetAttachesANewListToANodeWithoutData) {
    TreeNode* n = modelChild("fresh");
    // The test means something only if the node starts without data, so that the reset has to
    // attach the list.
    ASSERT_EQ(kavrin::api::nodedata(n), nullptr);
    call("intVectorReset", {Variant(n)});
    EXPECT_EQ(kavrin::api::getdatatype(n), kavrin::kindSimple);
    ASSERT_NE(kavrin::api::nodedata(n), nullptr);
    EXPECT_STREQ(kavrin::api::nodedata(n)->getTypeName(), "Ostrelle::IntVector");
    // An array holding the node serves as the first parameter just as the node itself does.
    EXPECT_EQ(number(call("intVectorGetSize", {Variant(std::vector<TreeNode*>{n})})), 0);
}

// One refused access. The position counts from one but the expected line names the element from
// zero, so position 3 in a list of two is reported as element 2.
struct PositionError {
    std::vector<int> values;
    const char* command;
    int position;  // as the script passes it
    // Held without its line break, which the test adds before comparing the whole console text.
    const char* line;
};

class PositionErrorTest : public IntVectorTest, public ::testing::WithParamInterface<PositionError> {};

TEST_P(PositionErrorTest, APositionOutsideTheListIsRefusedAndChangesNothing) {
    const PositionError& c = GetParam();
    TreeNode* n = list(c.values);
    // Made after the list is built, so that the exact comparison is about the refused command's
    // output.
    ConsoleCapture console;
    EXPECT_EQ(failure(c.command, {Variant(n), Variant(c.position)}), 0);
    EXPECT_EQ(console.text(), std::string(c.line) + "\n");
    EXPECT_EQ(contents(n), c.values);
}

// The last case passes the smallest int, from which one cannot be subtracted within int. Its line
// therefore names -2147483648 itself, whereas position -4 is named as -5.
INSTANTIATE_TEST_SUITE_P(
    Positions, PositionErrorTest,
    ::testing::Values(
        PositionError{{8, 9},
                      "intVectorGetValueAtIndex",
                      3,
                      "Error: IntVector::getValueAtIndex is trying to access element 2, but the vector size is 2"},
        PositionError{{8, 9},
                      "intVectorGetValueAtIndex",
                      0,
                      "Error: IntVector::getValueAtIndex is trying to access element -1, but the vector size is 2"},
        PositionError{{},
                      "intVectorGetValueAtIndex",
                      1,
                      "Error: IntVector::getValueAtIndex is trying to access element 0, but the vector size is 0"},
        PositionError{{1, 2, 3},
                      "intVectorGetValueAtIndex",
                      6,
                      "Error: IntVector::getValueAtIndex is trying to access element 5, but the vector size is 3"},
        PositionError{{8, 9},
                      "intVectorRemoveValueAtIndex",
                      3,
                      "Error: IntVector::removeValueAtIndex is trying to access element 2, but the vector size is 2"},
        PositionError{{8, 9},
                      "intVectorRemoveValueAtIndex",
                      -4,
                      "Error: IntVector::removeValueAtIndex is trying to access element -5, but the vector size is 2"},
        PositionError{{7},
                      "intVectorRemoveValueAtIndex",
                      -2147483647 - 1,
                      "Error: IntVector::removeValueAtIndex is trying to access element -2147483648, but the vector "
                      "size is 1"}));

// ---- nodes that cannot serve ----

struct BadCarrier {
    const char* what;
    // A function instead of a finished value, because the parameters are made when the tests are
    // registered, before a fixture is set up; the nodes can be built only inside the running test.
    Variant (*carrier)();  // parameter 1
};

Variant noNode() { return Variant(); }
Variant emptyNodeArray() { return Variant(std::vector<TreeNode*>{}); }
Variant nodeWithoutData() { return Variant(modelChild("bare")); }
Variant nodeWithNumber() {
    TreeNode* n = modelChild("number");
    kavrin::api::nodeadddata(n, kavrin::kindNumber);
    kavrin::api::set(n, 3);
    return Variant(n);
}
// A node carrying simple data of another type: the kit's plain one.
Variant nodeWithOtherData() {
    TreeNode* n = modelChild("plain");
    kavrin::api::nodeaddsimpledata(n, new SimpleDataType, 3);
    return Variant(n);
}
// A node carrying the module's other data type, a member schedule.
Variant nodeWithSchedule() {
    TreeNode* n = modelChild("schedule");
    auto* schedule =
        dynamic_cast<CouplingDataType*>(kavrin::loader::loaded().front()->createDataType("MemberBreakInfo"));
    kavrin::api::nodeaddcouplingdata(n, schedule, 3);
    return Variant(n);
}

class BadCarrierTest : public IntVectorTest, public ::testing::WithParamInterface<BadCarrier> {};

TEST_P(BadCarrierTest, EveryCommandRefusesWithOneLineAndTheFailure) {
    // intVectorReset is left out because it accepts a node without data; its refusals have their
    // own test below.
    const char* commands[] = {"intVectorGetSize",         "intVectorPushBack",           "intVectorPopBack",
                              "intVectorGetValueAtIndex", "intVectorRemoveValueAtIndex", "intVectorGetIndexByValue",
                              "intVectorRemoveValue"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        // Built anew for each command, so one command's effect cannot hide another's.
        const Variant carrier = GetParam().carrier();
        TreeNode* n = carrier.toNode();
        const double kind = kavrin::api::getdatatype(n);
        SimpleDataType* data = kavrin::api::nodedata(n);
        ConsoleCapture console;
        // The same two arguments serve every command, including those that need only the node.
        EXPECT_EQ(failure(command, {carrier, Variant(1)}), 0);
        const std::string& text = console.text();
        // Searching backward from position 0 tests for a prefix. The space after the name keeps
        // intVectorRemoveValue from matching a line about intVectorRemoveValueAtIndex.
        EXPECT_EQ(text.rfind(std::string("Error: ") + command + " ", 0), 0u) << text;
        // The first line break must be the last character. An empty text would pass here, since
        // both sides would then be npos; the prefix check above rules it out.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_EQ(kavrin::api::getdatatype(n), kind) << "nothing changed";
        EXPECT_EQ(kavrin::api::nodedata(n), data);
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, BadCarrierTest,
                         ::testing::Values(BadCarrier{"no node", noNode}, BadCarrier{"empty array", emptyNodeArray},
                                           BadCarrier{"no data", nodeWithoutData},
                                           BadCarrier{"number data", nodeWithNumber},
                                           BadCarrier{"other data type", nodeWithOtherData},
                                           BadCarrier{"member schedule", nodeWithSchedule}),
                         [](const auto& param) {
                             // Test names may hold only letters, digits and underscores, so "no
                             // node" becomes no_node.
                             std::string name = param.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST_F(IntVectorTest, ResetRefusesNoNodeAndSimpleDataOfAnotherType) {
    {
        ConsoleCapture console;
        EXPECT_EQ(failure("intVectorReset", {Variant()}), 0);
        EXPECT_EQ(console.text().rfind("Error: intVectorReset ", 0), 0u) << console.text();
    }
    const Variant other = nodeWithOtherData();
    // The foreign data has the same kind as a list, so the refusal below must rest on the type of
    // the object and not on the node's kind.
    ASSERT_EQ(kavrin::api::getdatatype(other.toNode()), kavrin::kindSimple);
    SimpleDataType* data = kavrin::api::nodedata(other.toNode());
    ConsoleCapture console;
    EXPECT_EQ(failure("intVectorReset", {other}), 0);
    EXPECT_EQ(console.text().rfind("Error: intVectorReset ", 0), 0u) << console.text();
    EXPECT_EQ(kavrin::api::nodedata(other.toNode()), data) << "the other data stays";
}

}  // namespace
