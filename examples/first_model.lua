-- A lathe that makes a part every 4 minutes and breaks down now and then.
local lathe = createinstance(node("/Kavrin/Machine", library()), model())
setname(lathe, "Lathe")
setvarnum(lathe, "cycletime", 4)
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "downTime", "return math.ceil(exponential(0, 15, 2))")
addBreakMember(breakdowns, lathe)
setBreakManagerTotolTime(480)   -- one shift of 480 minutes
