// A trigger call: runs code, a trigger node, through the host's
// nodefunction with param(1) and param(2) as given and the other eight
// values empty.
#pragma once

#include "common/NoValue.h"
#include "host/HostBinding.h"

inline Variant callTrigger(TreeNode* code, const Variant& first = noValue, const Variant& second = noValue) {
    return host::nodefunction(code, first, second, noValue, noValue, noValue, noValue, noValue, noValue, noValue,
                              noValue);
}
