// The engine's state: everything the engine keeps between calls, in one
// object. The wiring the libraries give as they load (the handler test,
// the lazy variables, the code runner, the progress report, the kit sizes
// reported to modules) is kept apart, so that a fresh state keeps it.
//
// One state lives at a time; engine() is it. restartEngine() (Engine.h)
// tears down the model and library trees and puts a new state in place of
// the old, keeping the wiring. Its layout is the same
// in both builds of the engine: the test build's fields stay unused in the
// engine that ships.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EventList.h"
#include "kavrin/engine/LateVariables.h"
#include "kavrin/engine/RandomStreams.h"
#include "kavrin/engine/ResetValueTable.h"
#include "kavrin/engine/RunFailure.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

struct BindPass;

struct EngineWiring {
    HandlerTest handlerTest = nullptr;
    LazyRefresh lazyRefresh = nullptr;
    LazySettle lazySettle = nullptr;
    LazyMade lazyMade = nullptr;
    CodeRunner* runner = nullptr;
    RunProgress progress = nullptr;
    int listAllocSize;
    int objectAllocSize;
};

struct ClassInfo {
    std::string name;
    ObjectFactory factory = nullptr;
    std::uint32_t lateSet = 0;          // the late variables its objects were made without last (LateVariables.h)
    std::vector<std::string> optional;  // its optional variables (Engine.h)
};

struct EngineState {
    EngineWiring wiring;

    // The tree (Tree.cpp).
    NodeRegistry registry;
    TreeNode* model = nullptr;
    TreeNode* library = nullptr;
    // Classes by their node, and the class node id of each object by its
    // node id (Objects.cpp).
    std::unordered_map<const TreeNode*, ClassInfo> classes;
    std::unordered_map<std::uint64_t, std::uint64_t> instanceClasses;
    // Every set of variables objects were made without (LateVariables.h).
    std::vector<LateSet> lateSets;
    std::uint64_t tablesFolderId = 0;  // the global tables' folder (GlobalTables.cpp)

    // The run (Run.cpp).
    EventList events;
    std::uint64_t executed = 0;
    // What the model is doing: a reset or a run is not entered again from
    // the code it calls, which holds what either would delete or reorder.
    const char* activity = nullptr;
    bool wasReset = false;
    double stopTime = 0;
    std::uint64_t guardedCalls = 0;  // guarded calls into objects so far (Guard.h)

    // Failures (RunFailure.cpp).
    Phase phase = Phase::none;
    bool broken = false;
    std::optional<std::string> noted;  // the first failure a guarded call met
    std::string moduleLine;            // the module's last console line in the phase

    // Deferred destruction (InUse.h).
    int inUseDepth = 0;
    bool deferredPending = false;
    std::vector<TreeNode*> deferredSubtrees;
    std::vector<TakenData> deferredData;

    // Code (Code.cpp): the trigger that ran last, for failure reports.
    std::uint64_t lastCodeId = 0;
    std::uint64_t lastFirstId = 0;
    std::uint64_t runningCodeId = 0;  // the code that runs now, innermost; 0 outside code
    std::uint64_t textVersion = 0;
    // While a reset runs (ResetValues.cpp).
    ResetValueTable resetValues;

    BindPass* pass = nullptr;  // the bind pass in progress (DataTypes.cpp)

    // Types found to be no event handler (HandlerType.cpp).
    static constexpr unsigned kKeptTypes = 4;
    const std::type_info* noHandler[kKeptTypes] = {};
    unsigned nextKept = 0;

    // Module objects (Memory.cpp).
    std::size_t liveBlocks = 0;
    bool failNext = false;  // the test build's failNextAllocation

    int outputError = 0;  // the first errno a write to standard output met (Console.cpp)
    // The module's console lines (Console.cpp): the one being written, the
    // last one ended, and how many it ended.
    std::string consoleLine, lastConsoleLine;
    std::uint64_t consoleLinesWritten = 0;

    random::Streams streams;
};

extern EngineState* g_engine;
inline EngineState& engine() { return *g_engine; }

inline NodeRegistry& registry() { return g_engine->registry; }
inline TreeNode* nodeFromId(std::uint64_t id) { return registry().find(id); }  // find names nothing for 0

}  // namespace kavrin::detail
