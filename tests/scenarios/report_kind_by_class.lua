-- A break is of the kind of its class, whatever variables a model gives
-- it: the first model's mean-time break, with a variable named as a
-- percent break's, is reported and checked as a mean-time break (no up
-- share asked, no warning: the run is made with --warnings-as-errors).
local lathe = createinstance(node("/Kavrin/Machine", library()), model())
setname(lathe, "Lathe")
setvarnum(lathe, "cycletime", 4)
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "downTime", "return math.ceil(exponential(0, 15, 2))")
addvariable(breakdowns, "upTimePercent", 95)
addBreakMember(breakdowns, lathe)
setBreakManagerTotolTime(480)
