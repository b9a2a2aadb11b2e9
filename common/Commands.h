// The calling form of every exported command: the host passes seven
// arguments, of which the module reads only the call point (through
// host::_param). Every command is declared here from the one list
// (common/CommandList.h); a command is defined with the macro of its form:
//
//   OSTRELLE_NUMBER_COMMAND(intVectorGetSize) { ... return 0; }
//   OSTRELLE_VARIANT_COMMAND(getBreakManager) { ... return Variant(node); }
#pragma once

#include <string_view>

#include "common/CommandList.h"
#include "host/Export.h"
#include "host/TreeNode.h"
#include "host/Variant.h"

#define OSTRELLE_COMMAND_PARAMS                                                                                       \
    int /*flags*/, TreeNode* /*c*/, TreeNode* /*i*/, void* /*eventdata*/, void* /*userdata*/, TreeNode* /*involved*/, \
        CallPoint* call

#define OSTRELLE_DECLARE_number(name) extern "C" KAVRIN_VISIBLE double name##_nodefunction(OSTRELLE_COMMAND_PARAMS);
#define OSTRELLE_DECLARE_variant(name) KAVRIN_VISIBLE Variant name##_nodefunction(OSTRELLE_COMMAND_PARAMS);
#define OSTRELLE_DECLARE_COMMAND(returns, name) OSTRELLE_DECLARE_##returns(name)
OSTRELLE_COMMANDS(OSTRELLE_DECLARE_COMMAND)
#undef OSTRELLE_DECLARE_COMMAND

namespace ostrelle_commands {
enum Form { number, variant };
struct Entry {
    Form form;
    std::string_view name;
};
#define OSTRELLE_COMMAND_ENTRY(returns, name) Entry{returns, #name},
inline constexpr Entry kList[] = {OSTRELLE_COMMANDS(OSTRELLE_COMMAND_ENTRY)};
#undef OSTRELLE_COMMAND_ENTRY
constexpr bool listed(std::string_view name, Form form) {
    for (const Entry& e : kList)
        if (e.name == name) return e.form == form;
    return false;
}
}  // namespace ostrelle_commands

// double name_nodefunction(OSTRELLE_COMMAND_PARAMS)
#define OSTRELLE_NUMBER_COMMAND(name)                                          \
    static_assert(ostrelle_commands::listed(#name, ostrelle_commands::number), \
                  #name " is no number command of common/CommandList.h");      \
    extern "C" KAVRIN_VISIBLE double name##_nodefunction(OSTRELLE_COMMAND_PARAMS)
// Variant name_nodefunction(OSTRELLE_COMMAND_PARAMS), with C++ linkage.
#define OSTRELLE_VARIANT_COMMAND(name)                                          \
    static_assert(ostrelle_commands::listed(#name, ostrelle_commands::variant), \
                  #name " is no variant command of common/CommandList.h");      \
    KAVRIN_VISIBLE Variant name##_nodefunction(OSTRELLE_COMMAND_PARAMS)
