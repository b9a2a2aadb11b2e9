// The two host structure sizes a module is built against. A host whose
// sizes differ has another kit layout, and the module refuses to attach.
#pragma once

namespace kit_version {
inline constexpr int listAllocSize = 152;     // host llgetallocsize
inline constexpr int objectAllocSize = 1384;  // host odtgetallocsize
}  // namespace kit_version
