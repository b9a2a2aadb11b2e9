// Variables made late (markMadeWhenAsked): an object made without them
// shows, through every call that can look, exactly what an object made with
// all of them shows, and holds no node for them until then.
#include <functional>
#include <string>

#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine_test;
using namespace kavrin::api;

class LateVariablesTest : public EngineTest {
protected:
    // Classes alike but for the late marks: a = 1, l1 = 2, b = 3, l2 = 4,
    // l3 = 5, with l1, l2 and l3 late in "Late".
    static TreeNode* makeClass(const char* name, bool late) {
        TreeNode* c = child(name, recorderLibrary());
        kavrin::defineClass(c, "Recorder", recorderFactory);
        const std::pair<const char*, double> variables[] = {{"a", 1}, {"l1", 2}, {"b", 3}, {"l2", 4}, {"l3", 5}};
        for (const auto& [variable, value] : variables) {
            TreeNode* v = kavrin::classVariable(c, variable);
            set(v, value);
            if (late && variable[0] == 'l') kavrin::markMadeWhenAsked(v);
        }
        return c;
    }
    static TreeNode* var(TreeNode* o, const char* name) { return kavrin::getvarnode(o, name); }
    // The object's variables as every reader sees them: names, values,
    // ranks and paths.
    static std::string shown(TreeNode* o) {
        std::string s;
        TreeNode* vars = kavrin::variables(o);
        for (int i = 1; i <= static_cast<int>(content(vars)); ++i) {
            TreeNode* v = rank(vars, i);
            s += kavrin::getname(v) + "=" + std::to_string(get(v)) + "@" + std::to_string(getrank(v)) + " ";
        }
        return s + "first " + kavrin::getname(first(vars)) + " last " + kavrin::getname(last(vars));
    }
};

// Each case does the same to an object of either class and says what it
// saw before the whole list is shown; the two must agree word for word.
TEST_F(LateVariablesTest, AnObjectMadeWithoutThemShowsWhatOneMadeWithThemShows) {
    TreeNode* eager = makeClass("Eager", false);
    TreeNode* late = makeClass("Late", true);
    using Case = std::function<std::string(TreeNode * object, TreeNode * cls)>;
    const std::pair<const char*, Case> cases[] = {
        {"nothing", [](TreeNode*, TreeNode*) { return std::string(); }},
        {"rank and path of one after them",
         [](TreeNode* o, TreeNode*) {
             return std::to_string(getrank(var(o, "b"))) + " " + kavrin::nodePath(var(o, "b"));
         }},
        {"one appended", [](TreeNode* o, TreeNode*) { return std::to_string(getrank(assertvariable(o, "z", 1))); }},
        {"an unnamed one appended through the container",
         [](TreeNode* o, TreeNode*) {
             TreeNode* n = nodeinsertinto(kavrin::up(var(o, "a")));
             return kavrin::nodePath(n) + " " + std::to_string(getrank(n));
         }},
        {"one before them deleted",
         [](TreeNode* o, TreeNode*) {
             kavrin::deleteNode(var(o, "a"));
             return std::string();
         }},
        {"one moved to the front", [](TreeNode* o, TreeNode*) { return std::to_string(setrank(var(o, "b"), 1)); }},
        {"one moved to the end of its own container",
         [](TreeNode* o, TreeNode*) { return std::to_string(transfernode(var(o, "a"), kavrin::up(var(o, "a")))); }},
        {"a node moved in",
         [](TreeNode* o, TreeNode*) {
             TreeNode* n = child("moved");
             return std::to_string(transfernode(n, kavrin::up(var(o, "b"))));
         }},
        {"one moved out", [](TreeNode* o, TreeNode*) { return std::to_string(transfernode(var(o, "b"), model())); }},
        {"the container cleared",
         [](TreeNode* o, TreeNode*) {
             clearcontents(kavrin::up(var(o, "a")));
             return std::to_string(var(o, "l1") == nullptr) + std::to_string(var(o, "b") == nullptr);
         }},
        {"one renamed as a late one, then looked up",
         [](TreeNode* o, TreeNode*) {
             setname(var(o, "b"), "l2");
             return std::to_string(get(var(o, "l2")));
         }},
        {"a path to one", [](TreeNode* o, TreeNode*) { return std::to_string(get(node(">l3", o))); }},
        {"the class changed and gone before the first look",
         [](TreeNode* o, TreeNode* cls) {
             set(kavrin::getvarnode(cls, "l2"), 40);
             kavrin::deleteNode(cls);
             return std::to_string(get(var(o, "l2")));
         }},
    };
    for (const auto& [what, act] : cases) {
        std::string seen[2];
        for (int i = 0; i < 2; ++i) {
            TreeNode* cls = i ? makeClass("Late2", true) : makeClass("Eager2", false);
            const double classId = kavrin::nodeId(cls);
            TreeNode* o = createinstance(cls, model(), 0);
            setname(o, "Object");
            seen[i] = act(o, cls);
            seen[i] += " | " + shown(o);
            kavrin::api::clearcontents(model());
            kavrin::deleteNode(tonode(classId));
        }
        EXPECT_EQ(seen[1], seen[0]) << what;
    }

    // Not made until asked for.
    const std::size_t before = kavrin::liveNodeCount();
    TreeNode* e = createinstance(eager, model(), 0);
    const std::size_t eagerNodes = kavrin::liveNodeCount() - before;
    TreeNode* l = createinstance(late, model(), 0);
    EXPECT_EQ(kavrin::liveNodeCount() - before - eagerNodes, eagerNodes - 3);
    EXPECT_EQ(get(var(l, "l1")), 2);
    EXPECT_EQ(kavrin::liveNodeCount() - before, 2 * eagerNodes);
    EXPECT_EQ(shown(l), shown(e));
}

// Binding finds a late variable only once it is made.
TEST_F(LateVariablesTest, TheObjectBindsThemWhenTheyAreMade) {
    TreeNode* cls = child("Late", recorderLibrary());
    kavrin::defineClass(cls, "Recorder", recorderFactory);
    kavrin::markMadeWhenAsked(kavrin::classVariable(cls, "level"));
    set(kavrin::classVariable(cls, "level"), 3);
    TreeNode* o = createinstance(cls, model(), 0);
    EXPECT_EQ(kavrin::variableIfMade(o, "level"), nullptr);
    EXPECT_NE(kavrin::variableIfMade(o, "other"), nullptr);  // any other is made as usual
    TreeNode* level = var(o, "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(kavrin::variableIfMade(o, "level"), level);
    EXPECT_EQ(get(level), 3);
}

}  // namespace
