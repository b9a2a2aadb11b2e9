// Run time net of warm-up and the experimenter's measures copied into
// global tables, on an experimenter subtree built by hand.
#include <string>
#include <vector>

#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;

// Builds a small experimenter subtree in the model, calls the loaded module's commands by script
// name and checks the numbers they return or the global tables they fill. Experimenter creates the
// nodes the commands look for, and runTo moves the model clock for the run time tests. All of this
// works on the one model of the process, which the base fixture clears before and after each test.
// A target table has to be added before a print command is called with its name.
TreeNode* child(TreeNode* parent, const char* name) { return kavrin::createChild(parent, name); }

TreeNode* numberChild(TreeNode* parent, const char* name, double value) {
    TreeNode* n = child(parent, name);
    kavrin::api::nodeadddata(n, kavrin::kindNumber);
    kavrin::api::set(n, value);
    return n;
}

// MODEL:/Tools/Experimenter with its warm-up time and an empty measures
// node; each measure added holds its result sets and its value code.
class Experimenter {
public:
    // An existing Tools node is reused, so the path /Tools/Experimenter leads to this subtree and
    // not to a second Tools beside it. The model owns the nodes; this object only keeps pointers,
    // which are dead once the model is cleared.
    explicit Experimenter(double warmup) {
        TreeNode* tools = kavrin::api::node("/Tools", kavrin::api::model());
        if (!tools) tools = modelChild("Tools");
        node_ = child(tools, "Experimenter");
        numberChild(node_, "WarmupTime", warmup);
        measures_ = child(node_, "PerformanceMeasures");
    }

    // Samples go in as one number node each under Results/<set name>, so an empty sample list
    // still leaves a set node with nothing in it. The Value node is made in either case but
    // carries code only when value is given; tests that read only Results leave it out.
    void addMeasure(const char* name, const std::vector<std::pair<const char*, std::vector<double>>>& resultSets,
                    kavrin::NativeCode value = nullptr) {
        TreeNode* measure = child(measures_, name);
        TreeNode* results = child(measure, "Results");
        for (const auto& [setName, samples] : resultSets) {
            TreeNode* set = child(results, setName);
            for (double s : samples) numberChild(set, "sample", s);
        }
        TreeNode* code = child(measure, "Value");
        if (value) kavrin::setNativeCode(code, std::move(value));
    }

    TreeNode* node() const { return node_; }

private:
    TreeNode* node_ = nullptr;
    TreeNode* measures_ = nullptr;
};

// The lambda holds its own copy of v, because the code runs later, when a command evaluates the
// node and the argument is long gone.
kavrin::NativeCode constant(Variant v) {
    return [v](TreeNode*, const kavrin::CodeArgs&) { return v; };
}

class ExperimentCommandsTest : public LoadedModuleTest {
protected:
    // The check stops the helper and marks the test as failed when the clock did not end exactly
    // on t; the expected run times below are worked out from that clock.
    static void runTo(double t) {
        kavrin::resetmodel();
        kavrin::runmodel(t);
        ASSERT_EQ(kavrin::time(), t);
    }
};

struct RunTimeCase {
    double now;
    double warmup;
    double runTime;
};

// The fixture already derives from the test base class, so only the parameter interface is mixed
// in.
class RunTimeTest : public ExperimentCommandsTest, public ::testing::WithParamInterface<RunTimeCase> {};

TEST_P(RunTimeTest, RunTimeIsNetOfWarmupOnlyOnceWarmupIsOver) {
    Experimenter experimenter(GetParam().warmup);
    runTo(GetParam().now);
    EXPECT_EQ(call("getWarmupTime").toNumber(), GetParam().warmup);
    EXPECT_EQ(call("getRunTime").toNumber(), GetParam().runTime);
}

