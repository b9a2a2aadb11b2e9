// A folder of its own for the running test, under the system's temporary
// folder and named after the test and the process; made empty, and removed
// with all it holds (write permission given back first) when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace test_support {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder, whole: a parameterised test's name ("Name/param") holds a slash.
        std::string name = prefix + "-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "outside");
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        // What the machine lacks, said as such (TMPDIR names another folder).
        if (!std::filesystem::create_directories(path_, ec) || ec)
            throw std::runtime_error("the tests need a temporary folder they may write: cannot make " + path_.string() +
                                     (ec ? ": " + ec.message() : std::string()) + " (TMPDIR names another)");
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole of a file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
