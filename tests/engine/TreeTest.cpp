// The tree: ranks, paths, moves, deletion and node ids; null nodes.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "kavrin/engine/NodeName.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;

// Checks the node tree through the calls handlers use: lookups by rank, path and id, moves, names
// and deletion. Nodes are made with child(), under model() unless another parent is given. A
// deleted node's pointer must not be followed again, so the tests keep its id, read beforehand,
// and ask tonode about that. The live object and distinct name counts are compared with a count
// taken earlier in the same test, since the fixture may hold some already.
class TreeTest : public EngineTest {};

// Every host function answers a null node with its empty answer.
struct NullCase {
    // Printed when the case fails, as the loop over the cases gives no other hint of which call it
    // was.
    const char* name;
    std::function<double()> answer;  // what the call gives, as a number (1 for a non-null pointer)
};

// Turns a pointer answer into a number, so that one comparison with 0.0 serves calls that return
// pointers and calls that return numbers.
double isSet(const void* p) { return p ? 1 : 0; }

TEST_F(TreeTest, EveryTreeFunctionAnswersANullNodeEmptily) {
    // Static, so that the lambdas below can use it without capturing it.
    static const Variant none;
    // Starts as a real node, so the check after the loop proves that bindobjectclassvariable set
    // it to null. Its case captures it by reference for that reason.
    TreeNode* field = model();
    const NullCase cases[] = {
        {"node", [] { return isSet(node("/a", nullptr)); }},
        {"objectexists", [] { return objectexists(nullptr); }},
        {"content", [] { return content(nullptr); }},
        {"rank", [] { return isSet(rank(nullptr, 1)); }},
        {"first", [] { return isSet(first(nullptr)); }},
        {"last", [] { return isSet(last(nullptr)); }},
        {"getrank", [] { return getrank(nullptr); }},
        {"ownerobject", [] { return isSet(ownerobject(nullptr)); }},
        {"get", [] { return get(nullptr); }},
        {"getnodenum", [] { return getnodenum(nullptr); }},
        {"set", [] { return set(nullptr, 5); }},
        {"tonode", [] { return isSet(tonode(0)); }},
        {"setname", [] { return setname(nullptr, "x"); }},
        {"namebbgetbuffer", [] { return static_cast<double>(std::string(namebbgetbuffer(nullptr)).size()); }},
        {"validlink", [] { return validlink(nullptr, "getname"); }},
        {"setrank", [] { return setrank(nullptr, 1); }},
        {"switch_hidelabel", [] { return switch_hidelabel(nullptr, 1); }},
        {"clearcontents", [] { return clearcontents(nullptr); }},
        {"nodeinsertinto", [] { return isSet(nodeinsertinto(nullptr)); }},
        {"nodeadddata", [] { return nodeadddata(nullptr, 1); }},
        {"transfernode", [] { return transfernode(nullptr, model()); }},
        {"transfernode to null", [] { return transfernode(model(), nullptr); }},
        {"assertvariable", [] { return isSet(assertvariable(nullptr, "breaks", 0)); }},
        {"nodepoint", [] { return nodepoint(nullptr, model()); }},
        {"getdatatype", [] { return getdatatype(nullptr); }},
        {"nodeaddsimpledata", [] { return nodeaddsimpledata(nullptr, nullptr, 1); }},
        {"nodeaddcouplingdata", [] { return nodeaddcouplingdata(nullptr, nullptr, 1); }},
        {"nodedata", [] { return isSet(nodedata(nullptr)); }},
        {"clearbundle", [] { return clearbundle(nullptr, 0); }},
        {"addbundlefield", [] { return addbundlefield(nullptr, "f", 1, 0); }},
        {"addbundleentry",
         [] { return addbundleentry(nullptr, 1.0, none, none, none, none, none, none, none, none, none); }},
        {"getbundlenrentries", [] { return getbundlenrentries(nullptr); }},
        {"getbundlevalue", [] { return getbundlevalue(nullptr, 0, 0).isNull() ? 0.0 : 1.0; }},
        {"createcoupling", [] { return createcoupling(nullptr, model()); }},
        {"bindobjectclassvariable",
         [&field] { return bindobjectclassvariable(nullptr, field, "x", "C") + isSet(field); }},
        {"createevent", [] { return createevent(nullptr, 1, 1, nullptr, nullptr); }},
        {"createinstance", [] { return isSet(createinstance(nullptr, model(), 0)); }},
        {"nodefunction",
         [] {
             // The answer is a Variant, so empty means isNull() here; a Variant holding the number
             // 0 would count as 1 and fail.
             return nodefunction(nullptr, none, none, none, none, none, none, none, none, none, none).isNull() ? 0.0
                                                                                                               : 1.0;
         }},
        {"reftable", [] { return isSet(reftable(nullptr)); }},
        {"_param", [] { return _param(1, nullptr).isNull() ? 0.0 : 1.0; }},
        {"displaytext", [] { return static_cast<double>(kavrin::displaytext(nullptr, true).size()); }},
        {"gets", [] { return static_cast<double>(kavrin::gets(nullptr).size()); }},
        {"stopobject", [] { return kavrin::stopobject(nullptr, 1); }},
        {"getvarnode", [] { return isSet(kavrin::getvarnode(nullptr, "x")); }},
    };
    // EXPECT rather than ASSERT, so one wrong answer does not hide those of the cases after it.
    for (const auto& c : cases) EXPECT_EQ(c.answer(), 0.0) << c.name;
    EXPECT_EQ(field, nullptr) << "bindobjectclassvariable leaves no stale field";
    EXPECT_EQ(kavrin::pendingEvents(), 0u) << "createevent of no object adds nothing";
}