// Warm-up is taken off only when the clock is past it: 100 with 30 gives 70, but 20 with 30 stays
// 20. At exactly 30 the result is still 30, not 0, which pins the comparison as a strict one. The
// halves in the last case are exact in binary, so comparing with equality holds.
INSTANTIATE_TEST_SUITE_P(Times, RunTimeTest,
                         ::testing::Values(RunTimeCase{100, 30, 70}, RunTimeCase{20, 30, 20}, RunTimeCase{30, 30, 30},
                                           RunTimeCase{0, 0, 0}, RunTimeCase{45.5, 0.5, 45}));

TEST_F(ExperimentCommandsTest, WithoutAnExperimenterWarmupIsZeroAndRunTimeTheModelTime) {
    runTo(42);
    EXPECT_EQ(call("getWarmupTime").toNumber(), 0);
    EXPECT_EQ(call("getRunTime").toNumber(), 42);
}

// The experimenter node is there but has no WarmupTime child, which must read as zero and not as a
// failure.
TEST_F(ExperimentCommandsTest, AnExperimenterWithoutWarmupNodeCountsNoWarmup) {
    TreeNode* tools = kavrin::api::node("/Tools", kavrin::api::model());
    if (!tools) tools = modelChild("Tools");
    child(tools, "Experimenter");
    runTo(12);
    EXPECT_EQ(call("getWarmupTime").toNumber(), 0);
    EXPECT_EQ(call("getRunTime").toNumber(), 12);
}

