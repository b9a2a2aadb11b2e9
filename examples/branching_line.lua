-- A line that branches: one queue feeds two mills side by side, and both
-- hand their parts to one inspection station.
--
--                   -> Mill A (6 min) -
--   Source -> [8] <                     > [4] -> Inspection (3 min) -> Sink
--                   -> Mill B (9 min) -
--
-- A part goes to the first station after its own, in the order they were
-- connected, that takes it: the queue serves Mill A first whenever both
-- mills are free. A station with room takes from the stations before it
-- in the order they were connected. Mill A breaks down now and then. Run
-- it with
--   kavrin run examples/branching_line.lua --gantt branching_line.svg

local lib = library()
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    setname(s, name)
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end

local source = station("Source", "Blanks", {interarrivaltime = 2})
local queue = station("Buffer", "Queue", {capacity = 8})
local millA = station("Machine", "Mill A", {cycletime = 6})
local millB = station("Machine", "Mill B", {cycletime = 9})
local checkQueue = station("Buffer", "Check queue", {capacity = 4})
local inspection = station("Machine", "Inspection", {cycletime = 3})
local sink = station("Sink", "Shipped")

-- The branches: connect the queue to each mill, and each mill to the
-- buffer before inspection.
connect(source, queue)
connect(queue, millA)
connect(queue, millB)
connect(millA, checkQueue)
connect(millB, checkQueue)
connect(checkQueue, inspection)
connect(inspection, sink)

-- Mill A fails about every 200 minutes of up time, for 20 on average.
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 200, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 200, 1)")
setvarcode(breakdowns, "downTime", "return exponential(0, 20, 2)")
addBreakMember(breakdowns, millA)

-- One day of 1440 minutes.
setBreakManagerTotolTime(1440)
resetmodel()
runmodel(1440)

-- The mills are the bottleneck: side by side they make 1/6 + 1/9 = 5/18
-- parts a minute, 400 a day, less what Mill A loses while it is down.
local availability = getvarnum(millA, "stats_availability")
print(string.format("Shipped in a day: %d parts", getvarnum(sink, "stats_parts")))
print(string.format("Two mills side by side: 1440 * (1/6 + 1/9) = %.0f a day; with Mill A %.1f%% available, %.0f",
                    1440 * (1 / 6 + 1 / 9), 100 * availability, 1440 * (availability / 6 + 1 / 9)))
print(string.format("Mill A made %d, Mill B %d", getvarnum(millA, "stats_parts"), getvarnum(millB, "stats_parts")))
-- Every part made is shipped or still in the line.
local held = 0
for _, s in ipairs({source, queue, millA, millB, checkQueue, inspection}) do held = held + partsheld(s) end
print(string.format("Made %d = shipped %d + %d in the line", getvarnum(source, "stats_parts"),
                    getvarnum(sink, "stats_parts"), held))
