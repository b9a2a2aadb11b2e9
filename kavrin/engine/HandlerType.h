// Whether a data object is a KavrinEventHandler. The handler class lives in
// the content library, which links against this one, so the engine cannot
// name its type information; it recognises the class by its mangled name
// in the object's class hierarchy instead (what a cross-library
// dynamic_cast compares too). Asked once per attach, not per event.
#pragma once

class SimpleDataType;

namespace kavrin::detail {

bool isEventHandler(SimpleDataType* d);

}  // namespace kavrin::detail
