// Node data: numbers, bundles, couplings, object variables, data objects.
#include <cmath>
#include <string>

#include "host/CouplingDataType.h"
#include "kavrin/engine/TestHooks.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;

// Tests what a tree node can hold and how it reads back, from plain numbers and bundle tables to
// couplings and data objects with bound members. Most tests take an empty child node, give it a
// kind, fill it and then read it by more than one route. Bundles need their kind first, then their
// fields, then entries, because the values of an entry are matched to the fields in the order of
// declaration. Data objects get their sub-nodes when they are attached, and their members and
// nodes are then brought into line by explicit saves and loads. Hidden exports and reported sizes
// belong to the engine and not to a node, so the test that changes them puts them back.
class DataTest : public EngineTest {};

// Fills the places of unused arguments: addbundleentry and nodefunction are called with all ten
// values every time.
const Variant none;

TEST_F(DataTest, NumbersAndKinds) {
    TreeNode* n = child("n");
    EXPECT_EQ(getdatatype(n), kavrin::kindNone);
    EXPECT_EQ(set(n, 4.5), 4.5);
    EXPECT_EQ(getdatatype(n), kavrin::kindNumber);
    EXPECT_EQ(get(n), 4.5);
    EXPECT_EQ(getnodenum(n), 4.5);
    // A number that is no kind is answered with 0, whereas 6, the kind of a bundle, is accepted.
    EXPECT_EQ(nodeadddata(n, 5), 0) << "5 is no kind";
    EXPECT_EQ(nodeadddata(n, 6), 1);
    EXPECT_EQ(getdatatype(n), kavrin::kindBundle);
    // The 4.5 does not survive the change of kind: a bundle reads 0 as a number, and it has no
    // data object either.
    EXPECT_EQ(get(n), 0);
    EXPECT_EQ(nodedata(n), nullptr);
}

TEST(VariantTruncation, TowardZeroClampedAndNaNZero) {
    // Converting a double outside the int range directly is undefined in C++, so the range has to
    // be checked first. 2147483647.9 and -2147483648.9 still truncate to the ends of the range,
    // while values such as 2147483648.0 lie beyond them and are clamped.
    const struct {
        double v;
        int expected;
    } cases[] = {
        {12.9, 12},
        {-0.5, 0},
        {-12.9, -12},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {2147483648.0, 2147483647},
        {1e300, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {-1e300, -2147483647 - 1},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Variant::truncate(c.v), c.expected) << c.v;
        // The conversion of a Variant must follow the same rule as the static function.
        EXPECT_EQ(Variant(c.v).toInt(), c.expected) << c.v;
    }
}