TEST_F(ExperimentCommandsTest, ExpResultsHoldTheMeanOfEveryResultSet) {
    Experimenter experimenter(0);
    experimenter.addMeasure("Throughput", {{"Rep1", {1, 2, 3}}, {"Rep2", {4}}, {"Rep3", {}}});
    experimenter.addMeasure("WIP", {{"RepA", {10, 20}}, {"RepB", {5}}, {"RepC", {7, 9}}});
    kavrin::addglobaltable("Results");

    EXPECT_EQ(call("printExpResults", {Variant("Results")}).toNumber(), 1);
    ASSERT_EQ(kavrin::gettablerows("Results"), 2);
    ASSERT_EQ(kavrin::gettablecols("Results"), 3);
    // One row per measure, one column per result set. Throughput gives 6/3 = 2, 4/1 = 4 and 0 for
    // the set without samples, where a plain division would be 0/0; WIP gives 30/2 = 15, 5 and
    // 16/2 = 8.
    const double cells[2][3] = {{2, 4, 0}, {15, 5, 8}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(kavrin::gettablenum("Results", i, j), cells[i - 1][j - 1]) << i << "," << j;
    // The second argument picks the side: 1 for row headers, 2 for column headers. WIP's own set
    // names, RepA to RepC, appear nowhere.
    EXPECT_EQ(kavrin::gettableheader("Results", 1, 1), "Throughput");
    EXPECT_EQ(kavrin::gettableheader("Results", 1, 2), "WIP");
    EXPECT_EQ(kavrin::gettableheader("Results", 2, 1), "Rep1");
    EXPECT_EQ(kavrin::gettableheader("Results", 2, 2), "Rep2");
    EXPECT_EQ(kavrin::gettableheader("Results", 2, 3), "Rep3");
}

TEST_F(ExperimentCommandsTest, ColumnsComeFromTheFirstMeasureButLaterMeasuresWriteAllTheirSets) {
    Experimenter experimenter(0);
    experimenter.addMeasure("First", {{"A", {1}}});
    experimenter.addMeasure("Second", {{"X", {2}}, {"Y", {6, 8}}});
    kavrin::addglobaltable("Results");

    call("printExpResults", {Variant("Results")});
    EXPECT_EQ(kavrin::gettablerows("Results"), 2);
    EXPECT_EQ(kavrin::gettableheader("Results", 2, 1), "A") << "headers only from the first measure";
    EXPECT_EQ(kavrin::gettablenum("Results", 1, 1), 1);
    // Sets are placed by position and not by name: X stands in the column headed A. Y, with mean
    // 7, would need column 2.
    EXPECT_EQ(kavrin::gettablenum("Results", 2, 1), 2);
    // Its second set's cell lies outside the table; this host ignores such
    // a write, and the command still completes.
    EXPECT_EQ(kavrin::gettablecols("Results"), 1);
}

TEST_F(ExperimentCommandsTest, ASecondPrintReplacesTheFirst) {
    Experimenter experimenter(0);
    experimenter.addMeasure("Throughput", {{"Rep1", {1, 2, 3}}});
    kavrin::addglobaltable("Results");
    call("printExpResults", {Variant("Results")});
    call("printExpResults", {Variant("Results")});
    // Appending would leave two rows here.
    EXPECT_EQ(kavrin::gettablerows("Results"), 1);
    EXPECT_EQ(kavrin::gettablecols("Results"), 1);
    EXPECT_EQ(kavrin::gettablenum("Results", 1, 1), 2);
}

TEST_F(ExperimentCommandsTest, OutputsHoldEachMeasuresCurrentValue) {
    Experimenter experimenter(0);
    experimenter.addMeasure("Throughput", {{"Rep1", {1}}}, constant(Variant(12.5)));
    experimenter.addMeasure("Label", {}, constant(Variant("busy")));
    experimenter.addMeasure("Queue", {}, constant(Variant(std::vector<double>{3, 4})));
    kavrin::addglobaltable("Now");

    EXPECT_EQ(call("printOutputs", {Variant("Now")}).toNumber(), 1);
    ASSERT_EQ(kavrin::gettablerows("Now"), 3);
    ASSERT_EQ(kavrin::gettablecols("Now"), 1);
    EXPECT_EQ(kavrin::gettablenum("Now", 1, 1), 12.5);
    EXPECT_EQ(kavrin::gettablenum("Now", 2, 1), 0) << "a text value reads as 0";
    EXPECT_EQ(kavrin::gettablenum("Now", 3, 1), 3) << "an array reads as its first element";
    EXPECT_EQ(kavrin::gettableheader("Now", 1, 1), "Throughput");
    EXPECT_EQ(kavrin::gettableheader("Now", 1, 2), "Label");
    EXPECT_EQ(kavrin::gettableheader("Now", 1, 3), "Queue");
}

TEST_F(ExperimentCommandsTest, WithoutMeasuresTheTablesAreOnlyClearedAndSized) {
    kavrin::addglobaltable("Now");
    kavrin::addglobaltable("Results");
    call("printOutputs", {Variant("Now")});
    call("printExpResults", {Variant("Results")});
    EXPECT_EQ(kavrin::gettablerows("Now"), 0);
    EXPECT_EQ(kavrin::gettablecols("Now"), 1);
    EXPECT_EQ(kavrin::gettablerows("Results"), 0);
    EXPECT_EQ(kavrin::gettablecols("Results"), 0);

    // The first pair of calls ran with no experimenter at all; this one has the measures node, but
    // it is empty.
    Experimenter experimenter(0);  // an experimenter, still no measure
    call("printOutputs", {Variant("Now")});
    EXPECT_EQ(kavrin::gettablerows("Now"), 0);
    EXPECT_EQ(kavrin::gettablecols("Now"), 1);
}

TEST_F(ExperimentCommandsTest, ANumberAsTableNameNamesTheEmptyTable) {
    Experimenter experimenter(0);
    experimenter.addMeasure("Throughput", {{"Rep1", {1}}}, constant(Variant(9.0)));
    kavrin::addglobaltable("5");
    call("printOutputs", {Variant("5")});
    ASSERT_EQ(kavrin::gettablenum("5", 1, 1), 9);

    // The number is not turned into the text "5": that table stays as it is.
    call("printOutputs", {Variant(5.0)});
    // Were 5.0 taken as the name "5", this call would overwrite the 9 with the mean of Rep1, which
    // is 1.
    call("printExpResults", {Variant(5.0)});
    EXPECT_EQ(kavrin::gettablerows("5"), 1);
    EXPECT_EQ(kavrin::gettablenum("5", 1, 1), 9);
}

}  // namespace
