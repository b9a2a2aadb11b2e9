#include "kavrin/engine/HandlerType.h"

#include <typeinfo>

#include "host/SimpleDataType.h"

#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"

namespace kavrin {
namespace {

// Types found to be no handler. A reset attaches two such objects to every
// schedule entry, and the test (a dynamic cast that walks the class tree
// comparing names) is dear next to a lookup here. The dynamic type alone decides the answer; only "no" is kept, so
// a type mistaken for another could at worst miss its events, never be
// taken for a handler.
}  // namespace

void setHandlerTest(HandlerTest test) {
    detail::engine().wiring.handlerTest = test;
    forgetDataTypes();
}

void forgetDataTypes() {
    for (const std::type_info*& t : detail::engine().noHandler) t = nullptr;
}

}  // namespace kavrin

namespace kavrin::detail {

bool isEventHandler(SimpleDataType* d) {
    if (!d || !detail::engine().wiring.handlerTest) return false;
    const std::type_info* type = &typeid(*d);
    for (const std::type_info* t : detail::engine().noHandler)
        if (t == type) return false;
    if (detail::engine().wiring.handlerTest(d)) return true;
    detail::engine().noHandler[detail::engine().nextKept++ % detail::EngineState::kKeptTypes] = type;
    return false;
}

}  // namespace kavrin::detail
