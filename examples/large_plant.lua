-- A large plant: 50 lines of 10 machines each (500 machines), every line a
-- serial line with buffers of 4 between its machines, fed by a source and
-- emptied into a sink. All machines but the last of a line break down now
-- and then (one mean-time break with exponential times for the whole
-- plant), the first machine of every line changes tools three times a
-- shift, and the last one is held to an availability of 96.9% by a target
-- alone. It shows that the reports stay quick and the Gantt chart readable
-- at this size:
--   kavrin run examples/large_plant.lua --gantt plant.svg
-- prints 500 report lines and what the merge did, in well under a second.

local lib = library()
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    setname(s, name)
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end

local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 600, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 600, 1)")
setvarcode(breakdowns, "downTime", "return exponential(0, 20, 2)")

local toolChanges = createFrequencyBreak()
setname(toolChanges, "Tool changes")
setvarcode(toolChanges, "frequency", "return 9")
setvarcode(toolChanges, "downTime", "return 10")

local target = createPercentBreak()
setname(target, "Availability target")
-- Up all but 3 stops of 15 minutes a day: 96.9 %. A round 97 % would
-- fit 2.88 stops, and the break plans whole ones.
setvarnum(target, "upTimePercent", 1 - 3 * 15 / 1440)
setvarnum(target, "avgDownTime", 15)
setvarcode(target, "downTime", "return 15")

local lines, machinesPerLine = 50, 10
local sinks, machines = {}, 0
for l = 1, lines do
    local previous = station("Source", string.format("L%02d source", l), {interarrivaltime = 2})
    for k = 1, machinesPerLine do
        -- Cycle times from 1.5 to 2.4: the last machine of a line is its slowest.
        local m = station("Machine", string.format("L%02d M%02d", l, k), {cycletime = 1.4 + 0.1 * k})
        machines = machines + 1
        if k == 1 then addBreakMember(toolChanges, m) end
        if k < machinesPerLine then addBreakMember(breakdowns, m) else addBreakMember(target, m) end
        connect(previous, m)
        if k < machinesPerLine then
            local b = station("Buffer", string.format("L%02d B%02d", l, k), {capacity = 4})
            connect(m, b)
            previous = b
        else
            previous = m
        end
    end
    sinks[l] = station("Sink", string.format("L%02d sink", l))
    connect(previous, sinks[l])
end

-- Three shifts.
setBreakManagerTotolTime(1440)
resetmodel()
runmodel(1440)

local total, least, most = 0, math.huge, 0
for _, s in ipairs(sinks) do
    local n = getvarnum(s, "stats_parts")
    total = total + n
    least, most = math.min(least, n), math.max(most, n)
end
print(string.format("Large plant: %d machines in %d lines, 3 shifts (1440 minutes)", machines, lines))
print(string.format("Finished: %d parts, %d to %d a line (at most %d without breaks)", total, least, most,
                    math.floor(1440 / 2.4)))
