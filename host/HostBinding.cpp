#include "host/HostBinding.h"

#include <type_traits>

#include "host/KitVersion.h"
#include "host/Platform.h"

namespace host {

namespace {

constexpr const char* kReportHeader =
    "Kavrin could not load a dll module correctly \n"
    "because some kavrin functions could not be bound\n\n"
    "Unsuccessful Bindings:\n";

constexpr const char* kUnboundCaption = "Error Calling Unbound DLL Function";
constexpr const char* kVersionCaption = "Versioning Error";
constexpr const char* kVersionText =
    "A module dll was built against the wrong version of the Kavrin content.\r\n"
    "The dll was loaded unsuccessfully.";

// The module's only global state besides the table itself: the text the
// stubs report and whether the unbound-function box was already shown.
std::string& report() {
    static std::string text = kReportHeader;
    return text;
}
bool unboundBoxShown = false;

// Where loc_clock points when the host gives no clock: reads see time 0.
double missingClock = 0.0;

[[noreturn]] void unboundCalled(const char* name);

// One stub per host function, generated from the shared list. Each knows
// the name it stands in for and has exactly the signature of its pointer.
template <const char* Name, class Signature>
struct Stub;

template <const char* Name, class Result, class... Args>
struct Stub<Name, Result(Args...)> {
    static Result call(Args...) { unboundCalled(Name); }
};

#define HOST_STUB_NAME(ret, name, params) constexpr char name##_stubName[] = #name;
KAVRIN_HOST_FUNCTIONS(HOST_STUB_NAME)
#undef HOST_STUB_NAME

#define HOST_STUB_OF(name) (&Stub<name##_stubName, std::remove_pointer_t<decltype(host::name)>>::call)

}  // namespace

#define HOST_DEFINE_POINTER(ret, name, params) ret(*name) params = HOST_STUB_OF(name);
KAVRIN_HOST_FUNCTIONS(HOST_DEFINE_POINTER)
#undef HOST_DEFINE_POINTER

#define HOST_DEFINE_VARIABLE(type, name) type* name = &missingClock;
KAVRIN_HOST_VARIABLES(HOST_DEFINE_VARIABLE)
#undef HOST_DEFINE_VARIABLE

namespace {

void unboundCalled(const char* name) {
    // A stub met before any binding ran (the host called in early): name
    // the function, so the report still says what could not be called.
    std::string& text = report();
    if (text == kReportHeader) text.append(name).append("\n");

    if (EX != HOST_STUB_OF(EX)) {
        EX(text.c_str(), "Throwing...", 1);
    } else if (!unboundBoxShown) {
        unboundBoxShown = true;
        platform::messageBox(text.c_str(), kUnboundCaption, platform::boxTopmost);
    }
    throw 0;
}

// Finds one name the way a host offers it: through its lookup export
// first, else as a plain symbol of the engine library.
void* lookUp(GetExportedFunction hostLookup, void* engine, const char* name) {
    void* found = hostLookup ? hostLookup(name) : nullptr;
    if (!found && engine) found = platform::findSymbol(engine, name);
    return found;
}

}  // namespace

const std::string& bindingReport() { return report(); }

int bindHostFunctions() {
    // A library attached again in the same process starts from scratch.
    report() = kReportHeader;
    unboundBoxShown = false;
    missingClock = 0.0;

    void* engine = platform::engineModule();
    auto hostLookup = reinterpret_cast<GetExportedFunction>(
        engine ? platform::findSymbol(engine, kGetExportedFunctionName) : nullptr);

    bool allBound = true;
    auto unbound = [&allBound](const char* name) {
        allBound = false;
        report().append(name).append("\n");
    };

#define HOST_BIND_POINTER(ret, name, params)           \
    if (void* p = lookUp(hostLookup, engine, #name)) { \
        name = reinterpret_cast<decltype(name)>(p);    \
    } else {                                           \
        name = HOST_STUB_OF(name);                     \
        unbound(#name);                                \
    }
    KAVRIN_HOST_FUNCTIONS(HOST_BIND_POINTER)
#undef HOST_BIND_POINTER

#define HOST_BIND_VARIABLE(type, name)                 \
    if (void* p = lookUp(hostLookup, engine, #name)) { \
        name = static_cast<type*>(p);                  \
    } else {                                           \
        name = &missingClock;                          \
        unbound(#name);                                \
    }
    KAVRIN_HOST_VARIABLES(HOST_BIND_VARIABLE)
#undef HOST_BIND_VARIABLE

    if (!allBound) platform::messageBox(report().c_str(), "", platform::boxTopmost);

    // The size functions are asked only when bound: calling a stub here
    // would throw out of the attach. Sizes that cannot be asked cannot be
    // confirmed, so the check fails and says so like a mismatch.
    const bool sizesKnown =
        llgetallocsize != HOST_STUB_OF(llgetallocsize) && odtgetallocsize != HOST_STUB_OF(odtgetallocsize);
    const bool sizesMatch = sizesKnown && llgetallocsize() == kit_version::listAllocSize &&
                            odtgetallocsize() == kit_version::objectAllocSize;
    if (!sizesMatch) platform::messageBox(kVersionText, kVersionCaption, platform::boxTopmost);

    return allBound && sizesMatch ? 1 : 0;
}

}  // namespace host
