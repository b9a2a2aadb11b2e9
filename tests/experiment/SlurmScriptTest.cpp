// The scripts --slurm submits hold a user's file names; whatever those
// names hold, running the scripts runs nothing but kavrin.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CommandLineFixture.h"

namespace {

namespace fs = std::filesystem;
using cli_test::readFile;
using cli_test::Result;

// A word for /bin/sh, whatever it holds.
std::string shellWord(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each fragment, if it ever runs as shell code, leaves a file pwned-<tag>.
std::string hostileName(const std::string& tag, const std::string& extension) {
    return "m\ntouch pwned-" + tag + "1\n$(touch pwned-" + tag + "2)`touch pwned-" + tag + "3`'\"; touch pwned-" + tag +
           "4 #" + extension;
}

class SlurmScriptTest : public cli_test::CommandLineTest {
protected:
    // Runs text with plain bash in the scratch folder, with sbatch and srun
    // stubs first on PATH that log their arguments, one a line (and do what
    // sbatchRuns says first); both outputs go to NAME.log.
    int bash(const std::string& name, const std::string& text, const std::string& args = "") {
        fs::create_directories(dir / "stubs");
        for (const char* tool : {"sbatch", "srun", "scancel"}) {
            const fs::path stub = dir / "stubs" / tool;
            std::ofstream(stub) << "#!/bin/bash\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$STUB_LOG\"; done\n"
                                   "printf '%s\\n' --- >> \"$STUB_LOG\"\n"
                                << (tool == std::string("sbatch") ? sbatchRuns : "") << "echo 4242\n";
            fs::permissions(stub, fs::perms::owner_all);
        }
        std::ofstream(dir / name) << text;
        const std::string command = "cd " + shellWord(dir.string()) +
                                    " && env PATH=" + shellWord((dir / "stubs").string()) +
                                    ":\"$PATH\" STUB_LOG=" + shellWord((dir / "stub.log").string()) +
                                    " SLURM_ARRAY_TASK_ID=0 bash " + name + " " + args + " >" + name + ".log 2>&1";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Bash for the sbatch stub: empty, it runs nothing; runArray runs an
    // array's tasks one after the other, each with its log, as Slurm would.
    std::string sbatchRuns;
    static constexpr const char* runArray =
        "array=0-0; log=/dev/null\n"
        "while [ $# -gt 0 ]; do\n"
        "  case $1 in --array=*) array=${1#--array=} ;; --output=*) log=${1#--output=} ;; --*) ;; *) break ;; esac\n"
        "  shift\n"
        "done\n"
        "script=$1; shift\n"
        "for i in $(seq 0 \"${array#0-}\"); do SLURM_ARRAY_TASK_ID=$i bash \"$script\" \"$@\" >\"${log//%a/$i}\" 2>&1; "
        "done\n";

    // The scripts of a dry run's printing, each from its "#!/bin/bash" on.
    static std::vector<std::string> scriptsOf(const std::string& out) {
        std::vector<std::string> scripts;
        for (std::size_t at = out.find("#!/bin/bash\n"); at != std::string::npos;) {
            const std::size_t next = out.find("#!/bin/bash\n", at + 1);
            scripts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        return scripts;
    }

    std::vector<std::string> pwned() {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().starts_with("pwned-")) found.push_back(e.path().filename().string());
        return found;
    }
};

TEST_F(SlurmScriptTest, HostileFileNamesRunNothing) {
    const std::string modelName = hostileName("model", ".lua"), outName = hostileName("out", ".json"),
                      csvName = hostileName("csv", ".csv");
    model(modelName,
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setBreakManagerTotolTime(10)\naddmeasure('up', 'return 1')\n");
    const Result r = kavrin("experiment " + shellWord(modelName) +
                            " --replications 4 --slurm --slurm-tasks 2 "
                            "--slurm-options '--time=5' --slurm-dry-run --out " +
                            shellWord(outName) + " --csv " + shellWord(csvName));
    ASSERT_EQ(r.status, 0) << r.err;

    // The whole printing, each script on its own, and the submission lines
    // it shows as commands.
    bash("printed.sh", r.out);
    const std::vector<std::string> scripts = scriptsOf(r.out);
    ASSERT_EQ(scripts.size(), 2u) << r.out;
    bash("slices.sh", scripts[0]);
    bash("merge.sh", scripts[1]);
    const std::size_t submitted = r.out.find("# submitted as:\n");
    ASSERT_NE(submitted, std::string::npos) << r.out;
    std::string commands;
    std::istringstream lines(r.out.substr(submitted + 16));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("#   sbatch ")) << line;
        const std::size_t id = line.find("<array job id>");
        if (id != std::string::npos) line.replace(id, 14, "4242");
        commands += line.substr(std::min<std::size_t>(4, line.size())) + "\n";
    }
    EXPECT_EQ(bash("submit.sh", commands), 0);

    EXPECT_EQ(pwned(), std::vector<std::string>{}) << r.out;
    // sbatch got the names whole: the job, its logs and the script files.
    const std::string log = readFile(dir / "stub.log");
    const std::string folder = (dir / outName).string() + ".slurm";
    EXPECT_NE(log.find("--job-name=kavrin-" + hostileName("model", "") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("--output=" + folder + "/slice-%a.log\n--time=5\n" + folder + "/slices.sbatch\n---\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("--dependency=afterany:4242\n"), std::string::npos) << log;
    EXPECT_NE(log.find(folder + "/merge.sbatch\n---\n"), std::string::npos) << log;
}

// By precision the driver job runs kavrin, which submits each round; the
// round's script takes the round and its slices as arguments.
TEST_F(SlurmScriptTest, HostileFileNamesRunNothingThroughTheDriverAndItsRounds) {
    const std::string modelName = hostileName("model", ".lua"), outName = hostileName("out", ".json"),
                      reportName = hostileName("report", ".html");
    model(modelName,
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setBreakManagerTotolTime(10)\naddmeasure('up', 'return 1')\n");
    const Result r = kavrin("experiment " + shellWord(modelName) +
                            " --replications 4 --min-replications 4 --precision 0.1 --slurm "
                            "--slurm-tasks 2 --slurm-options '--time=5' --slurm-dry-run --out " +
                            shellWord(outName) + " --report " + shellWord(reportName));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> scripts = scriptsOf(r.out);
    ASSERT_EQ(scripts.size(), 2u) << r.out;
    const fs::path folder = dir / (outName + ".slurm");
    fs::create_directories(folder);
    std::ofstream(folder / "round.sbatch") << scripts[1];

    // The round: slice 0 of round 1 writes its part.
    bash("round.sh", scripts[1], "1 1-2 3-4");
    EXPECT_TRUE(fs::exists(folder / "round-1-part-0.json"));
    // The driver submits round 1 (the stub runs nothing, so no part comes
    // and the driver stops there).
    fs::remove(folder / "round-1-part-0.json");
    bash("driver.sh", scripts[0]);
    bash("printed.sh", r.out);
    const std::size_t submitted = r.out.find("# submitted as:\n");
    ASSERT_NE(submitted, std::string::npos) << r.out;
    std::string commands;
    std::istringstream lines(r.out.substr(submitted + 16));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("#   sbatch ")) commands += line.substr(4) + "\n";
    EXPECT_EQ(bash("submit.sh", commands), 0);

    EXPECT_EQ(pwned(), std::vector<std::string>{}) << r.out;
    const std::string log = readFile(dir / "stub.log");
    const std::string name = "--job-name=kavrin-" + hostileName("model", "");
    const std::string round = "--parsable\n--wait\n--array=0-1\n" + name + "-round\n--output=" + folder.string() +
                              "/round-1-slice-%a.log\n--time=5\n" + folder.string() +
                              "/round.sbatch\n1\n1-2\n3-4\n---\n";
    // By the driver, on its own and as the first exec of the whole printing
    // run as a script, and by the printed command.
    std::size_t rounds = 0;
    for (std::size_t at = log.find(round); at != std::string::npos; at = log.find(round, at + 1)) ++rounds;
    EXPECT_EQ(rounds, 3u) << log;
    EXPECT_NE(log.find(name + "-driver\n--output=" + folder.string() + "/driver.log\n--time=5\n" + folder.string() +
                       "/driver.sbatch\n---\n"),
              std::string::npos)
        << log;
}

// The driver with an sbatch that runs each array at once: its rounds give
// the files a run here gives; a slice that writes no part stops it with
// one line naming the slice's log, and so does a stop signal.
TEST_F(SlurmScriptTest, TheDriverGivesTheFilesOfARunHere) {
    model("m.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "M")
local cycle = scenariovalue("cycle", 2)
setvarcode(m, "cycletime", "return uniform(" .. cycle .. ", " .. cycle * 2 .. ", 1)")
setBreakManagerTotolTime(200)
addscenario("A", {cycle = 2})
addscenario("B", {cycle = 3})
addmeasure("parts", 'return getvarnum(node("/M"), "stats_parts")')
)lua");
    const std::string options =
        "experiment m.lua --replications 3 --min-replications 3 --half-width parts=1.5 --seed 4 "
        "--compare A";
    const Result here = kavrin(options + " --out here.json --report here.html --warmup-plot here.svg --jobs 2");
    ASSERT_EQ(here.status, 0) << here.err;
    ASSERT_NE(here.out.find(" rounds of 3, every interval as tight as asked"), std::string::npos) << here.out;
    ASSERT_EQ(here.out.find(" in 1 round "), std::string::npos) << "more than one round: " << here.out;
    const Result dry = kavrin(options +
                              " --out there.json --report there.html --warmup-plot there.svg --slurm "
                              "--slurm-tasks 2 --slurm-dry-run");
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::vector<std::string> scripts = scriptsOf(dry.out);
    ASSERT_EQ(scripts.size(), 2u) << dry.out;
    fs::create_directories(dir / "there.json.slurm");
    std::ofstream(dir / "there.json.slurm" / "round.sbatch") << scripts[1];

    sbatchRuns = runArray;
    ASSERT_EQ(bash("driver.sh", scripts[0]), 0) << readFile(dir / "driver.sh.log");
    EXPECT_EQ(readFile(dir / "there.json"), readFile(dir / "here.json"));
    EXPECT_EQ(readFile(dir / "there.html"), readFile(dir / "here.html"));
    EXPECT_EQ(readFile(dir / "there.svg"), readFile(dir / "here.svg"));
    EXPECT_NE(readFile(dir / "driver.sh.log").find(here.out), std::string::npos) << "the summary of the run here";

    sbatchRuns.clear();
    fs::remove(dir / "there.json");
    EXPECT_EQ(bash("driver.sh", scripts[0]), 1);
    EXPECT_EQ(readFile(dir / "driver.sh.log"), "kavrin: round 1: slice 0 of job 4242 wrote no part (see " +
                                                   (dir / "there.json.slurm").string() + "/round-1-slice-0.log)\n");
    EXPECT_FALSE(fs::exists(dir / "there.json"));

    // Stopped while it waits for a round, the driver cancels the round's
    // job array and writes nothing. The stop comes once sbatch has given
    // the job's id (the stub notes its pid then); sbatch is ended after,
    // whatever happened.
    sbatchRuns = "echo 4242\necho $$ >\"$STUB_LOG.submitted\"\nexec sleep 300\n";
    fs::remove(dir / "stub.log");
    fs::remove(dir / "stub.log.submitted");
    const int status =
        bash("stop.sh",
             "bash driver.sh 2>driver.err & driver=$!\n"
             "for i in $(seq 2400); do [ -s \"$STUB_LOG.submitted\" ] && break; sleep 0.1; done\n"
             "if [ ! -s \"$STUB_LOG.submitted\" ]; then\n"
             "  echo 'no job submitted within the guard of 240 s: the driver hangs'; kill -KILL $driver; exit 3\n"
             "fi\n"
             "kill -TERM $driver\nwait $driver; status=$?\n"
             "kill -KILL \"$(cat \"$STUB_LOG.submitted\")\" 2>/dev/null\nexit $status\n");
    EXPECT_EQ(status, 143) << readFile(dir / "stop.sh.log");
    EXPECT_EQ(readFile(dir / "driver.err"),
              "kavrin: interrupted: the job array 4242 of round 1 is cancelled and no result was written\n");
    const std::string log = readFile(dir / "stub.log");
    EXPECT_NE(log.find("---\n4242\n---\n"), std::string::npos) << "scancel 4242: " << log;
    EXPECT_FALSE(fs::exists(dir / "there.json"));
}

// sbatch reads "%" in a log's name as a pattern (%j the job, %a the task):
// the user's own "%" reaches it as "%%", one "%" in the file's name.
TEST_F(SlurmScriptTest, APercentInAFileNameStaysInTheLogsName) {
    model("m.lua",
          "local m = createinstance(node('/Kavrin/Machine', library()), model())\n"
          "setBreakManagerTotolTime(10)\naddmeasure('up', 'return 1')\n");
    const std::string folder = "'--output=" + dir.string() + "/run%%j%%a.json.slurm";
    const struct {
        const char* options;
        std::vector<std::string> logs;
    } cases[] = {
        {"", {folder + "/slice-%a.log'", folder + "/merge.log'"}},
        {" --precision 0.1", {folder + "/driver.log'", folder + "/round-1-slice-%a.log'"}},
    };
    for (const auto& c : cases) {
        const Result r =
            kavrin(std::string("experiment m.lua --replications 4 --slurm-dry-run --out 'run%j%a.json'") + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& log : c.logs) EXPECT_NE(r.out.find(log), std::string::npos) << log << "\n" << r.out;
        // The scripts name the files as they are.
        EXPECT_NE(r.out.find(dir.string() + "/run%j%a.json.slurm'/"), std::string::npos) << r.out;
    }
}

// The parts carry their replications' warnings: the job that writes the
// result (the merge job, or the driver by precision) tells each once, as
// a run here does, and fails with --warnings-as-errors.
TEST_F(SlurmScriptTest, TheJobThatWritesTheResultTellsThePartsWarnings) {
    model("w.lua", R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Saw")
local b = createMeanTimeBreak(); setname(b, "Failures")
setvarcode(b, "firstFailureTime", "return exponential(0, 4, 1)")
setvarcode(b, "upTime", "return exponential(0, 4, 1)")
setvarcode(b, "downTime", "return exponential(0, 0.25, 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(480)
addscenario("A", {})
addscenario("B", {})
addmeasure("down", 'return getvarnum(node("/Saw"), "stats_timedown")')
)lua");
    const std::string kavrinProgram = shellWord(std::string(OSTRELLE_BIN_DIR) + "/kavrin");
    sbatchRuns = runArray;
    const struct {
        const char* options;
        const char* log;  // of the job that writes the result
    } cases[] = {
        {"--replications 4", "merge.log"},
        {"--replications 2 --precision 0.2", "driver.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string options = std::string("experiment w.lua ") + c.options + " --warnings-as-errors";
        const Result here = kavrin(options + " --out here.json");
        ASSERT_EQ(here.status, 1) << here.err;
        ASSERT_TRUE(here.err.starts_with("kavrin: warning: in scenario 'A', break Failures: "))
            << here.err;  // and in 'B'
        ASSERT_EQ(cli_test::lineCount(here.err), 2) << here.err;

        // The stub runs each job at once: the slices, then what joins them.
        fs::remove_all(dir / "there.json.slurm");
        fs::remove(dir / "there.json");
        EXPECT_EQ(bash("submit.sh", kavrinProgram + " " + options + " --out there.json --slurm --slurm-tasks 2"), 0)
            << readFile(dir / "submit.sh.log");
        EXPECT_EQ(readFile(dir / "there.json"), readFile(dir / "here.json"));
        const std::string log = readFile(dir / "there.json.slurm" / c.log);
        EXPECT_TRUE(log.ends_with(here.err)) << log;
        EXPECT_EQ(log.find(here.err), log.size() - here.err.size()) << "told once: " << log;
        // The job fails.
        const std::string job = readFile(dir / "there.json.slurm" /
                                         (std::string(c.log).substr(0, std::string(c.log).find('.')) + ".sbatch"));
        EXPECT_EQ(bash("job.sh", job), 1) << readFile(dir / "job.sh.log");
    }
}

}  // namespace
