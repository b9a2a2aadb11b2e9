// The empty value passed for the unused arguments of trigger calls. A null
// Variant holds no heap memory, so one shared constant serves every call.
#pragma once

#include "host/Variant.h"

inline const Variant noValue{};
