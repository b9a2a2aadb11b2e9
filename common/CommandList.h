// The library's commands, the one list: X(returns, name), where returns is
// number (exported under the bare name_nodefunction) or variant (a node
// handed back, exported under its C++ symbol).
//
// The command macros (common/Commands.h) declare every command from it, so
// a definition of another form does not compile, and a name missing from it
// is refused; the build writes the library's version script and the
// commands of its definition file from it (cmake/CommandList.cmake). One
// entry a line, as the build reads it.
#pragma once

// clang-format off
#define OSTRELLE_COMMANDS(X)              \
    X(variant, createFrequencyBreak)      \
    X(variant, createMeanTimeBreak)       \
    X(variant, createPercentBreak)        \
    X(variant, getBreakManager)           \
    X(number, addBreakMember)             \
    X(number, setBreakManagerTotolTime)   \
    X(number, getRunTime)                 \
    X(number, getWarmupTime)              \
    X(number, printExpResults)            \
    X(number, printOutputs)               \
    X(number, intVectorGetIndexByValue)   \
    X(number, intVectorGetSize)           \
    X(number, intVectorGetValueAtIndex)   \
    X(number, intVectorPopBack)           \
    X(number, intVectorPushBack)          \
    X(number, intVectorRemoveValueAtIndex) \
    X(number, intVectorRemoveValue)       \
    X(number, intVectorReset)
// clang-format on
