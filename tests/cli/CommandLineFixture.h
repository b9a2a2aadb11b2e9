// The kavrin program as a user runs it: a scratch folder per test, the
// program run there through the shell, its exit status and both outputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace cli_test {

namespace fs = std::filesystem;
using test_support::readFile;

struct Result {
    int status = -1;
    std::string out, err;
};

// Starts kavrin in dir with standard output and error to stdout.txt and
// stderr.txt there, without a shell, so that the pid is kavrin's own.
inline pid_t startKavrin(const fs::path& dir, const std::vector<std::string>& args) {
    const std::string kavrin = std::string(OSTRELLE_BIN_DIR) + "/kavrin";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (!freopen("stdout.txt", "w", stdout) || !freopen("stderr.txt", "w", stderr)) _exit(121);
        std::vector<char*> argv{const_cast<char*>(kavrin.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// CPU seconds a process has used; 0 for one that has already gone.
inline double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream in(stat.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 13; ++i) in >> field;
    long utime = 0, stime = 0;
    in >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
