// A fresh script state per test, with the console captured and the model
// emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/script/Script.h"
#include "kavrin/script/ScriptHooks.h"
#include "tests/support/ConsoleCapture.h"

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavrin::random::setseed(1);
        kavrin::script::enableTestHooks();
        kavrin::script::install();
    }

    void TearDown() override {
        kavrin::script::shutdown();
        kavrin::clearModel();
    }

    // Runs a chunk; a failure fails the test with Lua's message.
    void run(const std::string& source) {
        try {
            kavrin::script::runString(source, "=test");
        } catch (const kavrin::script::ScriptError& e) {
            ADD_FAILURE() << "script failed: " << e.what() << "\n" << source;
        }
    }

    // The message of a chunk that must fail.
    std::string failure(const std::string& source) {
        try {
            kavrin::script::runString(source, "=test");
        } catch (const kavrin::script::ScriptError& e) {
            return e.what();
        }
        ADD_FAILURE() << "script did not fail:\n" << source;
        return {};
    }

    test_support::ConsoleCapture console_;
};
