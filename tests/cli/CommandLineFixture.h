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
#include <string>

namespace cli_test {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kavrin-cli-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path model(const std::string& name, const std::string& source) {
        std::ofstream(dir / name) << source;
        return dir / name;
    }

    // Runs the program in the scratch folder; args are passed to the shell,
    // and so is where standard output goes (out is empty unless it is the
    // default).
    Result kavrin(const std::string& args, const std::string& standardOutput = "stdout.txt") {
        const std::string command = "cd '" + dir.string() + "' && '" + std::string(OSTRELLE_BIN_DIR) +
                                    "/kavrin' " + args + " >" + standardOutput + " 2>stderr.txt </dev/null";
        const int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(dir / "stdout.txt");
        r.err = readFile(dir / "stderr.txt");
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return r;
    }

    fs::path dir;
};

}  // namespace cli_test
