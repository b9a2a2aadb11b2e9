// The module's table of bound host functions.
//
// Filled once at attach (bindHostFunctions), read-only afterwards. Each entry
// is a plain function pointer named after the host function, so module code
// reads host::content(n), host::createevent(...). A name the host did not
// give is bound to a stub that reports the failure and throws.
#pragma once

#include <string>

#include "host/HostFunctions.h"

namespace host {

#define HOST_DECLARE_POINTER(ret, name, params) extern ret(*name) params;
KAVRIN_HOST_FUNCTIONS(HOST_DECLARE_POINTER)
#undef HOST_DECLARE_POINTER

#define HOST_DECLARE_VARIABLE(type, name) extern type* name;
KAVRIN_HOST_VARIABLES(HOST_DECLARE_VARIABLE)
#undef HOST_DECLARE_VARIABLE

// Binds every name, reports unbound names in one message box, then checks
// the two kit sizes. Returns 1 when the module may attach, 0 otherwise.
int bindHostFunctions();

// The report of the last binding: the header text followed by one line per
// unbound name. What the stubs hand to EX.
const std::string& bindingReport();

}  // namespace host
