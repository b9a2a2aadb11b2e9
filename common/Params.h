// Command parameters, read through the call point 1-based and converted at
// once; each Variant obtained from the host is released on return.
#pragma once

#include <string>

#include "host/HostBinding.h"

namespace params {

inline TreeNode* node(CallPoint* call, int i) { return host::_param(i, call).toNode(); }
inline double number(CallPoint* call, int i) { return host::_param(i, call).toNumber(); }
inline int integer(CallPoint* call, int i) { return host::_param(i, call).toInt(); }
inline std::string text(CallPoint* call, int i) { return host::_param(i, call).toText(); }

}  // namespace params
