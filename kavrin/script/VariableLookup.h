// The variables a script names by text: found, or refused with a reason
// that names the object, the variable and the closest of the object's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/TreeNode.h"

namespace kavrin::script::detail {

// The word of candidates closest to word, when close enough to be a slip
// of it (case alone, or a few letters); "" when none is.
std::string closeMatch(std::string_view word, const std::vector<std::string>& candidates);

// Why object has no variable name to read ("" when it has): a null object
// is no node; a missing variable is named with the object and a close
// match, unless modules give objects variables of that name (isGivenVariable):
// one not given yet reads as none.
std::string readRefusal(TreeNode* object, std::string_view name);

// Why name cannot be set on object ("" when it can): a null object, or an
// object of a class without that variable and not added by the model
// (addvariable). A node that is no object takes any name, as before.
std::string writeRefusal(TreeNode* object, std::string_view name);

}  // namespace kavrin::script::detail
