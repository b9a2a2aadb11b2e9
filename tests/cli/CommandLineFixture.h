// The kavrin program as a user runs it: a scratch folder per test, the
// program run there through the shell, its exit status and both outputs;
// or started there and watched for the markers it makes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace cli_test {

namespace fs = std::filesystem;
using test_support::readFile;

struct Result {
    int status = -1;
    std::string out, err;
};

// A program a test started, in a process group of its own. Whatever way
// the test leaves, the group (the program and whatever it started) is
// killed and the program reaped, unless the test waited for it already.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), status_(other.status_) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child() { kill(); }

    pid_t pid() const { return pid_; }

    // True once the program has ended (it is reaped then).
    bool ended() {
        if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return reaped_;
    }

    // Waits for the program to end; its wait status.
    int wait() {
        while (!reaped_) {
            const pid_t r = ::waitpid(pid_, &status_, 0);
            if (r == pid_ || (r < 0 && errno != EINTR)) reaped_ = true;
        }
        return status_;
    }

    // Ends the whole group at once and reaps the program.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
};

// The exit status of an ended program, or a failure that says how it ended.
inline ::testing::AssertionResult exitedWith(int status, int expected) {
    if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "did not end";
    if (WEXITSTATUS(status) != expected)
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status) << ", not " << expected;
    return ::testing::AssertionSuccess();
}

// Starts program (a path) in dir with standard input from /dev/null and
// standard output and error to stdout.txt and stderr.txt there, without a
// shell, so that the pid is the program's own. The stop signals are set to
// their defaults and unblocked first: a test run as a background job has
// SIGINT ignored, and a program keeps that. Traced, it stops at its start
// for the test (ptrace(2)), and exits with 122 if it may not be traced.
inline Child startProgram(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                          bool traced = false) {
    // A marker looked for there is the new program's, never an earlier one's.
    for (const char* name : {"stdout.txt", "stderr.txt"}) fs::remove(dir / name);
    const pid_t pid = fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (!freopen("/dev/null", "r", stdin) || !freopen("stdout.txt", "w", stdout) ||
            !freopen("stderr.txt", "w", stderr))
            _exit(121);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(122);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) ::setpgid(pid, pid);  // as the child does, whichever runs first
    return Child(pid);
}

inline Child startKavrin(const fs::path& dir, const std::vector<std::string>& args) {
    return startProgram(std::string(OSTRELLE_BIN_DIR) + "/kavrin", dir, args);
}

// How long a test waits for a marker before it takes the program to hang:
// a guard, never a measure, so far beyond any run under load.
inline constexpr std::chrono::seconds kHangGuard{240};

// Waits until a marker the program makes shows (done() is true), looking
// every few milliseconds. Fails, saying which, if the program ended first
// or if the guard ran out (the program then hangs; the Child kills it).
template <class Done>
::testing::AssertionResult waitForMarker(Child& child, const std::string& marker, Done done) {
    const auto guard = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (child.ended()) return ::testing::AssertionFailure() << "the program ended before " << marker;
        if (std::chrono::steady_clock::now() > guard)
            return ::testing::AssertionFailure()
                   << "no " << marker << " within the guard of " << kHangGuard.count() << " s: the program hangs";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::testing::AssertionSuccess();
}

// Waits until the file holds the text (a line the program prints when it
// reaches the state a test needs).
inline ::testing::AssertionResult waitForText(Child& child, const fs::path& file, const std::string& text) {
    return waitForMarker(child, "\"" + text + "\" in " + file.filename().string(),
                         [&] { return readFile(file).find(text) != std::string::npos; });
}

inline int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class CommandLineTest : public ::testing::Test {
protected:
    fs::path model(const std::string& name, const std::string& source) {
        std::ofstream(dir / name) << source;
        return dir / name;
    }

    // Runs the program in the scratch folder; args are passed to the shell,
    // and so is where standard output goes (out is empty unless it is the
    // default).
    Result kavrin(const std::string& args, const std::string& standardOutput = "stdout.txt") {
        return runProgram("kavrin", args, standardOutput);
    }

    // kavrin-testing, the program of the test build, which has the test
    // hooks; run as kavrin is.
    Result kavrinTesting(const std::string& args) { return runProgram("kavrin-testing", args, "stdout.txt"); }

    Result runProgram(const std::string& program, const std::string& args, const std::string& standardOutput) {
        const std::string command = "cd '" + dir.string() + "' && '" + std::string(OSTRELLE_BIN_DIR) + "/" + program +
                                    "' " + args + " >" + standardOutput + " 2>stderr.txt </dev/null";
        const int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(dir / "stdout.txt");
        r.err = readFile(dir / "stderr.txt");
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return r;
    }

    test_support::ScratchFolder scratch{"kavrin-cli-test"};
    const fs::path& dir = scratch.path();
};

}  // namespace cli_test
