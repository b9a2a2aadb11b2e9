// The model fuzzer: random model scripts (ModelScript.h) run through the
// built kavrin, one process each. A script fails when the run ends with a
// sanitizer report, a signal or an unexpected status, exits 0 after
// writing an error on standard error, or hangs (no end within a guard far
// beyond any run).
//
// The bounded run is a fixed number of scripts from a fixed seed, in
// shards that ctest runs side by side. For a longer hunt:
//   MODELFUZZ_SECONDS=3600 MODELFUZZ_SEED=7 build-sanitize/bin/test_modelfuzz --gtest_filter='*/0'
// (one shard then runs new scripts for that long). Every script that
// failed goes to modelfuzz-failures/ in the working folder; once fixed it
// is kept under tests/modelfuzz/regressions, where the last test runs them
// all again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/modelfuzz/ModelScript.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The random scripts of each shard, and the compared models of each.
constexpr int kShards = 8;
constexpr int kScriptsPerShard = 200;
constexpr int kComparedPerShard = 25;
constexpr auto kHangGuard = std::chrono::seconds(240);
constexpr int kJobs = 3;

int envNumber(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One script's run, from start to verdict.
class Run {
public:
    // extraEnvironment: "NAME=value" entries added to the program's
    // environment; report: the run prints its report and starts in its
    // folder (a compared run); program: kavrin, or kavrin-testing, the
    // test build's.
    Run(const std::string& name, const std::string& script, const fs::path& dir,
        const std::vector<std::string>& extraEnvironment = {}, bool report = false,
        const std::string& programName = "kavrin")
        : name_(name), dir_(dir / name) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "model.lua") << script;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string program = std::string(OSTRELLE_BIN_DIR) + "/" + programName;
        // A compared run starts in its folder, so that its messages name
        // the model alike.
        std::string model = (dir_ / "model.lua").string();
        if (report) {
            posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
            model = "model.lua";
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                                   const_cast<char*>(model.c_str())};
        if (!report) argv.push_back(const_cast<char*>("--no-report"));
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (const std::string& e : extraEnvironment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        started_ = Clock::now();
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // True once the run has ended (or was killed as hanging).
    bool poll() {
        if (pid_ <= 0) return true;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            pid_ = 0;
            return true;
        }
        if (Clock::now() - started_ > kHangGuard) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            timedOut_ = true;
            pid_ = 0;
            return true;
        }
        return false;
    }

    // Empty when the run was sound; else what went wrong.
    std::string verdict() const {
        if (pid_ < 0) return "could not start kavrin";
        if (timedOut_) return "no end within the guard of " + std::to_string(kHangGuard.count()) + " s: it hangs";
        const std::string err = readFile(dir_ / "stderr");
        if (err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos)
            return "sanitizer report:\n" + err.substr(0, 3000);
        if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_)) + "\n" + err;
        const int code = WEXITSTATUS(status_);
        if (code != 0 && code != 1) return "exit status " + std::to_string(code) + "\n" + err;
        if (code == 0) {
            // Warnings may go with a run that succeeds, each one whole line.
            std::size_t at = 0;
            while (at < err.size()) {
                const std::size_t end = err.find('\n', at);
                if (end == std::string::npos || err.compare(at, 17, "kavrin: warning: ") != 0)
                    return "exit status 0 after an error:\n" + err;
                at = end + 1;
            }
        }
        return {};
    }

    // What the run printed and how it ended, for comparing two runs.
    std::string outcome() const {
        return "status " + std::to_string(status_) + "\n--- stdout\n" + readFile(dir_ / "stdout") + "--- stderr\n" +
               readFile(dir_ / "stderr");
    }

    const std::string& name() const { return name_; }
    const fs::path& dir() const { return dir_; }

private:
    std::string name_;
    fs::path dir_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool timedOut_ = false;
    Clock::time_point started_;
};