TEST_F(DataTest, BundlesReadByFieldNumberAndName) {
    TreeNode* b = child("table");
    nodeadddata(b, kavrin::kindBundle);
    // The result is the new field's number, counted from zero. The type argument is 1 for a number
    // field and 2 for a text field.
    EXPECT_EQ(addbundlefield(b, "breakRank", 1, 0), 0);
    EXPECT_EQ(addbundlefield(b, "starTime", 1, 0), 1);
    EXPECT_EQ(addbundlefield(b, "label", 2, 0), 2);
    EXPECT_EQ(addbundleentry(b, 1, 12.9, "first", none, none, none, none, none, none, none), 0);
    // Nothing is given for the label, which therefore reads as an empty text below. The result is
    // the entry's number, also counted from zero.
    EXPECT_EQ(addbundleentry(b, 2, 20.5, none, none, none, none, none, none, none, none), 1);
    EXPECT_EQ(getbundlenrentries(b), 2);

    // Number 1 and the name "starTime" reach the same cell, and the 12.9 comes back whole:
    // truncation applies to entry and field numbers, not to what is stored.
    EXPECT_EQ(getbundlevalue(b, 0, 1).toNumber(), 12.9);
    EXPECT_EQ(getbundlevalue(b, 0, "starTime").toNumber(), 12.9);
    EXPECT_EQ(getbundlevalue(b, 1, "breakRank").toInt(), 2);
    EXPECT_EQ(getbundlevalue(b, 0, 2).toText(), "first");
    EXPECT_EQ(getbundlevalue(b, 1, "label").toText(), "");

    // Each of these gives a null Variant and not 0, so a reader can tell a missing cell from one
    // that holds 0.
    const struct {
        const char* what;
        double entry;
        Variant field;
    } outside[] = {
        {"entry past the end", 2, 0}, {"negative entry", -1, 0},      {"field past the end", 0, 3},
        {"negative field", 0, -1},    {"unknown name", 0, "endTime"}, {"null field", 0, none},
    };
    for (const auto& c : outside) EXPECT_TRUE(getbundlevalue(b, c.entry, c.field).isNull()) << c.what;

    // Entry and field numbers are truncated toward zero; a field number is
    // converted as Variant::toInt does, NaN reading field 0.
    const double nan = std::nan("");
    // For example, entry 1.7 and field 1 read entry 1, 20.5, and field -0.5 becomes field 0, which
    // holds 2 in entry 1. An array used as a field number counts by its first element, so {1.2} is
    // field 1.
    const struct {
        double entry;
        Variant field;
        double expected;
    } truncated[] = {
        {1.7, 1, 20.5},
        {0.99, 1.9, 12.9},
        {1, -0.5, 2},
        {0, nan, 1},
        {1, 0.999, 2},
        {1, Variant(std::vector<double>{1.2}), 20.5},
        {1, Variant(std::vector<int>{0}), 2},
    };
    for (const auto& c : truncated)
        EXPECT_EQ(getbundlevalue(b, c.entry, c.field).toNumber(), c.expected) << c.entry << " " << c.field.toNumber();
    // A negative entry is refused even where truncation would make it 0: entry -0.5 reads nothing,
    // although field -0.5 reads field 0. NaN differs in the same way, being refused as an entry
    // but read as field 0.
    for (double entry : {nan, -0.5, 2.0, 1e300, -1e300}) EXPECT_TRUE(getbundlevalue(b, entry, 0).isNull()) << entry;
    // Here the field number is converted first and then checked: -1.5 becomes -1, and 2147483648.0
    // is clamped to the largest int, which is past the last field.
    for (double field : {3.0, 2147483648.0, -1.5, 1e300}) EXPECT_TRUE(getbundlevalue(b, 0, field).isNull()) << field;

    // A reader of the whole table finds each field along the rows; a text
    // field reads 0 there, as its values do as numbers.
    const kavrin::BundleNumbers rank = kavrin::bundleNumbers(b, 0), start = kavrin::bundleNumbers(b, 1),
                                label = kavrin::bundleNumbers(b, 2);
    // These stop the test on a wrong count, because the lines below index entries 0 and 1
    // directly.
    ASSERT_EQ(rank.count, 2u);
    ASSERT_EQ(start.count, 2u);
    ASSERT_EQ(label.count, 2u);
    EXPECT_EQ(rank[0], 1);
    EXPECT_EQ(rank[1], 2);
    EXPECT_EQ(start[0], 12.9);
    EXPECT_EQ(start[1], 20.5);
    EXPECT_EQ(label[0], 0);
    EXPECT_EQ(label[1], 0);
    // A field outside the table, a node of another kind and a null node all give a count of 0, so
    // a loop over the entries simply does nothing.
    for (int field : {-1, 3}) EXPECT_EQ(kavrin::bundleNumbers(b, field).count, 0u) << field;
    EXPECT_EQ(kavrin::bundleNumbers(child("plain"), 0).count, 0u);
    EXPECT_EQ(kavrin::bundleNumbers(nullptr, 0).count, 0u);

    // Clearing takes the fields away as well as the entries, so a cleared bundle needs its fields
    // declared again before it is filled.
    clearbundle(b, 0);
    EXPECT_EQ(kavrin::bundleNumbers(b, 0).count, 0u);
    EXPECT_EQ(getbundlenrentries(b), 0);
    EXPECT_EQ(kavrin::bundleFieldCount(b), 0);
    EXPECT_TRUE(getbundlevalue(b, 0, 0).isNull());
}

