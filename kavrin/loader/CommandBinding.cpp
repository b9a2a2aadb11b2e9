/*
 * Derives the symbol a command is exported under and wraps the function found there in a callable
 * that first checks its module is still loaded. Both steps take the same returnsVariant; a
 * mismatch would call the function through the wrong type.
 */
#include "kavrin/loader/CommandBinding.h"

#include <stdexcept>
#include <utility>

#include "kavrin/loader/Loader.h"

namespace kavrin::loader {

namespace {
constexpr const char* commandSuffix = "_nodefunction";
// The parameter list of the calling form under the Itanium C++ ABI:
// (int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*).
constexpr const char* variantCommandSignature = "iP8TreeNodeS0_PvS1_S0_P9CallPoint";

void requireAlive(const std::shared_ptr<const bool>& alive, const std::string& moduleName) {
    if (!*alive) throw std::runtime_error("module " + moduleName + " is no longer loaded");
}
}  // namespace

std::string commandSymbol(const std::string& commandName, bool returnsVariant) {
    std::string exported = commandName;
    if (!exported.ends_with(commandSuffix)) exported += commandSuffix;
    if (!returnsVariant) return exported;
    // A variant command is looked up by its mangled C++ name, length first: "go" becomes
    // "go_nodefunction", 15 characters, so the symbol starts _Z15go_nodefunction.
    return "_Z" + std::to_string(exported.size()) + exported + variantCommandSignature;
}

Command bindCommand(void* symbol, bool returnsVariant, std::string moduleName, std::shared_ptr<const bool> alive) {
    if (returnsVariant) {
        auto fn = reinterpret_cast<VariantCommandFn>(symbol);
        // The flag is shared, not copied by value: when the loader clears it, commands still held
        // elsewhere see the change. inUse lives until the result is made.
        return [fn, moduleName = std::move(moduleName), alive = std::move(alive)](CallPoint& call) {
            requireAlive(alive, moduleName);
            kavrin::CallInProgress inUse;
            return fn(0, nullptr, nullptr, nullptr, nullptr, nullptr, &call);
        };
    }
    auto fn = reinterpret_cast<NumberCommandFn>(symbol);
    return [fn, moduleName = std::move(moduleName), alive = std::move(alive)](CallPoint& call) {
        requireAlive(alive, moduleName);
        kavrin::CallInProgress inUse;
        return Variant(fn(0, nullptr, nullptr, nullptr, nullptr, nullptr, &call));
    };
}

}  // namespace kavrin::loader
