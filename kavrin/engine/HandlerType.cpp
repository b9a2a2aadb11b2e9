#include "kavrin/engine/HandlerType.h"

#include "kavrin/engine/Engine.h"

namespace kavrin {
namespace {
constinit HandlerTest g_handlerTest = nullptr;
}  // namespace

void setHandlerTest(HandlerTest test) { g_handlerTest = test; }

}  // namespace kavrin

namespace kavrin::detail {

bool isEventHandler(SimpleDataType* d) { return d && g_handlerTest && g_handlerTest(d); }

}  // namespace kavrin::detail
