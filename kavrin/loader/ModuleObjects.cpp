#include "kavrin/loader/ModuleObjects.h"

#include <dlfcn.h>

#include <typeinfo>
#include <vector>

#include "host/SimpleDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::loader {

namespace {

// A module's classes keep their type information in the module itself, so
// the library that holds it is the library that holds the object's code.
bool definedIn(SimpleDataType* object, const void* libraryBase) {
    return libraryBaseOf(&typeid(*object)) == libraryBase;
}

// Every node below root, variables included, gathered as ids before any
// object is dropped, as a destructor may change the tree.
void gather(TreeNode* root, std::vector<double>& ids) {
    std::vector<TreeNode*> stack{root};
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        ids.push_back(nodeId(n));
        const int count = static_cast<int>(api::content(n));
        for (int i = 1; i <= count; ++i) stack.push_back(api::rank(n, i));
        if (TreeNode* vars = variables(n)) stack.push_back(vars);
    }
}

}  // namespace

const void* libraryBaseOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

std::size_t dropObjectsOfLibrary(const void* libraryBase) {
    if (!libraryBase) return 0;
    std::vector<double> ids;
    gather(api::model(), ids);
    gather(api::library(), ids);
    std::size_t dropped = 0;
    for (double id : ids) {
        TreeNode* n = api::tonode(id);
        SimpleDataType* object = api::nodedata(n);
        if (object && definedIn(object, libraryBase)) {
            api::nodeadddata(n, kindNone);
            ++dropped;
        }
    }
    return dropped;
}

}  // namespace kavrin::loader
