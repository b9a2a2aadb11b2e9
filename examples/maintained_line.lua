-- A bottling line over a week in minutes, with what a plant engineer asks
-- of its stops: breakdowns that wear only while a machine works, a weekly
-- maintenance that is planned downtime and swallows the breakdowns that
-- fall inside it, and one fitter who repairs the filler and the labeller
-- in turn.
--
--   Bottles -> Filler -> [50] -> Labeller -> Packed
--
-- The filler (0.45 a bottle) and the labeller (0.4) are faster than the
-- bottles come (one every 0.5), so both are starved part of the time and
-- do not wear then. Run it with
--   kavrin run examples/maintained_line.lua --trace trace.csv
-- to see the stops that happened beside those planned, the fitter's
-- waits and utilisation, and availability over planned production time.

local lib = library()
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    setname(s, name)
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end

local bottles = station("Source", "Bottles", {interarrivaltime = 0.5})
local filler = station("Machine", "Filler", {cycletime = 0.45})
local buffer = station("Buffer", "Conveyor", {capacity = 50})
local labeller = station("Machine", "Labeller", {cycletime = 0.4})
local packed = station("Sink", "Packed")
connect(bottles, filler); connect(filler, buffer); connect(buffer, labeller); connect(labeller, packed)

-- Breakdowns every 600 minutes of work on average, 15 to repair, by the
-- one fitter; a breakdown due inside the maintenance is lost in it.
local fitter = createCrew()
setname(fitter, "Fitter")
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 600, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 600, 1)")
setvarcode(breakdowns, "downTime", "return math.ceil(exponential(0, 15, 2))")
setvarnum(breakdowns, "workingTimeOnly", 1)
setvarnum(breakdowns, "absorb", 1)
setBreakCrew(breakdowns, fitter)
addBreakMember(breakdowns, filler)
addBreakMember(breakdowns, labeller)

-- The weekly maintenance: 8 hours from minute 7200, on both machines.
local maintenance = createMeanTimeBreak()
setname(maintenance, "Maintenance")
setvarcode(maintenance, "firstFailureTime", "return 7200")
setvarcode(maintenance, "downTime", "return 480")
setvarcode(maintenance, "upTime", "return 1e9")
setvarnum(maintenance, "planned", 1)
addBreakMember(maintenance, filler)
addBreakMember(maintenance, labeller)

setBreakManagerTotolTime(10080)