TEST_F(TreeTest, RanksCountFromOneAndFollowMoves) {
    TreeNode* a = child("a");
    TreeNode* b = child("b");
    TreeNode* c = child("c");
    EXPECT_EQ(content(model()), 3);
    EXPECT_EQ(rank(model(), 2), b);
    // Ranks run from 1 to content(), so 0 and 4 are the nearest misses on either side of three
    // children.
    EXPECT_EQ(rank(model(), 0), nullptr);
    EXPECT_EQ(rank(model(), 4), nullptr);
    EXPECT_EQ(first(model()), a);
    EXPECT_EQ(last(model()), c);

    setrank(c, 1);  // c a b
    EXPECT_EQ(getrank(c), 1);
    EXPECT_EQ(getrank(a), 2);
    EXPECT_EQ(getrank(b), 3);
    setrank(c, 99);  // clamped: a b c
    EXPECT_EQ(getrank(c), 3);
    EXPECT_EQ(rank(model(), 1), a);

    // Moving a node out closes the gap it leaves: b goes from rank 2 to 1 and c from 3 to 2.
    transfernode(a, b);  // b(a) c
    EXPECT_EQ(getrank(b), 1);
    EXPECT_EQ(getrank(c), 2);
    EXPECT_EQ(last(b), a);
    // Allowing this would make b and a each other's parent and cut both off from the model. The
    // refusal must come before anything is unlinked.
    EXPECT_EQ(transfernode(b, a), 0) << "a node never moves into its own subtree";
    EXPECT_EQ(transfernode(b, b), 0);
}

TEST_F(TreeTest, PathsWalkChildrenByName) {
    TreeNode* tools = child("Tools");
    TreeNode* exp = child("Experimenter", tools);
    TreeNode* warm = child("WarmupTime", exp);
    EXPECT_EQ(node("/Tools/Experimenter", model()), exp);
    // The MODEL: prefix supplies its own start, so a null start is fine here; without the prefix,
    // as in the "/Tools" lookup below, it finds nothing.
    EXPECT_EQ(node("MODEL:/Tools/Experimenter", nullptr), exp);
    EXPECT_EQ(node("MODEL:/Tools/Experimenter", library()), exp) << "MODEL: ignores the start";
    // A leading slash does not mean the root: the path is walked from the start node given, here
    // exp.
    EXPECT_EQ(node("/WarmupTime", exp), warm);
    EXPECT_EQ(node("/Tools/Nothing", model()), nullptr);
    EXPECT_EQ(node("/Tools", nullptr), nullptr);
    // With no name left to walk, the answer is the start node itself.
    EXPECT_EQ(node("/", exp), exp);
    EXPECT_EQ(node("", exp), exp);
    // Same name and same parent, but a later rank. Adding it must not change what the path already
    // found.
    TreeNode* twin = child("Tools");
    EXPECT_NE(node("/Tools", model()), twin) << "the first match wins";
}

