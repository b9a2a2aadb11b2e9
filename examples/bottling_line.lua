-- A bottling line of five stations, 120 bottles a minute at the filler:
--
--   Pallets -> Depalletiser -> [400] -> Filler -> [200] -> Capper -> [200]
--           -> Labeller -> [400] -> Packer -> Shipped
--
-- The filler and the labeller break down (up about 3 hours, repairs about
-- 12 minutes), the filler is cleaned twice a shift, the packer is held to
-- 97.9 % by short stops, and the depalletiser and the capper have no
-- breaks. Time is in minutes (setunit), so the sink's throughput is also
-- given per hour. A week of three shifts:
--   kavrin run examples/bottling_line.lua --gantt line.svg --states states.svg
-- and its first shift alone with --until 480 (the plan is the week's).

setunit("minute")
local lib = library()
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    setname(s, name)
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end

local pallets = station("Source", "Pallets", {interarrivaltime = 1 / 130})
local depalletiser = station("Machine", "Depalletiser", {cycletime = 1 / 130})
local filler = station("Machine", "Filler", {cycletime = 1 / 120})
local capper = station("Machine", "Capper", {cycletime = 1 / 125})
local labeller = station("Machine", "Labeller", {cycletime = 1 / 125})
local packer = station("Machine", "Packer", {cycletime = 1 / 128})
local shipped = station("Sink", "Shipped")
local line = {pallets, depalletiser, station("Buffer", "Buffer 1", {capacity = 400}), filler,
              station("Buffer", "Buffer 2", {capacity = 200}), capper,
              station("Buffer", "Buffer 3", {capacity = 200}), labeller,
              station("Buffer", "Buffer 4", {capacity = 400}), packer, shipped}
for i = 1, #line - 1 do connect(line[i], line[i + 1]) end

local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 180, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 180, 1)")
setvarcode(breakdowns, "downTime", "return exponential(0, 12, 2)")
addBreakMember(breakdowns, filler)
addBreakMember(breakdowns, labeller)

local cleaning = createFrequencyBreak()
setname(cleaning, "Cleaning")
setvarcode(cleaning, "frequency", "return 2 * 3 * 7")
setvarnum(cleaning, "evenDistribution", 1)
setvarcode(cleaning, "downTime", "return 20")
addBreakMember(cleaning, filler)

-- 21 stops of 10 minutes in the week: up 1 - 210 / 10080.
local stops = createPercentBreak()
setname(stops, "Short stops")
setvarnum(stops, "upTimePercent", 1 - 210 / 10080)
setvarnum(stops, "avgDownTime", 10)
setvarcode(stops, "downTime", "return 10")
addBreakMember(stops, packer)

-- The plan covers the week; --until stops a run within it.
setBreakManagerTotolTime(10080)
