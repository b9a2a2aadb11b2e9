/*
 * Sums up, per code and first value, the numbers noted during a reset, and looks them up by node
 * id.
 */
#include "kavrin/engine/ResetValues.h"

#include <algorithm>

#include "kavrin/engine/EngineState.h"

namespace kavrin::detail {

void noteResetValue(std::uint64_t codeId, std::uint64_t firstId, const Variant& value) {
    const double v = value.toNumber();
    ResetValues& r = engine().resetValues.note(codeId, firstId);
    // The first value sets both bounds: 5 and then 3 give least 3 and greatest 5.
    if (r.count == 0) r.least = r.greatest = v;
    ++r.count;
    r.sum += v;
    r.last = v;
    r.least = std::min(r.least, v);
    r.greatest = std::max(r.greatest, v);
}

void forgetResetValues() { engine().resetValues.clear(); }

}  // namespace kavrin::detail

namespace kavrin {

// No first node is looked up as id 0; null means nothing was noted.
const ResetValues* resetValues(TreeNode* code, TreeNode* first) {
    if (!code) return nullptr;
    return detail::engine().resetValues.find(detail::registry().idOf(code), first ? detail::registry().idOf(first) : 0);
}

}  // namespace kavrin
