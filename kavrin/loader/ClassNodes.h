// The class nodes a module brings, built from its library definition.
#pragma once

#include "kavrin/loader/LibraryDefinition.h"
#include "kavrin/loader/Loader.h"

namespace kavrin::loader {

// Creates the folder "/<Module>" under the library root with one class node
// per class ("/<Module>/<Class>"), each with its variables and defaults
// (numbers set, texts as text, code as code, lists as empty nodes), and
// ties each class to the module's factory. A folder of that name left from
// before is replaced. Returns the folder.
TreeNode* buildClassNodes(const LibraryDefinition& definition, ObjectFactoryFn factory);

}  // namespace kavrin::loader
