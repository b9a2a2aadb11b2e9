// The objects, bundles, tables and data groups on the host's own Machine
// class and on bundles and tables the test builds.
#include "ScriptFixture.h"
#include "kavrin/content/Content.h"

namespace {

// Adds the host's content classes after the base fixture is ready, so that scripts find
// /Kavrin/Machine in the library.
class ObjectsAndData : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        kavrin::content::registerContentClasses();
    }
};

TEST_F(ObjectsAndData, ObjectsAreMadeAndTheirVariablesReadAndWritten) {
    // One chunk, so the first assertion that fails ends the rest. Objects take only variables
    // their class has until addvariable adds one; a plain node takes any name. Two stops leave 2
    // open but count as 1 stop, since the second met a machine already stopped, and two resumes
    // bring the open ones to 0. The getters ignore the third argument in the loop. In the patterns
    // %? stands for a real question mark.
    run("local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
        "assert(m and objectexists(m) == 1, 'no machine')\n"
        "assert(ownerobject(getvarnode(m, 'state')) == m)\n"
        "local ok, e = pcall(getvarnode, m, 'cycletim')\n"
        "assert(not ok and e:find(\"getvarnode: Machine has no variable 'cycletim'; did you mean 'cycletime'%?\"), e)\n"
        "setvarnum(m, 'cycletime', 2.5)\n"
        "assert(getvarnum(m, 'cycletime') == 2.5)\n"
        "ok, e = pcall(setvarnum, m, 'extra', 7)\n"
        "assert(not ok and e:find('addvariable'), 'a variable the class lacks is refused: ' .. tostring(e))\n"
        "assert(addvariable(m, 'extra', 7) == getvarnode(m, 'extra') and getvarnum(m, 'extra') == 7)\n"
        "addvariable(m, 'label')\n"
        "setvarstr(m, 'label', 'press')\n"
        "assert(getvarstr(m, 'label') == 'press')\n"
        "addvariable(m, 'rule', 'return 1')\n"
        "assert(gets(getvarnode(m, 'rule')) == 'return 1', 'addvariable with a text')\n"
        "setvarcode(m, 'rule', 'return 2')\n"
        "assert(gets(getvarnode(m, 'rule')) == 'return 2')\n"
        "resetmodel()\n"
        "stopobject(m, 12)\n"
        "stopobject(m, 12)\n"
        "assert(getvarnum(m, 'stats_openstops') == 2)\n"
        "resumeobject(m)\n"
        "resumeobject(m)\n"
        "assert(getvarnum(m, 'stats_openstops') == 0 and getvarnum(m, 'stats_stops') == 1)\n"
        "for _, f in ipairs({getvarnum, getvarstr, getvarnode, setvarnum}) do\n"
        "  ok, e = pcall(f, nil, 'state', 1)\n"
        "  assert(not ok and e:find(\"no node to .* 'state' of\"), tostring(e))\n"
        "end\n"
        "local plain = nodeinsertinto(model())\n"
        "setvarnum(plain, 'x', 1)\n"
        "assert(getvarnum(plain, 'x') == 1, 'a node that is no object takes any name')\n"
        "assert(createinstance(nil, model()) == nil)");
}

TEST_F(ObjectsAndData, BundleValuesAreReadByFieldNumberOrName) {
    // The bundle is built from the C++ side, and the script only reads it. Entries and fields both
    // count from 0: entry 1 is the second one added, and its field 1 is the same as 'end', so both
    // readings give 4.5.
    TreeNode* b = kavrin::createChild(kavrin::api::model(), "bundle");
    kavrin::api::nodeadddata(b, kavrin::kindBundle);
    kavrin::api::addbundlefield(b, "start", 1, 0);
    kavrin::api::addbundlefield(b, "end", 1, 0);
    Variant none;
    // The call takes ten values whatever the number of fields. The bundle has two, so the other
    // eight are empty Variants.
    kavrin::api::addbundleentry(b, 1.0, 2.0, none, none, none, none, none, none, none, none);
    kavrin::api::addbundleentry(b, 3.0, 4.5, none, none, none, none, none, none, none, none);
    run("local b = node('/bundle')\n"
        "assert(getbundlenrentries(b) == 2)\n"
        "assert(getbundlevalue(b, 0, 0) == 1)\n"
        "assert(getbundlevalue(b, 1, 'end') == 4.5)\n"
        "assert(getbundlevalue(b, 1, 1) == 4.5)\n"
        "assert(getbundlenrentries(nil) == 0)");
}

TEST_F(ObjectsAndData, GlobalTablesAreReadByName) {
    // The script makes the table, C++ sizes and fills it, and the script reads it back by the same
    // name. Rows and columns count from 1, unlike a bundle's: (2, 3) is the last cell of this 2 by
    // 3 table. A cell never set reads 0, and an unknown table has 0 rows.
    run("assert(addglobaltable('results') ~= nil)");
    kavrin::api::settablesize("results", 2, 3, 1, 0);
    kavrin::api::settablenum("results", 2, 3, 8.5);
    run("assert(gettablerows('results') == 2 and gettablecols('results') == 3)\n"
        "assert(gettablenum('results', 2, 3) == 8.5 and gettablenum('results', 1, 1) == 0)\n"
        "assert(type(gettableheader('results', 2, 1)) == 'string')\n"
        "assert(gettablerows('missing') == 0)");
}

TEST_F(ObjectsAndData, DisplaytextOfANodeWithoutDataIsEmpty) {
    // Neither a node without data nor a missing node is an error here; both give an empty text.
    run("assert(displaytext(model()) == '' and displaytext(nil, true) == '')");
}

TEST_F(ObjectsAndData, TestHooksSeeTheHost) {
    // These functions are there because the base fixture enables the test hooks. Counts are
    // compared with the value before, not with fixed numbers. The forced failure makes
    // createinstance return nil, and the count must stay at one more than before, so a failed
    // creation leaves no object behind.
    run("assert(math.type(liveobjects()) == 'integer' and math.type(pendingevents()) == 'integer')\n"
        "local before = liveobjects()\n"
        "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
        "assert(liveobjects() == before + 1)\n"
        "failnextallocation()\n"
        "assert(createinstance(node('/Kavrin/Machine', library()), model()) == nil)\n"
        "assert(liveobjects() == before + 1)");
}

}  // namespace
