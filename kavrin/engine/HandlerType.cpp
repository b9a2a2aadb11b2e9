#include "kavrin/engine/HandlerType.h"

#include <typeinfo>

#include "host/SimpleDataType.h"

#include "kavrin/engine/Engine.h"

namespace kavrin {
namespace {
constinit HandlerTest g_handlerTest = nullptr;

// Types found to be no handler. A reset attaches two such objects to each
// of a million schedule entries, and the test (a dynamic cast that walks
// the class tree comparing names) cost some two hundred instructions each
// time. The dynamic type alone decides the answer; only "no" is kept, so
// a type mistaken for another could at worst miss its events, never be
// taken for a handler.
constexpr unsigned kKeptTypes = 4;
const std::type_info* g_noHandler[kKeptTypes] = {};
unsigned g_nextKept = 0;
}  // namespace

void setHandlerTest(HandlerTest test) {
    g_handlerTest = test;
    forgetDataTypes();
}

void forgetDataTypes() {
    for (const std::type_info*& t : g_noHandler) t = nullptr;
}

}  // namespace kavrin

namespace kavrin::detail {

bool isEventHandler(SimpleDataType* d) {
    if (!d || !g_handlerTest) return false;
    const std::type_info* type = &typeid(*d);
    for (const std::type_info* t : g_noHandler)
        if (t == type) return false;
    if (g_handlerTest(d)) return true;
    g_noHandler[g_nextKept++ % kKeptTypes] = type;
    return false;
}

}  // namespace kavrin::detail
