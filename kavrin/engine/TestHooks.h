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

// restartEngine() (Engine.h), under the name the engine's tests know.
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
