// The engine's implementations of the host functions modules bind by name.
// Declared from the shared list, so a signature that drifts from what the
// module expects fails to compile here.
//
// Each has C linkage: the engine library exports it under its plain name,
// so a module that does not find a name through getexportedfunction finds
// it directly in the library.
#pragma once

#include "host/Export.h"
#include "host/HostFunctions.h"

namespace kavrin::api {

// Visible so the host's own layers (scripting, loader, tests) can call them
// directly; modules still bind them by name.
#define KAVRIN_API_DECLARE(ret, name, params) extern "C" KAVRIN_VISIBLE ret name params;
KAVRIN_HOST_FUNCTIONS(KAVRIN_API_DECLARE)
#undef KAVRIN_API_DECLARE

#define KAVRIN_API_DECLARE_VARIABLE(type, name) extern "C" KAVRIN_VISIBLE type name;
KAVRIN_HOST_VARIABLES(KAVRIN_API_DECLARE_VARIABLE)
#undef KAVRIN_API_DECLARE_VARIABLE

}  // namespace kavrin::api

// The registry behind every name above (and nothing else).
extern "C" KAVRIN_VISIBLE void* getexportedfunction(const char* name);