TEST_F(DataTest, ABundleGrowsAndTakesFieldsAfterEntries) {
    TreeNode* b = child("table");
    nodeadddata(b, kavrin::kindBundle);
    addbundlefield(b, "a", 1, 0);
    addbundlefield(b, "name", 2, 0);
    for (int i = 0; i < 1000; ++i)
        addbundleentry(b, i, std::to_string(i), none, none, none, none, none, none, none, none);
    // This field is declared when 1000 entries exist already, and they have to gain a cell for it
    // that reads 0.
    EXPECT_EQ(addbundlefield(b, "b", 1, 0), 2);
    // Values go to the fields in order of declaration, so the 7 lands in the new third field
    // although that one came late.
    addbundleentry(b, 1000, "last", 7, none, none, none, none, none, none, none);
    for (int i : {0, 1, 511, 999}) {
        EXPECT_EQ(getbundlevalue(b, i, "a").toNumber(), i);
        EXPECT_EQ(getbundlevalue(b, i, "name").toText(), std::to_string(i));
        EXPECT_EQ(getbundlevalue(b, i, "b").toNumber(), 0) << "earlier entries read 0 in a new field";
    }
    EXPECT_EQ(getbundlevalue(b, 1000, 2).toNumber(), 7);
    EXPECT_EQ(getbundlevalue(b, 1000, 0).toNumber(), 1000);
}

// A table of text fields alone holds its entries without a number row;
// a number field declared after them still reads 0 in every one.
TEST_F(DataTest, ANumberFieldAfterEntriesOfTextsAloneReadsZeroInThem) {
    TreeNode* b = child("table");
    nodeadddata(b, kavrin::kindBundle);
    addbundlefield(b, "name", 2, 0);
    for (int i = 0; i < 3; ++i)
        addbundleentry(b, std::to_string(i), none, none, none, none, none, none, none, none, none);
    // The three entries have no number row at this point, so the declaration has to provide one
    // for each of them, or the reads below would find nothing behind the field.
    EXPECT_EQ(addbundlefield(b, "a", 1, 0), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(getbundlevalue(b, i, "a").toNumber(), 0) << i;
        EXPECT_EQ(getbundlevalue(b, i, "name").toText(), std::to_string(i));
    }
    // The first entry that brings a value for the new field: its 5 must show in entry 3, with
    // entry 2 still reading 0.
    addbundleentry(b, "3", 5, none, none, none, none, none, none, none, none);
    EXPECT_EQ(getbundlevalue(b, 3, 1).toNumber(), 5);
    EXPECT_EQ(getbundlevalue(b, 2, 1).toNumber(), 0);
}

