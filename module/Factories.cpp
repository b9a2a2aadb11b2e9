// The two class factories through which the host creates the module's
// object classes and data types by their bare class names.
//
// Names are compared whole and case-sensitively; anything else (a type name
// with its module prefix, the abstract Break, another factory's name) gives
// null. Objects come from the host allocator through the kit's operator
// new: a failed allocation throws the integer failure 0 out of the factory
// before anything is constructed. The host owns every object returned.
#include <cstring>

#include "breaks/BreakManager.h"
#include "breaks/FrequencyBreak.h"
#include "breaks/MeanTimeBreak.h"
#include "breaks/MemberBreakInfo.h"
#include "breaks/PercentBreak.h"
#include "datatypes/IntVector.h"
#include "host/Export.h"

namespace {

bool named(const char* given, const char* className) { return std::strcmp(given, className) == 0; }

}  // namespace

extern "C" KAVRIN_VISIBLE ObjectDataType* createodtderivative(const char* className) {
    if (!className) return nullptr;
    if (named(className, "BreakManager")) return new BreakManager;
    if (named(className, "FrequencyBreak")) return new FrequencyBreak;
    if (named(className, "MeanTimeBreak")) return new MeanTimeBreak;
    if (named(className, "PercentBreak")) return new PercentBreak;
    return nullptr;
}

extern "C" KAVRIN_VISIBLE SimpleDataType* createsdtderivative(const char* className) {
    if (!className) return nullptr;
    if (named(className, "IntVector")) return new IntVector;
    if (named(className, "MemberBreakInfo")) return new MemberBreakInfo;
    return nullptr;
}
