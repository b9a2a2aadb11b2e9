// Shared by the engine tests: a fresh engine per test, the console captured,
// and a small recording object class with its factory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/KavrinEventHandler.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/TestHooks.h"
#include "tests/support/ConsoleCapture.h"

namespace engine_test {

// What the recording objects saw, in order ("create a", "timer a 7", ...).
inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// An object that writes its events into the journal under its node name.
// failTimerCode makes onTimerEvent throw the integer failure for that code.
class Recorder : public KavrinEventHandler {
public:
    int failTimerCode = -1;
    TreeNode* speed = nullptr;  // bound to the variable "speed"
    std::function<void(TreeNode* involved, int code)> onTimer;

    void bindVariables() override {
        kavrin::api::bindobjectclassvariable(holder, speed, "speed", "Recorder");
        journal().push_back("bind " + kavrin::getname(holder));
        KavrinEventHandler::bindVariables();
    }
    double onCreate(double, double, double, int) override {
        journal().push_back("create " + kavrin::getname(holder) + " speed " +
                            std::to_string(static_cast<int>(kavrin::api::get(speed))));
        return 0;
    }
    double onReset() override {
        journal().push_back("reset " + kavrin::getname(holder));
        return 0;
    }
    double onTimerEvent(TreeNode* involved, int code, void*) override {
        if (code == failTimerCode) throw 0;
        journal().push_back("timer " + kavrin::getname(holder) + " " + std::to_string(code) + " at " +
                            std::to_string(static_cast<int>(kavrin::time())));
        if (onTimer) onTimer(involved, code);
        return 0;
    }
    double stopObject(int state, int, double) override {
        journal().push_back("stop " + kavrin::getname(holder) + " " + std::to_string(state));
        return 1;
    }
    double resumeObject(int) override {
        journal().push_back("resume " + kavrin::getname(holder));
        return 1;
    }
};

inline ObjectDataType* recorderFactory(const char* name) {
    return std::string_view(name) == "Recorder" ? new Recorder : nullptr;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavrin::freshEngineState();
        kavrin::resetmodel();
        journal().clear();
    }
    void TearDown() override {
        kavrin::clearModel();
        kavrin::api::clearcontents(recorderLibrary());
    }

    static TreeNode* recorderLibrary() {
        TreeNode* lib = kavrin::api::node("/EngineTest", kavrin::api::library());
        return lib ? lib : kavrin::createChild(kavrin::api::library(), "EngineTest");
    }
    // The class "Recorder" with a number variable speed = 3.
    static TreeNode* recorderClass() {
        TreeNode* c = kavrin::api::node("/Recorder", recorderLibrary());
        if (c) return c;
        c = kavrin::createChild(recorderLibrary(), "Recorder");
        kavrin::defineClass(c, "Recorder", recorderFactory);
        kavrin::api::set(kavrin::classVariable(c, "speed"), 3);
        return c;
    }
    static TreeNode* newRecorder(std::string_view name, TreeNode* container = kavrin::api::model()) {
        TreeNode* n = kavrin::api::createinstance(recorderClass(), container, 0);
        kavrin::api::setname(n, std::string(name).c_str());
        return n;
    }
    static Recorder* recorder(TreeNode* n) { return static_cast<Recorder*>(kavrin::objectOf(n)); }
    static TreeNode* child(std::string_view name, TreeNode* parent = kavrin::api::model()) {
        return kavrin::createChild(parent, name);
    }

    const std::string& console() const { return console_.text(); }

private:
    test_support::ConsoleCapture console_;
};

}  // namespace engine_test