// Bundles declared with the same fields share one list of them: each must
// still read its own fields when the others go on differently, are cleared
// and declared anew, or are deleted.
TEST_F(DataTest, BundlesDeclaredAlikeKeepTheirFieldsWhateverTheOthersDo) {
    struct Declared {
        const char* node;
        std::vector<std::pair<const char*, int>> fields;
    };
    const Declared declared[] = {
        {"abc", {{"a", 1}, {"b", 1}, {"c", 1}}},
        {"abLabel", {{"a", 1}, {"b", 1}, {"label", 2}}},  // parts from the first after two fields
        {"abc again", {{"a", 1}, {"b", 1}, {"c", 1}}},
        {"abd", {{"a", 1}, {"b", 1}, {"d", 1}}},  // another name in the same place
        {"aTextB", {{"a", 1}, {"b", 2}}},         // the same name with another type
        {"ab", {{"a", 1}, {"b", 1}}},
    };
    std::vector<TreeNode*> bundles;
    for (const Declared& d : declared) {
        TreeNode* b = child(d.node);
        nodeadddata(b, kavrin::kindBundle);
        for (const auto& [name, type] : d.fields) addbundlefield(b, name, type, 0);
        // The same three values go into every bundle whatever its types, so that some meet a field
        // of the other type. In "aTextB" the "two" fits the text field b, while in "abc" it meets
        // a number field and reads 0.
        addbundleentry(b, 1, "two", 3, none, none, none, none, none, none, none);
        bundles.push_back(b);
    }
    auto expectDeclared = [&](std::size_t i, const char* when) {
        const Declared& d = declared[i];
        TreeNode* b = bundles[i];
        // A wrong count leaves only this lambda, so the loop below does not ask for fields that
        // are not there and the remaining bundles are still checked.
        ASSERT_EQ(kavrin::bundleFieldCount(b), static_cast<int>(d.fields.size())) << d.node << ' ' << when;
        for (std::size_t f = 0; f < d.fields.size(); ++f) {
            EXPECT_EQ(kavrin::bundleFieldName(b, static_cast<int>(f)), d.fields[f].first) << d.node << ' ' << when;
            EXPECT_EQ(kavrin::bundleFieldType(b, static_cast<int>(f)), d.fields[f].second) << d.node << ' ' << when;
            const Variant v = getbundlevalue(b, 0, d.fields[f].first);
            // Field 1 was given "two", the others numbers. The label of "abLabel" is a text field
            // in place 2 that was given 3, so it reads as an empty text.
            if (d.fields[f].second == 2)
                EXPECT_EQ(v.toText(), f == 1 ? "two" : "") << d.node << ' ' << when;  // a number reads ""
            else
                EXPECT_EQ(v.toNumber(), f == 0 ? 1 : f == 1 ? 0 : 3) << d.node << ' ' << when;  // a text reads 0
        }
    };
    for (std::size_t i = 0; i < bundles.size(); ++i) expectDeclared(i, "as made");

    // The deleted bundle was the first to declare a, b, c, and the cleared one declared the same
    // list. Neither may take that list, or the beginning others have in common with it, away from
    // the bundles that remain.
    kavrin::deleteNode(bundles[0]);
    clearbundle(bundles[2], 0);
    addbundlefield(bundles[2], "x", 2, 0);
    EXPECT_EQ(kavrin::bundleFieldName(bundles[2], 0), "x");
    EXPECT_EQ(kavrin::bundleFieldType(bundles[2], 0), 2);
    // Bundles 0 and 2 are left out, as one is deleted and the other now has the single field x.
    for (std::size_t i : {1, 3, 4, 5}) expectDeclared(i, "after the others changed");
}

// A schedule's shape: number fields only, rows growing far past the first
// block, then the table copied with an object and each copy going on alone.
TEST_F(DataTest, ANumberTableGrowsAndCopiesWithAnObject) {
    TreeNode* holderClass = child("TableHolder", recorderLibrary());
    kavrin::defineClass(holderClass, "Recorder", recorderFactory);
    // The table is a variable of the class, so creating an instance copies it together with its
    // entries.
    TreeNode* table = kavrin::classVariable(holderClass, "table");
    nodeadddata(table, kavrin::kindBundle);
    for (const char* name : {"breakRank", "starTime", "endTime"}) addbundlefield(table, name, 1, 0);
    // Quarters are exact in binary, so the comparisons below can ask for equality.
    for (int i = 0; i < 1000; ++i)
        addbundleentry(table, i % 7, i + 0.25, i + 0.75, none, none, none, none, none, none, none);
    TreeNode* obj = createinstance(holderClass, model(), 0);
    TreeNode* copy = kavrin::getvarnode(obj, "table");
    ASSERT_NE(copy, nullptr);
    // Added to the copy alone: it must then have 1001 entries and the class's table still 1000,
    // which shows that the two share no rows that can change.
    addbundleentry(copy, 9, 2000, 2001, none, none, none, none, none, none, none);
    EXPECT_EQ(getbundlenrentries(table), 1000);
    EXPECT_EQ(getbundlenrentries(copy), 1001);
    for (TreeNode* b : {table, copy}) {
        for (int i : {0, 15, 16, 17, 511, 999}) {
            EXPECT_EQ(getbundlevalue(b, i, 0).toInt(), i % 7) << i;
            EXPECT_EQ(getbundlevalue(b, i, "starTime").toNumber(), i + 0.25) << i;
            EXPECT_EQ(getbundlevalue(b, i, 2).toNumber(), i + 0.75) << i;
        }
    }
    EXPECT_EQ(getbundlevalue(copy, 1000, 1).toNumber(), 2000);
    EXPECT_TRUE(getbundlevalue(table, 1000, 1).isNull());
    // The class was put in the library and not in the model, so the test removes it itself.
    kavrin::deleteNode(holderClass);
}

