// Whether a data object is a KavrinEventHandler, the objects that take
// timer events and resets. The handler class lives in the content library,
// which links against this one, so the engine cannot name it; the content
// library gives the test (setHandlerTest in Engine.h) as it is loaded.
// Asked once per attach, not per event.
#pragma once

class SimpleDataType;

namespace kavrin::detail {

// False for every object until the content library gave its test.
bool isEventHandler(SimpleDataType* d);

}  // namespace kavrin::detail
