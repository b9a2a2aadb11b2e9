#include <string_view>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Content.h"
#include "kavrin/content/Machine.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

TreeNode* childNamed(TreeNode* parent, std::string_view name) {
    const int count = static_cast<int>(api::content(parent));
    for (int i = 1; i <= count; ++i) {
        TreeNode* child = api::rank(parent, i);
        if (getName(child) == name) return child;
    }
    return nullptr;
}

TreeNode* findOrCreateChild(TreeNode* parent, std::string_view name) {
    TreeNode* child = childNamed(parent, name);
    return child ? child : createChild(parent, name);
}

void defineMachine(TreeNode* kavrinFolder) {
    TreeNode* cls = childNamed(kavrinFolder, Machine::className);
    if (cls) return;  // defined already
    cls = createChild(kavrinFolder, Machine::className);
    api::set(classVariable(cls, "cycletime"), 0);
    api::set(classVariable(cls, "state"), 0);
    api::set(classVariable(cls, "stats_openstops"), 0);
    api::set(classVariable(cls, "stats_stops"), 0);
    api::set(classVariable(cls, "stats_timedown"), 0);
    api::set(classVariable(cls, "stats_timeup"), 0);
    api::set(classVariable(cls, "stats_availability"), 1);
    api::set(classVariable(cls, "stats_parts"), 0);
    defineClass(cls, Machine::className, &createContentObject);
}

}  // namespace

void registerContentClasses() {
    defineMachine(findOrCreateChild(api::library(), "Kavrin"));
    setLazyVariables(&Machine::refreshVariable, &Machine::settleAll);
    static bool commandRegistered = false;
    if (!commandRegistered) {
        registerCommand("updatestates", [](CallPoint&) {
            updatestates();
            return Variant(0.0);
        });
        commandRegistered = true;
    }
}

}  // namespace kavrin::content