// Tables filled one after the other, as a reset writes its schedules: each
// keeps only the room its entries take once the next one grows, and still
// reads and grows as before, also when two are filled in turns.
TEST_F(DataTest, ATableFilledBeforeAnotherKeepsTheRoomItsEntriesTake) {
    auto table = [&](const char* name) {
        TreeNode* b = child(name);
        nodeadddata(b, kavrin::kindBundle);
        for (const char* field : {"breakRank", "starTime", "endTime"}) addbundlefield(b, field, 1, 0);
        return b;
    };
    // Continues from a given entry number, and each value follows from that number, so a table
    // filled in several steps can be checked as a whole by readsRight().
    auto fill = [&](TreeNode* b, int from, int to) {
        for (int i = from; i < to; ++i)
            addbundleentry(b, i % 3, i + 0.5, i + 0.75, none, none, none, none, none, none, none);
    };
    auto readsRight = [&](TreeNode* b, int entries) {
        // The asserts stop at the first wrong entry, which keeps one misplaced row from reporting
        // hundreds of failures.
        ASSERT_EQ(getbundlenrentries(b), entries);
        for (int i = 0; i < entries; ++i) {
            ASSERT_EQ(getbundlevalue(b, i, 0).toNumber(), i % 3) << i;
            ASSERT_EQ(getbundlevalue(b, i, 1).toNumber(), i + 0.5) << i;
            ASSERT_EQ(getbundlevalue(b, i, "endTime").toNumber(), i + 0.75) << i;
        }
    };
    TreeNode* first = table("first");
    fill(first, 0, 24);
    // Measured while this was the last table to grow, so the figure still includes room beyond the
    // 24 entries. It has to be taken before the second table is filled, since that is what cuts
    // the first one down.
    const std::size_t grown = kavrin::bundleStorageBytes(first);
    TreeNode* second = table("second");
    fill(second, 0, 24);
    EXPECT_LT(kavrin::bundleStorageBytes(first), grown) << "cut to its entries";
    readsRight(first, 24);
    readsRight(second, 24);
    // Each turn makes one table grow after the other has grown, so a table that was cut must be
    // able to take entries again. The last round adds entries 514 to 523, which makes 524 in each.
    for (int round = 0; round < 50; ++round) {  // in turns
        fill(first, 24 + 10 * round, 34 + 10 * round);
        fill(second, 24 + 10 * round, 34 + 10 * round);
    }
    readsRight(first, 524);
    readsRight(second, 524);
    TreeNode* third = table("third");
    fill(third, 0, 5);
    // The second table was the last to grow before the third, so it is the one whose entries could
    // be lost when its spare room is given up.
    readsRight(second, 524);
    readsRight(third, 5);
}

TEST_F(DataTest, CouplingsPointBothWaysAndReadAsIds) {
    TreeNode* a = child("a");
    TreeNode* b = child("b");
    EXPECT_EQ(createcoupling(a, b), 1);
    // The coupling does not turn a and b themselves into pointers: it adds a node under each of
    // them, and these two point at each other.
    TreeNode* ea = last(a);
    TreeNode* eb = last(b);
    EXPECT_EQ(getdatatype(ea), kavrin::kindCoupling);
    // A coupling reads as a number that identifies its partner, and tonode() turns that number
    // back into the node.
    EXPECT_EQ(tonode(get(ea)), eb);
    EXPECT_EQ(tonode(get(eb)), ea);
    EXPECT_EQ(static_cast<CouplingDataType*>(nodedata(ea))->partner(), eb);

    TreeNode* pointer = child("pointer");
    TreeNode* target = child("target");
    EXPECT_EQ(nodepoint(pointer, target), 1);
    EXPECT_EQ(tonode(get(pointer)), target);
    EXPECT_EQ(get(target), 0) << "nodepoint points one way";

    // Deleting one end must reset the other. If the number stayed, tonode() would be asked for a
    // node that no longer exists.
    kavrin::deleteNode(eb);
    EXPECT_EQ(get(ea), 0) << "a deleted partner reads as none";
}

