// "-" as the model (standard input) and as an output (standard output), and
// the hint a user gets who gives run a save or open a script.
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using cli_test::readFile;
using cli_test::Result;

constexpr const char* kModel = R"(
local saw = createinstance(node("/Kavrin/Machine", library()), model())
setname(saw, "Saw")
local b = createFrequencyBreak()
setname(b, "Cleaning")
setvarcode(b, "frequency", "return 2")
setvarcode(b, "downTime", "return 10")
addBreakMember(b, saw)
setBreakManagerTotolTime(100)
print("script ran")
)";

class StandardStreamsTest : public cli_test::CommandLineTest {
protected:
    // The program with standard input from a file of the scratch folder.
    Result kavrinReading(const std::string& args, const std::string& input) {
        const std::string command = "cd '" + dir.string() + "' && '" + std::string(OSTRELLE_BIN_DIR) + "/kavrin' " +
                                    args + " <" + input + " >stdout.txt 2>stderr.txt";
        const int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(dir / "stdout.txt");
        r.err = readFile(dir / "stderr.txt");
        return r;
    }
};

TEST_F(StandardStreamsTest, DashIsStandardInputAsTheModelAndStandardOutputAsAnOutput) {
    model("saw.lua", kModel);
    const Result fromFile = kavrin("run saw.lua --seed 4 --schedule-csv schedule.csv");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string schedule = readFile(dir / "schedule.csv");

    const Result piped = kavrinReading("run - --seed 4", "saw.lua");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, fromFile.out);

    // The CSV follows the report on standard output, in order.
    const Result both = kavrinReading("run - --seed 4 --schedule-csv -", "saw.lua");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, fromFile.out + schedule);

    // Several outputs may share standard output; a failure names the chunk.
    EXPECT_EQ(kavrinReading("run - --no-report --trace - --gantt -", "saw.lua").status, 0);
    model("bad.lua", "print('before')\nerror('boom')\n");
    const Result failed = kavrinReading("run -", "bad.lua");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "kavrin: stdin:2: boom\n");

    // A saved model opens from standard input too.
    ASSERT_EQ(kavrin("run saw.lua --seed 4 --save saw.json").status, 0);
    const Result opened = kavrinReading("open - --seed 4 --schedule-csv again.csv", "saw.json");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(readFile(dir / "again.csv"), schedule);

    const Result experiment = kavrinReading("experiment -", "saw.lua");
    EXPECT_EQ(experiment.status, 2);
    EXPECT_NE(experiment.err.find("cannot come from standard input"), std::string::npos) << experiment.err;
}

TEST_F(StandardStreamsTest, ASaveGivenToRunOrAScriptGivenToOpenNamesTheCommandThatFits) {
    model("saw.lua", kModel);
    ASSERT_EQ(kavrin("run saw.lua --save saw.json").status, 0);
    const Result run = kavrin("run saw.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kavrin: model file saw.json is a saved model, not a script: open it with kavrin open saw.json\n");
    const Result open = kavrin("open saw.lua");
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.err,
              "kavrin: cannot open saw.lua: it is a model script, not a saved model; run it with kavrin run saw.lua\n");
    EXPECT_EQ(open.out, "") << "the script ran";
}

}  // namespace
