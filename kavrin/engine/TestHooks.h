// Hooks by which tests make the engine misbehave on purpose: a failing
// allocation, forced uniform draws, a module binding that lacks names or
// meets wrong sizes, a fresh engine. Only the test build's engine has them
// (compiled with KAVRIN_TESTING, build/bin/testing/libkavrin.so); the
// engine that ships defines none of these names, and no other folder of
// the host includes this file.
#pragma once

#include <string>

#include "host/Export.h"

namespace kavrin {

KAVRIN_VISIBLE void failNextAllocation();  // the next kavrinmalloc returns null

// Tears down the model and the library and starts the engine over with a
// state as it has at load, keeping what the libraries wired in (the
// handler test, the code runner, ...). Throws std::logic_error while the
// model is reset or run, or while code is in use.
KAVRIN_VISIBLE void freshEngineState();

// ---- the binding of modules ----
KAVRIN_VISIBLE void hideExport(std::string name);  // getexportedfunction answers null for it
KAVRIN_VISIBLE void clearHiddenExports();
KAVRIN_VISIBLE void setReportedAllocSizes(int listAllocSize, int objectAllocSize);
KAVRIN_VISIBLE void resetReportedAllocSizes();

}  // namespace kavrin

namespace kavrin::random {

// The next uniform draws (any stream) return these values, in order,
// instead of drawing.
KAVRIN_VISIBLE void forceNextUniforms(const double* values, int count);

}  // namespace kavrin::random