TEST_F(DataTest, OwnerObjectFindsTheObjectOfAVariable) {
    TreeNode* obj = newRecorder("member");
    TreeNode* breaks = assertvariable(obj, "breaks", 0);
    ASSERT_NE(breaks, nullptr);
    EXPECT_EQ(assertvariable(obj, "breaks", 0), breaks) << "found again, not made twice";
    TreeNode* list = child("members");
    // The path under test runs from the list's entry to its partner, which stands under the
    // object's variable, and from there up to the object itself.
    createcoupling(list, breaks);
    TreeNode* entry = last(list);
    EXPECT_EQ(ownerobject(tonode(get(entry))), obj);
    EXPECT_EQ(ownerobject(entry), nullptr) << "a plain list belongs to no object";
    EXPECT_EQ(assertvariable(child("plain"), "breaks", 0), nullptr) << "only objects have variables";
    // The last argument is the kind a newly made variable gets.
    EXPECT_EQ(getdatatype(assertvariable(obj, "count", 1)), kavrin::kindNumber);
}

TEST_F(DataTest, AttachingADataObjectBindsIt) {
    // A data object with one integer member bound under "_index".
    struct Indexed : CouplingDataType {
        int index = 7;
        TreeNode* table = nullptr;
        // Attaching the object runs this, which is why table is null before nodeaddcouplingdata()
        // and points at a bundle node after it. It names the members once, and display, save, load
        // and access by name all rest on it.
        void bind() override {
            bindNumber("_index", index);
            bindSubNodeByName("_table", table, kavrin::kindBundle);
        }
    };
    TreeNode* n = child("entry");
    nodeadddata(n, kavrin::kindCoupling);
    auto* d = new Indexed;
    EXPECT_EQ(nodeaddcouplingdata(n, d, 1), 1);
    EXPECT_EQ(d->holder, n);
    ASSERT_NE(d->table, nullptr);
    EXPECT_EQ(getdatatype(d->table), kavrin::kindBundle);
    EXPECT_EQ(nodedata(n), d);

    // The short form puts a comma and a space after the item, the verbose form ends its line with
    // a carriage return and a line feed. The bound table does not appear in either.
    EXPECT_EQ(kavrin::displaytext(n, false), "_index: 7, ");
    EXPECT_EQ(kavrin::displaytext(n, true), "_index: 7\r\n");
    // Saving copies the member into the node's "_index" and loading copies it back. Until one of
    // them runs the two may differ, so the -2.9 written to the node reaches the member only
    // through the load, as -2.
    ASSERT_TRUE(kavrin::bindData(d, SimpleDataType::bindSave));
    EXPECT_EQ(get(node("/_index", n)), 7);
    set(node("/_index", n), -2.9);
    ASSERT_TRUE(kavrin::bindData(d, SimpleDataType::bindLoad));
    EXPECT_EQ(d->index, -2) << "loading truncates toward zero";
    double value = 0;
    EXPECT_TRUE(kavrin::getBoundValue(d, "_index", value));
    EXPECT_EQ(value, -2);
    // Setting by name reaches the member directly, without a load, and truncates in the same way:
    // 11.7 becomes 11.
    EXPECT_TRUE(kavrin::setBoundValue(d, "_index", 11.7));
    EXPECT_EQ(d->index, 11);
    // An unknown name is reported by the result, so a caller must check it before using the value.
    EXPECT_FALSE(kavrin::getBoundValue(d, "nothing", value));

    EXPECT_EQ(nodeaddcouplingdata(nullptr, d, 1), 0) << "no node: the caller keeps the object";
}

TEST_F(DataTest, AFailedAllocationThrowsTheIntegerFailureAndCountsNothing) {
    std::size_t before = kavrin::liveObjectCount();
    // Arms a single failure: the next allocation of a data object throws and the one after it
    // succeeds again.
    kavrin::failNextAllocation();
    // Starts at a value other than 0, so that an allocation that did not throw is not taken for
    // the expected failure.
    int failure = -1;
    try {
        // The throw comes before an object exists, so there is nothing to delete and the live
        // count must stay the same.
        delete new CouplingDataType;
    } catch (int e) {
        failure = e;
    }
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(kavrin::liveObjectCount(), before);
    auto* c = new CouplingDataType;  // the switch is spent
    EXPECT_EQ(kavrin::liveObjectCount(), before + 1);
    delete c;
    EXPECT_EQ(kavrin::liveObjectCount(), before);
}

