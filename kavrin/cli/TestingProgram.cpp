// kavrin-testing, the program the test suite runs: kavrin, linked with the
// test build's engine, whose script states all have the test hooks
// (kavrin/script/ScriptHooks.h). Only this program holds this file.
#include "kavrin/script/ScriptHooks.h"

namespace {

[[maybe_unused]] const bool hooksOn = (kavrin::script::enableTestHooks(), true);

}  // namespace
