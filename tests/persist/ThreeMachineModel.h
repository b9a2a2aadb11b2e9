// The model the save-and-open tests keep: three machines, a mean-time
// break on all of them drawn from random streams, and a frequency break on
// two.
#pragma once

namespace persist_test {

inline constexpr const char* threeMachineModel = R"lua(
local cls = node("/Kavrin/Machine", library())
local saw = createinstance(cls, model()); setname(saw, "Saw"); setvarnum(saw, "cycletime", 5)
local drill = createinstance(cls, model()); setname(drill, "Drill")
local lathe = createinstance(cls, model()); setname(lathe, "Lathe")
local mt = createMeanTimeBreak(); setname(mt, "Failures")
setvarcode(mt, "firstFailureTime", "return exponential(0, 60, 1)")
setvarcode(mt, "upTime", "return exponential(0, 80, 1)")
setvarcode(mt, "downTime", "return uniform(5, 15, 1)")
addBreakMember(mt, saw); addBreakMember(mt, drill); addBreakMember(mt, lathe)
local fb = createFrequencyBreak(); setname(fb, "Cleaning")
setvarcode(fb, "frequency", "return 3")
setvarcode(fb, "downTime", "return 7.25")
addBreakMember(fb, saw); addBreakMember(fb, lathe)
setBreakManagerTotolTime(480)
)lua";

}  // namespace persist_test
