// kavrin run --save and kavrin open, each in a process of its own as a
// user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/persist/ThreeMachineModel.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFile;

struct Result {
    int status = -1;
    std::string out, err;
};

class SaveOpenCommandTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(dir / "workshop.lua") << workshop; }

    // Runs the program in the scratch folder behind an optional shell
    // prefix; args are passed to the shell.
    Result kavrin(const std::string& args, const std::string& prefix = "") {
        const std::string command = "cd '" + dir.string() + "' && " + prefix + " '" + std::string(OSTRELLE_BIN_DIR) +
                                    "/kavrin' " + args + " >stdout.txt 2>stderr.txt </dev/null";
        const int raw = std::system(("bash -c \"" + command + "\"").c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(dir / "stdout.txt");
        r.err = readFile(dir / "stderr.txt");
        return r;
    }

    test_support::ScratchFolder scratch{"kavrin-save-test"};
    const fs::path& dir = scratch.path();

    static constexpr const char* workshop = persist_test::threeMachineModel;
};

TEST_F(SaveOpenCommandTest, AnOpenedModelReportsAndRunsAsTheOriginal) {
    const Result original = kavrin("run workshop.lua --seed 7 --trace first.csv --save saved.json");
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_GT(readFile(dir / "first.csv").size(), 200u);

    // Without scripts or --until: the report of the model as it was saved,
    // and a save of it gives the same bytes: schedules, cursors, variables
    // and code all read back as they were.
    const Result reopened = kavrin("open saved.json --save copy.json");
    EXPECT_EQ(reopened.status, 0) << reopened.err;
    EXPECT_EQ(reopened.out, original.out);
    EXPECT_EQ(readFile(dir / "copy.json"), readFile(dir / "saved.json"));

    // Scripts run in the opened model, in order, and see its tree.
    std::ofstream(dir / "a.lua") << "print(getname(node('/BreakManager/Failures', model())), time())\n";
    std::ofstream(dir / "b.lua") << "print(getvarstr(node('/BreakManager/Failures', model()), 'upTime'))\n";
    const Result scripted = kavrin("open saved.json a.lua b.lua --no-report");
    EXPECT_EQ(scripted.status, 0) << scripted.err;
    EXPECT_EQ(scripted.out, "Failures\t480.0\nreturn exponential(0, 80, 1)\n");

    // The same seed gives the same run; the save after it the same bytes.
    // --seed alone runs the model to its total time.
    const Result rerun = kavrin("open saved.json --seed 7 --trace second.csv --save again.json");
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, original.out);
    EXPECT_EQ(readFile(dir / "second.csv"), readFile(dir / "first.csv"));
    EXPECT_EQ(readFile(dir / "again.json"), readFile(dir / "saved.json"));

    const Result otherSeed = kavrin("open saved.json --seed 8 --until 480 --trace third.csv");
    EXPECT_NE(readFile(dir / "third.csv"), readFile(dir / "first.csv"));
}

// A line keeps its connections through a save: the opened line runs as the
// original, starved and blocked times and parts included; and its breaks'
// optional variables (absorb, planned, workingTimeOnly) and crews with them.
TEST_F(SaveOpenCommandTest, AnOpenedLineRunsAsTheOriginal) {
    for (const char* example : {"serial_line", "maintained_line"}) {
        SCOPED_TRACE(example);
        const std::string line = std::string(OSTRELLE_SOURCE_DIR) + "/examples/" + example + ".lua";
        const Result original = kavrin("run '" + line + "' --seed 7 --trace first.csv --save line.json");
        ASSERT_EQ(original.status, 0) << original.err;
        const Result rerun = kavrin("open line.json --seed 7 --trace second.csv --save again.json");
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        const auto report = [](const std::string& out) { return out.substr(out.find("member  ")); };
        EXPECT_EQ(report(rerun.out), report(original.out));
        EXPECT_EQ(readFile(dir / "second.csv"), readFile(dir / "first.csv"));
        EXPECT_EQ(readFile(dir / "again.json"), readFile(dir / "line.json"));
    }
}

// A save keeps the seed the model ran with (from --seed or the script's
// setseed) and the run length asked, so an opened model runs as it did.
TEST_F(SaveOpenCommandTest, ASaveKeepsTheSeedAndTheRunLengthAsked) {
    ASSERT_EQ(kavrin("run workshop.lua --seed 3 --until 300 --trace first.csv --save saved.json").status, 0);
    const Result same = kavrin("open saved.json --until 300 --trace second.csv");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readFile(dir / "second.csv"), readFile(dir / "first.csv")) << "the opened model ran with another seed";

    // --seed alone runs to the run length the save asked for.
    const Result seeded = kavrin("open saved.json --seed 3 --trace third.csv");
    EXPECT_EQ(seeded.status, 0) << seeded.err;
    EXPECT_EQ(readFile(dir / "third.csv"), readFile(dir / "first.csv"));
    const Result other = kavrin("open saved.json --seed 9 --trace fourth.csv");
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(readFile(dir / "fourth.csv"), readFile(dir / "first.csv")) << "--seed 9 was ignored";

    std::ofstream(dir / "seeded.lua") << workshop << "setseed(5)\n";
    ASSERT_EQ(kavrin("run seeded.lua --trace fifth.csv --save seeded.json").status, 0);
    EXPECT_EQ(kavrin("open seeded.json --until 480 --trace sixth.csv").status, 0);
    EXPECT_EQ(readFile(dir / "sixth.csv"), readFile(dir / "fifth.csv")) << "the script's setseed was not kept";

    // A run to 0 is a run length like any other: its save opens, and runs
    // to 0 again when reset.
    ASSERT_EQ(kavrin("run workshop.lua --seed 3 --until 0 --trace zero.csv --save zero.json").status, 0);
    const Result zero = kavrin("open zero.json --seed 3 --trace zero-again.csv");
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(readFile(dir / "zero-again.csv"), readFile(dir / "zero.csv"));
}

