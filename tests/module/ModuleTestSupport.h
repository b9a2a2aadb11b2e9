// Shared by the module and data-type tests: the built module loaded through
// the stand-in loader, console capture, and command calls by script name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/SimpleDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/TestHooks.h"
#include "kavrin/loader/Loader.h"
#include "tests/support/ConsoleCapture.h"

namespace ostrelle_test {

inline const std::string kModuleLibrary = OSTRELLE_BIN_DIR "/libOstrelle.so";

using test_support::ConsoleCapture;

// The engine keeps hidden exports, reported sizes and the model across
// tests of one process; every test starts from a clean host with no module
// loaded and leaves it so. The model goes first: its module objects need
// their library's code to be destroyed.
inline void resetHost() {
    kavrin::clearModel();
    kavrin::loader::unloadAll();
    kavrin::clearHiddenExports();
    kavrin::resetReportedAllocSizes();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
};

// A test with the module loaded the way the host loads it.
class LoadedModuleTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        module_ = &kavrin::loader::load(kModuleLibrary);
    }
    kavrin::loader::LoadedModule& module() { return *module_; }

private:
    kavrin::loader::LoadedModule* module_ = nullptr;
};

// Calls a registered module command by its script name.
inline Variant call(const std::string& command, std::vector<Variant> args = {}) {
    CallPoint point{std::move(args)};
    return kavrin::commands().at(command)(point);
}

// A new child of the model root.
inline TreeNode* modelChild(std::string_view name) { return kavrin::createChild(kavrin::api::model(), name); }

}  // namespace ostrelle_test
