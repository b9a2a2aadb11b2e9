// Turns an exported command of a module into the host's Command.
#pragma once

#include <memory>
#include <string>

#include "kavrin/engine/Engine.h"

namespace kavrin::loader {

// The two calling forms of module commands.
using NumberCommandFn = double (*)(int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*);
using VariantCommandFn = Variant (*)(int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*);

// A Command that calls the exported function with (0, null, null, null,
// null, null, &call) and hands back its result as a Variant. It catches
// nothing: whoever calls a command guards it. Once *alive is false (the
// module was unloaded) it throws a std::runtime_error instead of calling
// into the closed library.
Command bindCommand(void* symbol, bool returnsVariant, std::string moduleName, std::shared_ptr<const bool> alive);

}  // namespace kavrin::loader
