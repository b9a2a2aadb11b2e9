// The files a run writes, as a user names them: through links, onto
// devices, read-only, twice, or onto the model itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

// One machine, one break with two fixed interruptions.
const char* small = R"(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Saw")
local b = createFrequencyBreak(); setname(b, "Cleaning")
setvarcode(b, "frequency", "return 2")
setvarcode(b, "downTime", "return 5")
addBreakMember(b, m)
setBreakManagerTotolTime(100)
)";

// Two stops in a run of 100 give each a stretch of 50, and a stop of 5 is centred in its stretch:
// 25 - 2.5 = 22.5 to 27.5, then 72.5 to 77.5.
const char* scheduleOfSmall =
    "member,entry,breakRank,break,start,end\nSaw,0,1,Cleaning,22.5,27.5\nSaw,1,1,Cleaning,72.5,77.5\n";

class OutputFilesTest : public CommandLineTest {
protected:
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program runs. A file that exists is emptied first.
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // The pattern is a regular expression tied to the start of the error text only. A message may
    // therefore be cut short, while one ending in a newline also pins the end of the line.
    void expectOneLine(const Result& r, int status, const std::string& pattern) {
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^kavrin: " + pattern))) << r.err;
    }
};

TEST_F(OutputFilesTest, ASymlinkIsFollowedToItsTarget) {
    model("model.lua", small);
    fs::create_directories(dir / "results");
    put(dir / "results" / "schedule.csv", "old\n");
    // A relative link target is resolved from the folder that holds the link, so this leads to the
    // file put above.
    fs::create_symlink("results/schedule.csv", dir / "latest.csv");
    const Result r = kavrin("run model.lua --no-report --schedule-csv latest.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // Both checks are needed: writing a new file over the link would leave correct text under
    // latest.csv but the old text in results.
    EXPECT_TRUE(fs::is_symlink(dir / "latest.csv"));
    EXPECT_EQ(readFile(dir / "results" / "schedule.csv"), scheduleOfSmall);
}

TEST_F(OutputFilesTest, AnExistingFileKeepsItsPermissions) {
    model("model.lua", small);
    put(dir / "schedule.csv", "old\n");
    // Under the common umask of 022 a new file gets 0644, so 0640 tells a kept mode from a fresh
    // one.
    fs::permissions(dir / "schedule.csv", fs::perms(0640));
    const Result r = kavrin("run model.lua --no-report --schedule-csv schedule.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "schedule.csv"), scheduleOfSmall);
    EXPECT_EQ(fs::status(dir / "schedule.csv").permissions(), fs::perms(0640));
}

TEST_F(OutputFilesTest, DevicesAreWrittenInPlace) {
    model("model.lua", small);
    // Two outputs may share a device, although two outputs naming one ordinary file are refused
    // further down.
    const Result r = kavrin("run model.lua --no-report --trace /dev/null --gantt /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    // Renaming a finished file over the path would turn the device into an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // This device opens normally and fails each write for lack of space, so the error comes from
    // the writing itself and the status is 1, not the 2 of a refusal before the run.
    expectOneLine(kavrin("run model.lua --no-report --trace /dev/full"), 1,
                  "cannot write /dev/full: No space left on device\n");
}

// /dev/stdout and its kin name a stream, not a path: the output goes on
// after what the stream holds, whether it leads to a pipe or to a file the
// shell opened, and the report printed before it is kept.
TEST_F(OutputFilesTest, TheProgramsOwnStreamsAreWrittenThrough) {
    model("model.lua", std::string(small) + "print('from the script')\n");
    const std::string trace =
        "time,member,event,break,entry\n22,Saw,down,Cleaning,0\n27,Saw,resume,Cleaning,0\n"
        "72,Saw,down,Cleaning,1\n77,Saw,resume,Cleaning,1\n";
    const Result file = kavrin("run model.lua --no-report --trace /dev/stdout --schedule-csv /dev/fd/1", "out.txt");
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string out = readFile(dir / "out.txt");
    EXPECT_EQ(out.find("from the script\n"), 0u) << out;
    EXPECT_NE(out.find(trace), std::string::npos) << out;
    EXPECT_NE(out.find(scheduleOfSmall), std::string::npos) << out;
    const std::string piped = "cd '" + dir.string() + "' && '" + OSTRELLE_BIN_DIR +
                              "/kavrin' run model.lua --no-report --trace /dev/stdout 2>stderr.txt | cat >piped.txt";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(readFile(dir / "stderr.txt"), "");
    EXPECT_EQ(readFile(dir / "piped.txt"), "from the script\n" + trace);
    const Result err = kavrin("run model.lua --no-report --trace /dev/stderr");
    ASSERT_EQ(err.status, 0) << err.err;
    EXPECT_EQ(err.err, trace);
}

// A file named as an output that is also where standard output goes would
// be replaced under the stream, losing what the run prints.
TEST_F(OutputFilesTest, TheFileStandardOutputGoesToIsRefused) {
    model("model.lua", small);
    const Result r = kavrin("run model.lua --trace log.txt", "log.txt");
    expectOneLine(r, 2, "--trace log.txt is the file standard output goes to; name another file");
    // The shell creates log.txt empty before the program starts, so an empty file here means
    // nothing was printed.
    EXPECT_EQ(readFile(dir / "log.txt"), "");
}

// Refused before the run, with the usage status: nothing runs, every file
// stays as it was.
TEST_F(OutputFilesTest, TheModelOrANameGivenTwiceIsRefusedBeforeTheRun) {
    // The print makes a started run visible: empty standard output below shows that the script did
    // not get that far.
    const std::string source = std::string(small) + "print('ran')\n";
    model("model.lua", source);
    // A comparison of names alone would miss that this link leads to the model.
    fs::create_symlink("model.lua", dir / "model-link.lua");
    put(dir / "kept.csv", "kept\n");
    struct Case {
        const char* args;
        const char* message;
    };
    // The last case names a file that does not exist yet, so the two spellings must be matched
    // without a file to compare. Its message quotes the second spelling.
    const Case cases[] = {
        {"--schedule-csv model.lua", "--schedule-csv model.lua is the model file"},
        {"--trace ./model.lua", "--trace ./model.lua is the model file"},
        {"--gantt model-link.lua", "--gantt model-link.lua is the model file"},
        {"--trace kept.csv --gantt kept.csv", "--trace and --gantt both name kept.csv; each output needs a file"},
        {"--schedule-csv new.csv --trace ./new.csv", "--schedule-csv and --trace both name ./new.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = kavrin(std::string("run model.lua ") + c.args);
        expectOneLine(r, 2, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(dir / "model.lua"), source);
        EXPECT_TRUE(fs::is_symlink(dir / "model-link.lua"));
        EXPECT_EQ(readFile(dir / "kept.csv"), "kept\n");
        // The refusal must not leave even an empty output behind.
        EXPECT_FALSE(fs::exists(dir / "new.csv"));
    }
}

TEST_F(OutputFilesTest, AReadOnlyFileIsRefusedAndKept) {
    model("model.lua", small);
    put(dir / "schedule.csv", "kept\n");
    // Renaming a new file over this one needs write permission on the folder only, so the file's
    // own mode has to be looked at for the refusal.
    fs::permissions(dir / "schedule.csv", fs::perms(0444));
    // Known before the run, so refused before it.
    const Result r = kavrin("run model.lua --no-report --schedule-csv schedule.csv");
    expectOneLine(r, 2, "cannot write schedule.csv: the file is read-only\n");
    EXPECT_EQ(readFile(dir / "schedule.csv"), "kept\n");
}

// An output that cannot be written as the names stand is refused before
// any work, by every command and for every output it writes, with the
// words the write itself would use.
TEST_F(OutputFilesTest, AnOutputThatCannotBeWrittenIsRefusedBeforeTheWork) {
    const std::string source = std::string(small) + "addmeasure('up', 'return 1')\nprint('ran')\n";
    model("model.lua", source);
    ASSERT_EQ(kavrin("run model.lua --no-report --save saved.json").status, 0);
    ASSERT_EQ(kavrin("experiment model.lua --replications 2 --out part.json").status, 0);
    fs::create_directories(dir / "folder");
    put(dir / "kept.csv", "kept\n");
    fs::permissions(dir / "kept.csv", fs::perms(0444));
    const std::string missing = "cannot write no/such/f: the folder no/such does not exist";
    const struct {
        std::string args, message;
    } cases[] = {
        {"run model.lua --gantt folder", "cannot write folder: it is a folder"},
        {"run model.lua --trace no/such/f", missing},
        {"run model.lua --save no/such/f", missing},
        {"run model.lua --scenario Base --replication 1 --states folder", "cannot write folder: it is a folder"},
        {"open saved.json --until 10 --save folder", "cannot write folder: it is a folder"},
        {"open saved.json --until 10 --merge-report kept.csv", "cannot write kept.csv: the file is read-only"},
        {"experiment model.lua --replications 2 --report folder", "cannot write folder: it is a folder"},
        {"experiment model.lua --replications 2 --out r.json --chart no/such/f", missing},
        {"experiment model.lua --replications 2 --csv kept.csv", "cannot write kept.csv: the file is read-only"},
        {"experiment model.lua --replications 2 --warmup-plot folder", "cannot write folder: it is a folder"},
        {"experiment model.lua --replications 2 --precision 0.1 --out folder", "cannot write folder: it is a folder"},
        {"experiment model.lua --replications 2 --slurm --out r.json --report folder",
         "cannot write folder: it is a folder"},
        {"merge part.json --out folder", "cannot write folder: it is a folder"},
        {"merge part.json --out r.json --warmup-plot no/such/f", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = kavrin(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "kavrin: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "r.json"));
        EXPECT_FALSE(fs::exists(dir / "r.json.slurm"));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
        EXPECT_EQ(readFile(dir / "kept.csv"), "kept\n");
    }
}

// Outputs named through /proc over longer files: each file is replaced
// whole, and the save opens.
TEST_F(OutputFilesTest, OutputsNamedThroughProcReplaceTheirFilesWhole) {
    model("model.lua", small);
    put(dir / "schedule.csv", std::string(18001, 'o'));
    put(dir / "saved.json", std::string(18001, 'o'));
    const Result r =
        kavrin("run model.lua --no-report --schedule-csv /proc/self/cwd/schedule.csv --save /proc/self/cwd/saved.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "schedule.csv"), scheduleOfSmall);
    EXPECT_EQ(kavrin("open saved.json --until 10 --no-report").status, 0);
}

// An output that cannot be written keeps none of the others from being
// written, and the one line names each that failed.
TEST_F(OutputFilesTest, AFailedOutputLeavesTheOthersWritten) {
    model("model.lua", small);
    const Result r = kavrin(
        "run model.lua --no-report --trace /dev/full --schedule-csv schedule.csv "
        "--gantt /dev/full --save saved.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kavrin: cannot write /dev/full: No space left on device; cannot write /dev/full: No space "
              "left on device\n");
    EXPECT_EQ(readFile(dir / "schedule.csv"), scheduleOfSmall);
    EXPECT_TRUE(fs::exists(dir / "saved.json"));
}

}  // namespace
