// The intVector commands: an integer list on any tree node for model
// scripts. Parameter 1 is the node that carries the list, parameter 2 (where
// there is one) an integer; script positions count from 1.
//
// A node that cannot serve (none given, no data, data of another type) is
// refused with one console line "Error: <command> <problem>" and the integer
// failure, before anything is changed; so is a value no list element can
// hold (NaN, beyond 32 bits), where truncation would store or find another.
// Commands whose number carries no information return 1.
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

#include "common/Commands.h"
#include "common/ExceptionDefault.h"
#include "common/Params.h"
#include "datatypes/IntVector.h"
#include "host/HostBinding.h"

namespace {

constexpr double kObjectKind = 4;
constexpr double kSimpleDataKind = 7;
constexpr double kAttachFlags = 3;

TreeNode* carrier(const char* command, CallPoint* call) {
    TreeNode* n = params::node(call, 1);
    if (!n) failWith(command, "parameter 1 gives no node");
    return n;
}

// The IntVector held by the node of parameter 1.
IntVector& listOf(const char* command, CallPoint* call) {
    TreeNode* n = carrier(command, call);
    SimpleDataType* data = host::nodedata(n);
    if (!data) failWith(command, "the node holds no data");
    auto* list = IntVector::of(data);
    if (!list) failWith(command, "the node's data is not an IntVector");
    return *list;
}

// Parameter 2 as a list element: truncated toward zero, and refused when no
// 32-bit integer is its truncation.
int elementValue(const char* command, CallPoint* call) {
    const double v = params::number(call, 2);
    if (v > -2147483649.0 && v < 2147483648.0) [[likely]]
        return static_cast<int>(v);
    char text[32] = "NaN";
    if (!std::isnan(v)) *std::to_chars(text, text + sizeof text - 1, v).ptr = '\0';
    failWith(command, std::string("parameter 2 is ") + text +
                          ", not a whole number a list can hold (-2147483648 to 2147483647)");
}

// Script position p is list position p - 1. The lowest integer has no
// predecessor; it stays as it is, still a refused position.
int listPosition(int scriptPosition) { return scriptPosition == INT_MIN ? INT_MIN : scriptPosition - 1; }

}  // namespace

OSTRELLE_NUMBER_COMMAND(intVectorReset) {
    constexpr const char* command = "intVectorReset";
    TreeNode* n = carrier(command, call);
    if (host::getdatatype(n) == kSimpleDataKind) {
        // The node's simple data is its list: empty it, keep the object.
        auto* list = IntVector::of(host::nodedata(n));
        if (!list) failWith(command, "the node holds simple data that is not an IntVector");
        list->reset();
        return 1;
    }
    // An object lives on: its data is the object itself.
    if (host::getdatatype(n) == kObjectKind) failWith(command, "the node holds an object; it cannot carry a list");
    // Owned here until the node takes it.
    std::unique_ptr<IntVector> list(new IntVector);
    host::nodeaddsimpledata(n, list.get(), kAttachFlags);
    list.release();
    return 1;
}

OSTRELLE_NUMBER_COMMAND(intVectorGetSize) { return static_cast<double>(listOf("intVectorGetSize", call).getSize()); }

OSTRELLE_NUMBER_COMMAND(intVectorPushBack) {
    IntVector& list = listOf("intVectorPushBack", call);
    list.pushBack(elementValue("intVectorPushBack", call));
    return 1;
}

OSTRELLE_NUMBER_COMMAND(intVectorPopBack) {
    listOf("intVectorPopBack", call).popBack();
    return 1;
}

OSTRELLE_NUMBER_COMMAND(intVectorGetValueAtIndex) {
    IntVector& list = listOf("intVectorGetValueAtIndex", call);
    const int position = params::integer(call, 2);
    return list.getValueAtIndex(listPosition(position));
}

OSTRELLE_NUMBER_COMMAND(intVectorRemoveValueAtIndex) {
    IntVector& list = listOf("intVectorRemoveValueAtIndex", call);
    const int position = params::integer(call, 2);
    list.removeValueAtIndex(listPosition(position));
    return 1;
}

OSTRELLE_NUMBER_COMMAND(intVectorGetIndexByValue) {
    IntVector& list = listOf("intVectorGetIndexByValue", call);
    const auto found = list.getIndexByValue(elementValue("intVectorGetIndexByValue", call));
    return found ? static_cast<double>(*found) + 1 : 0;
}

OSTRELLE_NUMBER_COMMAND(intVectorRemoveValue) {
    IntVector& list = listOf("intVectorRemoveValue", call);
    return list.removeValue(elementValue("intVectorRemoveValue", call)) ? 1 : 0;
}