TEST_F(SaveOpenCommandTest, AFailedSaveLeavesTheEarlierFileWhole) {
    ASSERT_EQ(kavrin("run workshop.lua --seed 7 --save saved.json").status, 0);
    const std::string first = readFile(dir / "saved.json");
    std::ofstream(dir / "workshop.lua", std::ios::app) << "setname(node('/Saw', model()), 'Bandsaw')\n";

    // A full disk: no file may grow past 4 KiB (the signal is ignored, so the
    // write fails as on a full disk).
    const Result full = kavrin("run workshop.lua --seed 7 --save saved.json", "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.starts_with("kavrin: cannot write saved.json: ")) << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    EXPECT_EQ(readFile(dir / "saved.json"), first);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".saved.json")) << "a temporary file stayed";
    EXPECT_EQ(kavrin("open saved.json").status, 0);

    const Result missingFolder = kavrin("run workshop.lua --save no/such/folder/saved.json");
    EXPECT_EQ(missingFolder.status, 2);  // known before the run
    EXPECT_TRUE(missingFolder.err.starts_with("kavrin: cannot write no/such/folder/saved.json: ")) << missingFolder.err;
}

TEST_F(SaveOpenCommandTest, ABadFileIsOneLineAndStatusOne) {
    // Deeper than any save holds, under the real limits.
    std::string deep = R"({"format": "kavrin model", "version": 1, "modules": [], "time": 0, "tree": [)";
    for (int i = 0; i < 1100; ++i) deep += R"({"name": "d", "children": [)";
    for (int i = 0; i < 1100; ++i) deep += "]}";
    deep += "]}\n";
    std::ofstream(dir / "deep.json") << deep;
    std::ofstream(dir / "cut.json") << deep.substr(0, 200);
    for (const char* file : {"deep.json", "cut.json", "missing.json", "workshop.lua"}) {
        SCOPED_TRACE(file);
        const Result r = kavrin(std::string("open ") + file + " --until 10");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(std::string("kavrin: cannot open ") + file + ": ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(kavrin("open").status, 2);
}

// An integer list lives in memory only: the save keeps it empty and says so
// once for each list, naming its node.
TEST_F(SaveOpenCommandTest, ASaveWarnsForEachListWhoseValuesItDoesNotKeep) {
    std::ofstream(dir / "lists.lua") << "for _, name in ipairs({'Counts', 'Sizes'}) do\n"
                                        "  local n = nodeinsertinto(model()); setname(n, name)\n"
                                        "  intVectorReset(n); intVectorPushBack(n, 3)\nend\n";
    const Result saved = kavrin("run lists.lua --save saved.json");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string warning = "kavrin: warning: the save keeps the IntVector of /";
    const std::string tail = " but not its values, which live in memory only: opened, it is empty\n";
    EXPECT_EQ(saved.err, warning + "Counts" + tail + warning + "Sizes" + tail);
    std::ofstream(dir / "size.lua") << "print(intVectorGetSize(node('/Counts', model())))\n";
    const Result opened = kavrin("open saved.json size.lua --no-report");
    EXPECT_EQ(opened.out, "0.0\n") << opened.err;
}

// A model whose save would be refused is refused before its run.
TEST_F(SaveOpenCommandTest, ASaveThatWouldBeRefusedIsRefusedBeforeTheRun) {
    const char* machine =
        "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
        "setvarcode(m, 'cycletime', 'print(\"ran\") return 1')\n";
    const struct {
        const char* label;
        std::string model;
        const char* message;
    } cases[] = {
        {"a name that is no UTF-8", std::string(machine) + "setname(m, 'Fr\\228se')\n",
         "kavrin: cannot save the model: /Fr\\xE4se has a name that is not UTF-8 text, which a save cannot hold\n"},
        {"a tree deeper than a save holds",
         std::string(machine) + "local n = model() for i = 1, 1001 do n = nodeinsertinto(n) end\n",
         "lies deeper than 1000 levels, more than a save holds\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "model.lua") << c.model;
        const Result r = kavrin("run model.lua --until 10 --no-report --save saved.json");
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_TRUE(r.err.ends_with(c.message)) << c.label << ": " << r.err;
        EXPECT_EQ(r.out.find("ran"), std::string::npos) << c.label << ": the model ran";
        EXPECT_FALSE(fs::exists(dir / "saved.json")) << c.label;
    }
}

}  // namespace
