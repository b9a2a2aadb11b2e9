-- A small workshop: three machines that make parts, interrupted by
-- breakdowns (a mean-time break) and by planned tool changes (a frequency
-- break). Run it with:  kavrin run examples/workshop.lua
-- The command line runs the shift (480 minutes) after this script and
-- prints what the breaks cost each machine.

local machineClass = node("/Kavrin/Machine", library())

local function machine(name, cycletime)
    local m = createinstance(machineClass, model())
    setname(m, name)
    setvarnum(m, "cycletime", cycletime)
    return m
end

local lathe = machine("Lathe", 4)
local mill = machine("Mill", 6)
local press = machine("Press", 2.5)

-- Breakdowns: the first one after about two hours, then every 90 to 150
-- minutes of up time; a repair takes 8 to 20 minutes.
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return uniform(60, 180, 1)")
setvarcode(breakdowns, "upTime", "return uniform(90, 150, 1)")
setvarcode(breakdowns, "downTime", "return uniform(8, 20, 2)")
addBreakMember(breakdowns, lathe)
addBreakMember(breakdowns, mill)
addBreakMember(breakdowns, press)

-- Tool changes: three per shift, evenly spaced, 5 minutes each, on the
-- machines that cut.
local toolChanges = createFrequencyBreak()
setname(toolChanges, "Tool changes")
setvarcode(toolChanges, "frequency", "return 3")
setvarcode(toolChanges, "downTime", "return 5")
addBreakMember(toolChanges, lathe)
addBreakMember(toolChanges, mill)

setBreakManagerTotolTime(480)

print("Workshop: Lathe (4 min/part), Mill (6 min/part), Press (2.5 min/part)")
print("Breaks: breakdowns on all three, 3 tool changes per shift on Lathe and Mill")
print(string.format("Shift length: %d minutes", getvarnum(getBreakManager(), "totalTime")))
