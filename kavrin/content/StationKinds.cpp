// The one place that knows every kind of station: an object is taken as a
// station when its class is one of these (they are final), told by the
// address of its type information, a load and a few compares. A cast
// across the hierarchy by name cost more than the rest of a hand-over.
#include <typeinfo>

#include "kavrin/content/Buffer.h"
#include "kavrin/content/LineFlow.h"
#include "kavrin/content/Machine.h"
#include "kavrin/content/Sink.h"
#include "kavrin/content/Source.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

FlowStation* stationOf(TreeNode* objectNode) {
    SimpleDataType* d = objectNode ? objectOf(objectNode) : nullptr;
    if (!d) return nullptr;
    const std::type_info* type = &typeid(*d);
    if (type == &typeid(Machine)) return static_cast<Machine*>(d);
    if (type == &typeid(Buffer)) return static_cast<Buffer*>(d);
    if (type == &typeid(Source)) return static_cast<Source*>(d);
    if (type == &typeid(Sink)) return static_cast<Sink*>(d);
    return nullptr;
}

const char* stationKind(TreeNode* objectNode) {
    SimpleDataType* d = objectNode ? objectOf(objectNode) : nullptr;
    if (!d) return nullptr;
    const std::type_info* type = &typeid(*d);
    if (type == &typeid(Machine)) return Machine::className;
    if (type == &typeid(Buffer)) return Buffer::className;
    if (type == &typeid(Source)) return Source::className;
    if (type == &typeid(Sink)) return Sink::className;
    return nullptr;
}

Machine* machineOf(TreeNode* objectNode) {
    SimpleDataType* d = objectNode ? objectOf(objectNode) : nullptr;
    return d && &typeid(*d) == &typeid(Machine) ? static_cast<Machine*>(d) : nullptr;
}

}  // namespace kavrin::content