TEST_F(DataTest, CodeNodesRunNativeCodeAndNumbersActAsConstants) {
    TreeNode* code = child("code");
    // Uses the first and the last of the ten arguments: 5 * 2 + 1 = 11 comes out only if both
    // arrive in their own places.
    kavrin::setNativeCode(code, [](TreeNode*, const kavrin::CodeArgs& args) {
        return Variant(args[0]->toNumber() * 2 + args[9]->toNumber());
    });
    EXPECT_TRUE(kavrin::isCode(code));
    EXPECT_EQ(nodefunction(code, 5, none, none, none, none, none, none, none, none, 1).toNumber(), 11);
    TreeNode* constant = child("constant");
    set(constant, 42);
    // Calling a node that holds a number simply gives the number, so a setting may be a constant
    // or code without its reader having to know which.
    EXPECT_EQ(nodefunction(constant, none, none, none, none, none, none, none, none, none, none).toNumber(), 42);
    TreeNode* lua = child("lua");
    kavrin::setcode(lua, "return 1");
    // With no runner set, a script node answers null and does not fail.
    kavrin::setCodeRunner(nullptr);
    EXPECT_TRUE(nodefunction(lua, none, none, none, none, none, none, none, none, none, none).isNull());
    TreeNode* text = child("text");
    kavrin::sets(text, "return 1");
    EXPECT_TRUE(nodefunction(text, none, none, none, none, none, none, none, none, none, none).isNull());
}

TEST_F(DataTest, GlobalTablesKeepTheirShape) {
    EXPECT_EQ(reftable("Results"), nullptr);
    // The table does not exist yet, as the line before shows, so setting its size also creates it.
    EXPECT_EQ(settablesize("Results", 2, 3, 1, 0), 1);
    EXPECT_EQ(node("MODEL:/Tools/GlobalTables/Results", nullptr), reftable("Results"));
    EXPECT_EQ(kavrin::gettablerows("Results"), 2);
    EXPECT_EQ(kavrin::gettablecols("Results"), 3);
    // Rows and columns count from one, so this is the last cell of the 2 by 3 table, and row 3 is
    // refused with 0.
    EXPECT_EQ(settablenum("Results", 2, 3, 9.5), 1);
    EXPECT_EQ(settablenum("Results", 3, 1, 1), 0) << "outside the table";
    EXPECT_EQ(kavrin::gettablenum("Results", 2, 3), 9.5);
    // Headers are the names of the nodes: row headers are those of the row nodes, column headers
    // those of the cells in the first row. The first number given to gettableheader() chooses
    // between them, 1 for rows and 2 for columns.
    setname(rank(reftable("Results"), 1), "Throughput");
    setname(rank(rank(reftable("Results"), 1), 2), "Rep2");
    EXPECT_EQ(kavrin::gettableheader("Results", 1, 1), "Throughput");
    EXPECT_EQ(kavrin::gettableheader("Results", 2, 2), "Rep2");
    // Clearing sets the numbers to 0 but keeps the size, so three columns remain.
    clearglobaltable("Results");
    EXPECT_EQ(kavrin::gettablenum("Results", 2, 3), 0);
    EXPECT_EQ(kavrin::gettablecols("Results"), 3);
    // A table without rows has no first row to count cells in, yet it must still report its one
    // column.
    settablesize("Results", 0, 1, 1, 0);
    EXPECT_EQ(kavrin::gettablerows("Results"), 0);
    EXPECT_EQ(kavrin::gettablecols("Results"), 1);
    // A table that is missing reads as 0 and as an empty header, so these reads need no check
    // beforehand.
    EXPECT_EQ(kavrin::gettablenum("Missing", 1, 1), 0);
    EXPECT_EQ(kavrin::gettableheader("Missing", 1, 1), "");
}

