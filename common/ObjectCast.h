// Checked casts of the data objects the module finds in the tree.
//
// The tree holds whatever a model put there: a node named "BreakManager"
// may hold a machine, a list entry may lead to any object. An object is
// taken as one of the module's classes only when its dynamic type is that
// class, told by the address of its type information, which lives in this
// library: no other class passes, whatever its name. The test is a load and
// a compare, cheap enough for the timer handler.
#pragma once

#include <typeinfo>

#include "host/SimpleDataType.h"

template <class T, class... Kinds>
T* checkedCast(SimpleDataType* d) {
    if (!d) return nullptr;
    const std::type_info* type = &typeid(*d);
    return ((type == &typeid(Kinds)) || ...) ? static_cast<T*>(d) : nullptr;
}
