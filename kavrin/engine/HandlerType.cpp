#include "kavrin/engine/HandlerType.h"

#include <cxxabi.h>

#include <cstring>
#include <typeinfo>

#include "host/SimpleDataType.h"

namespace kavrin::detail {
namespace {

constexpr const char* kHandlerName = "18KavrinEventHandler";

bool named(const std::type_info& t, const char* mangled) {
    const char* n = t.name();
    if (*n == '*') ++n;  // marks a type of internal linkage
    return std::strcmp(n, mangled) == 0;
}

bool derivesFrom(const std::type_info& t, const char* mangled) {
    if (named(t, mangled)) return true;
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&t))
        return derivesFrom(*single->__base_type, mangled);
    if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&t)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const auto& base = multiple->__base_info[i];
            if ((base.__offset_flags & abi::__base_class_type_info::__public_mask) &&
                derivesFrom(*base.__base_type, mangled))
                return true;
        }
    }
    return false;
}

}  // namespace

bool isEventHandler(SimpleDataType* d) { return d && derivesFrom(typeid(*d), kHandlerName); }

}  // namespace kavrin::detail
