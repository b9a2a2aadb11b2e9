// Hooks by which tests make the engine misbehave on purpose: a failing
// allocation, a module binding that lacks names or meets wrong sizes. Part
// of the engine's public face, but for tests only; no model reaches them
// unless the program was started for tests.
#pragma once

#include <string>

#include "host/Export.h"

namespace kavrin {

KAVRIN_VISIBLE void failNextAllocation();  // the next kavrinmalloc returns null

// ---- the binding of modules ----
KAVRIN_VISIBLE void hideExport(std::string name);  // getexportedfunction answers null for it
KAVRIN_VISIBLE void clearHiddenExports();
KAVRIN_VISIBLE void setReportedAllocSizes(int listAllocSize, int objectAllocSize);
KAVRIN_VISIBLE void resetReportedAllocSizes();

}  // namespace kavrin