TEST_F(DataTest, ExportsNameEveryHostFunctionUnlessHidden) {
    EXPECT_EQ(getexportedfunction("tonode"), reinterpret_cast<void*>(&tonode));
    // The same lookup serves variables as well as functions: this gives the address of a variable,
    // where the line above needs a cast from a function pointer.
    EXPECT_EQ(getexportedfunction("loc_clock"), static_cast<void*>(&loc_clock));
    EXPECT_EQ(getexportedfunction("nosuchfunction"), nullptr);
    kavrin::hideExport("tonode");
    EXPECT_EQ(getexportedfunction("tonode"), nullptr);
    // The hidden names and the sizes set below outlast a node or a model, so they are undone here
    // to keep later tests from seeing them.
    kavrin::clearHiddenExports();
    EXPECT_NE(getexportedfunction("tonode"), nullptr);
    kavrin::setReportedAllocSizes(1, 2);
    EXPECT_EQ(llgetallocsize(), 1);
    kavrin::resetReportedAllocSizes();
    EXPECT_EQ(llgetallocsize(), 152);
    EXPECT_EQ(odtgetallocsize(), 1384);
}

// The engine remembers types it found to be no handler: a remembered type
// must never hide a handler of another type, in whatever order objects of
// many types come, nor outlive the library that made it.
TEST_F(DataTest, AnObjectGetsResetsByItsOwnTypeWhateverCameBefore) {
    // Five types that do not react to a reset, beside Recorder, which does. They differ in their
    // base class, so the engine meets both data that could never handle a reset and object data
    // that merely does not.
    struct LinkA : CouplingDataType {};
    struct LinkB : CouplingDataType {};
    struct Plain : SimpleDataType {};
    struct InertA : ObjectDataType {};
    struct InertB : ObjectDataType {};
    std::vector<std::string> expected;
    // The first round shows the engine each type for the first time, the second meets types it may
    // remember, and the third comes after forgetDataTypes() and has to work without that memory.
    for (int round = 0; round < 3; ++round) {
        auto named = [&](const char* what) { return child(what + std::to_string(round)); };
        nodeaddcouplingdata(named("a"), new LinkA, 1);
        nodeaddsimpledata(named("inertA"), new InertA, 1);
        nodeaddcouplingdata(named("b"), new LinkB, 1);
        nodeaddsimpledata(named("plain"), new Plain, 1);
        nodeaddsimpledata(named("inertB"), new InertB, 1);
        // The recorder comes after all the inert types in every round, where a mistaken memory of
        // one of them would silence it.
        nodeaddsimpledata(named("rec"), new Recorder, 1);
        expected.push_back("reset rec" + std::to_string(round));
        if (round == 1) kavrin::forgetDataTypes();
    }
    // Emptied so that the comparison covers what the reset writes and nothing from building the
    // nodes. The expected lines follow the order in which the recorders were added.
    journal().clear();
    kavrin::resetmodel();
    EXPECT_EQ(journal(), expected);
}

// Sub-nodes are named by the text they are bound with, also when names
// alternate and when one buffer brings a new text each time.
TEST_F(DataTest, BoundSubNodesTakeTheTextTheyAreBoundWith) {
    struct Tables : CouplingDataType {
        char buffer[8] = "col0";
        TreeNode* first = nullptr;
        TreeNode* second = nullptr;
        TreeNode* third = nullptr;
        void bind() override {
            bindSubNodeByName("_first", first, kavrin::kindBundle);
            bindSubNodeByName(buffer, second, kavrin::kindBundle);
            // The same buffer now holds "col1" at the same address. A name remembered by its
            // pointer and not by its text would give the third sub-node the name of the second.
            buffer[3] = '1';
            bindSubNodeByName(buffer, third, kavrin::kindNumber);
        }
    };
    // Every object starts with its own buffer at "col0" again, so over the three rounds the names
    // keep alternating and an earlier name cannot simply be reused.
    for (int i = 0; i < 3; ++i) {
        TreeNode* n = child("entry");
        auto* d = new Tables;
        ASSERT_EQ(nodeaddcouplingdata(n, d, 1), 1);
        EXPECT_EQ(kavrin::getname(d->first), "_first");
        EXPECT_EQ(kavrin::getname(d->second), "col0");
        EXPECT_EQ(kavrin::getname(d->third), "col1");
        EXPECT_EQ(getdatatype(d->third), kavrin::kindNumber);
        // One sub-node for each bind call, with none missing and none made twice.
        EXPECT_EQ(content(n), 3);
    }
}

}  // namespace
