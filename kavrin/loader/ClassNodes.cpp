/*
 * Turns a module's checked definition into library nodes: one folder, in it a node per class, and
 * under each class its default variables. The caller gets the folder and can keep its id to delete
 * the whole tree later.
 */
#include "kavrin/loader/ClassNodes.h"

#include "kavrin/engine/Api.h"

namespace kavrin::loader {

namespace {

void setDefault(TreeNode* classNode, const VariableDefault& v) {
    TreeNode* var = classVariable(classNode, v.name);
    switch (v.kind) {
    case VariableDefault::Kind::Number: api::set(var, v.number); break;
    case VariableDefault::Kind::Text: sets(var, v.text); break;
    case VariableDefault::Kind::Code: setcode(var, v.text); break;
    case VariableDefault::Kind::List: break;  // an empty node is an empty list
    }
}

}  // namespace

TreeNode* buildClassNodes(const LibraryDefinition& definition, ObjectFactoryFn factory) {
    TreeNode* root = api::library();
    // Deleted first, so classes of an earlier load cannot linger beside the new ones.
    if (TreeNode* old = childNamed(root, definition.module)) deleteNode(old);
    TreeNode* folder = createChild(root, definition.module);
    for (const ClassDefinition& cls : definition.classes) {
        TreeNode* classNode = createChild(folder, cls.name);
        for (const VariableDefault& v : cls.variables)
            if (!v.optional) setDefault(classNode, v);
        defineClass(classNode, cls.name, factory);
        // An optional variable gets no default node above; its name is declared once the class is
        // defined.
        for (const VariableDefault& v : cls.variables)
            if (v.optional) declareOptionalVariable(classNode, v.name);
    }
    return folder;
}

}  // namespace kavrin::loader