TEST_F(TreeTest, ADeletedNodesIdNoLongerTurnsIntoANode) {
    TreeNode* a = child("a");
    TreeNode* inner = child("inner", a);
    // Read while both nodes live, because their pointers may not be used after the deletion.
    double idA = kavrin::nodeId(a), idInner = kavrin::nodeId(inner);
    EXPECT_EQ(tonode(idA), a);
    EXPECT_EQ(validlink(a, "getname"), 1);
    kavrin::deleteNode(a);
    EXPECT_EQ(tonode(idA), nullptr);
    EXPECT_EQ(tonode(idInner), nullptr) << "the subtree goes with its node";
    EXPECT_FALSE(kavrin::isAlive(idA));
    // New nodes, even in the freed slots, get new ids.
    for (int i = 0; i < 10; ++i) EXPECT_NE(kavrin::nodeId(child("new")), idA);
    // Asked again now that ten new nodes exist: an old id stays dead even if its slot is in use
    // again.
    EXPECT_EQ(tonode(idA), nullptr);
    // Ids travel as doubles, so tonode can be handed a fraction, a negative or a number too large
    // for any integer type, and must answer null to each.
    EXPECT_EQ(tonode(0.5), nullptr);
    EXPECT_EQ(tonode(-3), nullptr);
    EXPECT_EQ(tonode(1e300), nullptr);
}

// Only the very number of a live node's id names it: near misses, numbers
// past every id and numbers that are no integers name nothing.
TEST_F(TreeTest, OnlyALiveNodesOwnIdTurnsIntoIt) {
    TreeNode* a = child("a");
    const double id = kavrin::nodeId(a);
    // An id is generation times 2^32 plus slot, so the remainder is the slot: 3 * 4294967296 + 7
    // would give 7. The misses below use it to name a real slot with a wrong upper half.
    const double low = std::fmod(id, 4294967296.0);  // the slot half
    ASSERT_EQ(tonode(id), a);
    // The large values matter because converting a double outside an integer type's range is
    // undefined in C++, so the range has to be checked first. NaN compares false with everything,
    // so a check that only looks for too small or too large would let it through.
    const double misses[] = {id + 0.25,
                             id - 0.5,
                             -id,
                             low + 4294967296.0 * 1048576,  // the slot under another generation
                             low + 9007199254740992.0,      // past the generations
                             9223372036854775808.0,         // 2^63
                             -9223372036854775808.0,        // -2^63
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : misses) EXPECT_EQ(tonode(v), nullptr) << v;
}

TEST_F(TreeTest, ClearContentsDeletesChildrenWithTheirData) {
    TreeNode* list = child("list");
    // Both ends are the same list, so each call adds two children to it, 200 in all, each with a
    // data object of its own.
    for (int i = 0; i < 100; ++i) createcoupling(list, list);
    std::size_t objects = kavrin::liveObjectCount();
    EXPECT_EQ(content(list), 200);
    clearcontents(list);
    EXPECT_EQ(content(list), 0);
    // Earlier count minus present count, in that order because both are unsigned.
    EXPECT_EQ(objects - kavrin::liveObjectCount(), 200u) << "each coupling's data object is freed";
}