// Runs the scripts a source gives, kJobs at a time, until it gives none
// or the deadline passes; returns what failed, each kept for reading.
template <class Next>
std::vector<std::string> runAll(const char* tag, Next next, Clock::time_point deadline, int& ran) {
    const fs::path work = fs::current_path() / (std::string("modelfuzz-work-") + tag);
    const fs::path kept = fs::current_path() / "modelfuzz-failures";
    fs::remove_all(work);
    std::vector<std::string> failures;
    std::vector<std::unique_ptr<Run>> running;
    std::string name, script;
    bool more = true;
    while (more || !running.empty()) {
        while (more && static_cast<int>(running.size()) < kJobs) {
            if (Clock::now() >= deadline || !next(name, script)) {
                more = false;
                break;
            }
            running.push_back(std::make_unique<Run>(name, script, work));
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!(*it)->poll()) {
                ++it;
                continue;
            }
            ++ran;
            std::string why = (*it)->verdict();
            if (!why.empty()) {
                fs::create_directories(kept);
                fs::copy_file((*it)->dir() / "model.lua", kept / ((*it)->name() + ".lua"),
                              fs::copy_options::overwrite_existing);
                failures.push_back((kept / ((*it)->name() + ".lua")).string() + ": " + why);
            } else {
                fs::remove_all((*it)->dir());
            }
            it = running.erase(it);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return failures;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

class ModelFuzzShard : public ::testing::TestWithParam<int> {};

TEST_P(ModelFuzzShard, RandomModelScriptsRunSoundly) {
    const auto seed = static_cast<std::uint64_t>(envNumber("MODELFUZZ_SEED", 1));
    const int seconds = envNumber("MODELFUZZ_SECONDS", 0);
    const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * kScriptsPerShard;
    std::uint64_t index = first;
    int ran = 0;
    auto next = [&](std::string& name, std::string& script) {
        if (seconds == 0 && index == first + kScriptsPerShard) return false;
        const std::uint64_t scriptSeed = seed * 1000003 + index;
        name = "seed" + std::to_string(seed) + "-" + std::to_string(index++);
        script = modelfuzz::writeModelScript(scriptSeed);
        return true;
    };
    const Clock::time_point until =
        seconds == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(seconds);
    const auto failures = runAll(("random-" + std::to_string(GetParam())).c_str(), next, until, ran);
    RecordProperty("scripts", ran);
    std::cout << "model fuzz: " << ran << " scripts from " << first << ", seed " << seed << "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << ran << " scripts failed:\n" << joined(failures);
}

// After a generated model: every member's schedule and the random streams'
// next draws, exactly, for comparing runs.
constexpr const char* kStateDump = R"lua(
pcall(function()
  local list = node('/BreakManager>memberList', model())
  for i = 1, list and content(list) or 0 do
    local t = node('/_table', rank(list, i))
    local s = {}
    for e = 0, (t and getbundlenrentries(t) or 0) - 1 do
      s[#s + 1] = string.format('(%s %.17g %.17g)', tostring(getbundlevalue(t, e, 0)), getbundlevalue(t, e, 1) or 0,
                                getbundlevalue(t, e, 2) or 0)
    end
    print('schedule ' .. i .. ': ' .. table.concat(s, ' '))
  end
end)
print(string.format('time %.17g, next draws %.17g %.17g', time(), HOST.uniform(0, 1, 1), HOST.uniform(0, 1, 2)))
)lua";

// Runs count generated models, each with its report and a dump of its
// schedules, once on kavrin as always and once on kavrin-testing with the
// interpreter running all trigger code; returns the models whose two runs
// differ.
std::vector<std::string> modelsDifferingWhenInterpreted(int from, int count) {
    const fs::path work = fs::current_path() / ("modelfuzz-work-compared-" + std::to_string(from));
    fs::remove_all(work);
    const std::vector<std::string> interpreted = {"KAVRIN_TEST_INTERPRETED_TRIGGERS=1"};
    std::vector<std::string> differences;
    for (int index = from; index < from + count;) {
        std::vector<std::pair<std::unique_ptr<Run>, std::unique_ptr<Run>>> batch;
        for (int j = 0; j < kJobs && index < from + count; ++j, ++index) {
            const std::string name = "compared-" + std::to_string(index);
            const std::string script =
                modelfuzz::writeRepeatableModelScript(7000003 + static_cast<std::uint64_t>(index)) + kStateDump;
            batch.emplace_back(
                std::make_unique<Run>(name + "-native", script, work, std::vector<std::string>{}, true),
                std::make_unique<Run>(name + "-interpreted", script, work, interpreted, true, "kavrin-testing"));
        }
        for (auto& [a, b] : batch) {
            while (!a->poll() || !b->poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string first = a->outcome(), second = b->outcome();
            if (first == second) {
                fs::remove_all(a->dir());
                fs::remove_all(b->dir());
                continue;
            }
            differences.push_back((a->dir() / "model.lua").string() + "\n--- native\n" + first + "\n--- interpreted\n" +
                                  second);
        }
    }
    return differences;
}

// The trigger forms the host runs natively against the interpreter: both
// runs of each model print the same, byte for byte, and end the same.
TEST_P(ModelFuzzShard, NativeTriggersMatchTheInterpreter) {
    const int count = envNumber("MODELFUZZ_COMPARED", kComparedPerShard);
    const auto differences = modelsDifferingWhenInterpreted(GetParam() * count, count);
    EXPECT_TRUE(differences.empty()) << differences.size() << " of " << count << " models differ:\n"
                                     << joined(differences);
}

INSTANTIATE_TEST_SUITE_P(Shards, ModelFuzzShard, ::testing::Range(0, kShards));

TEST(ModelFuzz, KeptRegressionModelsRunSoundly) {
    const fs::path dir = fs::path(OSTRELLE_SOURCE_DIR) / "tests/modelfuzz/regressions";
    std::vector<fs::path> models;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".lua") models.push_back(e.path());
    std::sort(models.begin(), models.end());
    std::size_t at = 0;
    int ran = 0;
    auto next = [&](std::string& name, std::string& script) {
        if (at == models.size()) return false;
        name = models[at].stem().string();
        script = readFile(models[at++]);
        return true;
    };
    const auto failures = runAll("kept", next, Clock::time_point::max(), ran);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(ran, static_cast<int>(models.size()));
}

}  // namespace
