// The engine's side of resetValues (Engine.h): nodefunction notes what
// code gave while a reset runs, resetmodel forgets it as it starts.
#pragma once

#include <cstdint>

#include "host/Variant.h"

namespace kavrin::detail {

void noteResetValue(std::uint64_t codeId, std::uint64_t firstId, const Variant& value);
void forgetResetValues();

}  // namespace kavrin::detail