TEST_F(TreeTest, NamesLabelsAndNewChildren) {
    TreeNode* a = child("a");
    EXPECT_EQ(setname(a, "renamed"), 1);
    EXPECT_STREQ(namebbgetbuffer(a), "renamed");
    switch_hidelabel(a, 1);
    EXPECT_TRUE(kavrin::isLabelHidden(a));
    TreeNode* n = nodeinsertinto(a);
    EXPECT_EQ(last(a), n);
    EXPECT_STREQ(namebbgetbuffer(n), "");
    // A node without a name appears in a path as its rank in parentheses, here the first child of
    // "renamed".
    EXPECT_EQ(kavrin::nodePath(n), "/renamed/(1)");
}

// Nodes of one name share its text: renaming or deleting one leaves the
// others theirs, and a text goes once no node carries it.
TEST_F(TreeTest, NodesOfOneNameKeepItWhateverHappensToTheOthers) {
    using kavrin::detail::NodeName;
    // Other nodes may hold names already, so the checks below count from here.
    const std::size_t before = NodeName::distinctCount();
    const std::string longName(300, 'n');
    TreeNode* a = child("shared by two");
    TreeNode* b = child("shared by two");
    TreeNode* c = child(longName);
    // Built from text read back from c, so the sharing must be found by comparing contents, not by
    // the pointer passed in.
    TreeNode* copy = child(kavrin::getname(c));
    EXPECT_EQ(NodeName::distinctCount(), before + 2);
    // Points into the shared text itself, not at a copy. It may be read only while some node
    // carries that name: b still does after a is renamed, but nobody does once b is renamed too.
    const char* text = namebbgetbuffer(a);
    EXPECT_EQ(text, namebbgetbuffer(b)) << "one text for both";

    setname(a, "renamed");
    EXPECT_STREQ(namebbgetbuffer(a), "renamed");
    EXPECT_STREQ(namebbgetbuffer(b), "shared by two");
    EXPECT_STREQ(text, "shared by two") << "the text stays while a node carries it";
    EXPECT_EQ(node("/shared by two", model()), b);
    setname(b, "renamed");
    // The count went from 2 to 3 when a was renamed, as b still held the old text, and back to 2
    // when b followed and joined a's new name.
    EXPECT_EQ(NodeName::distinctCount(), before + 2) << "'shared by two' went, 'renamed' came";
    setname(copy, "");
    EXPECT_STREQ(namebbgetbuffer(copy), "");
    EXPECT_EQ(kavrin::getname(c), longName);
    // c is the only node left with this name, so this is the case where giving up the old text
    // before taking the new one would let it go in between.
    setname(c, longName.c_str());  // the same name again
    EXPECT_EQ(kavrin::getname(c), longName);

    for (TreeNode* n : {a, b, c, copy}) kavrin::deleteNode(n);
    EXPECT_EQ(NodeName::distinctCount(), before);
}

// A long list through every step of its growth, then thinned out from the
// front: ranks, places and paths stay in step.
TEST_F(TreeTest, ALongChildListKeepsRanksThroughGrowthAndRemovals) {
    TreeNode* list = child("list");
    std::vector<TreeNode*> made;
    for (int i = 0; i < 2000; ++i) made.push_back(child("c" + std::to_string(i), list));
    // Deletes c0, c2, c4 and so on. Their entries in made now dangle, so the checks below read the
    // odd indexes alone.
    for (int i = 0; i < 2000; i += 2) kavrin::deleteNode(made[i]);
    ASSERT_EQ(content(list), 1000);
    for (int r = 1; r <= 1000; ++r) {
        TreeNode* n = rank(list, r);
        // The survivors are the odd ones in their old order, so rank r holds index 2r - 1: rank 1
        // is c1, rank 2 is c3 and rank 1000 is c1999.
        ASSERT_EQ(n, made[2 * r - 1]) << r;
        // The opposite direction from rank(): every removal shifts the later siblings down by one,
        // and what a node answers about its own place must follow.
        ASSERT_EQ(getrank(n), r);
    }
    EXPECT_EQ(node("/list/c1999", model()), made[1999]);
    EXPECT_EQ(first(list), made[1]);
    EXPECT_EQ(last(list), made[1999]);
}

}  // namespace
