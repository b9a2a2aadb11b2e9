// Shared set-up of the loader's tests: the console captured, and the engine
// and the loader left empty after each test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kavrin/engine/Engine.h"
#include "kavrin/loader/Loader.h"
#include "tests/support/ConsoleCapture.h"

namespace loader_test {

inline std::string fixturePath(const std::string& name) {
    return std::string(LOADER_FIXTURE_DIR) + "/lib" + name + ".so";
}

class LoaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        kavrin::clearModel();
        kavrin::loader::unloadAll();
        std::error_code ec;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
    }

    // A copy of the LoaderFixture library as libNAME.so in a scratch folder,
    // with the given definition text (none when definition is null).
    std::string moduleCopy(const std::string& name, const char* definition,
                           const std::string& library = "LoaderFixture") {
        namespace fs = std::filesystem;
        if (scratch.empty()) {
            scratch = fs::temp_directory_path() / ("kavrin-loader-test-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::create_directories(scratch);
        }
        const fs::path lib = scratch / ("lib" + name + ".so");
        fs::copy_file(fixturePath(library), lib, fs::copy_options::overwrite_existing);
        if (definition) {
            std::FILE* f = std::fopen((scratch / (name + ".kavrinlib.json")).c_str(), "w");
            std::fputs(definition, f);
            std::fclose(f);
        }
        return lib.string();
    }

    test_support::ConsoleCapture console;
    std::filesystem::path scratch;
};

}  // namespace loader_test
