-- A serial line of four machines with buffers between them, and what its
-- breaks cost: breakdowns of the mill and the press (mean time between
-- failures and repair times drawn from exponential distributions), tool
-- changes on the lathe and the mill (a fixed number per shift, evenly
-- spaced), and an availability target for the packer (up 95% of the time).
-- Where a tool change falls into a breakdown of the mill, the merge pushes
-- it back to follow the repair.
--
--   Source -> Lathe -> [5] -> Mill -> [5] -> Press -> [10] -> Packer -> Sink
--
-- The press is the slowest machine (4.5 minutes a part); when it breaks,
-- the buffer after it runs empty and starves the packer, and the buffer
-- before it fills and blocks the mill, and then the lathe. Run it with
--   kavrin run examples/serial_line.lua --gantt serial_line.svg
-- to see the member report (with the time each machine was starved and
-- blocked), what the merge of the breaks did, and the chart.

local lib = library()
local function station(class, name, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    setname(s, name)
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end

local source = station("Source", "Raw parts", {interarrivaltime = 3})
local lathe = station("Machine", "Lathe", {cycletime = 3.5})
local buffer1 = station("Buffer", "Buffer 1", {capacity = 5})
local mill = station("Machine", "Mill", {cycletime = 4})
local buffer2 = station("Buffer", "Buffer 2", {capacity = 5})
local press = station("Machine", "Press", {cycletime = 4.5})
local buffer3 = station("Buffer", "Buffer 3", {capacity = 10})
local packer = station("Machine", "Packer", {cycletime = 2})
local sink = station("Sink", "Finished")

local line = {source, lathe, buffer1, mill, buffer2, press, buffer3, packer, sink}
for i = 1, #line - 1 do connect(line[i], line[i + 1]) end

-- Breakdowns of the mill and the press: up for 240 minutes on average, 25
-- to repair.
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 240, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 240, 1)")
setvarcode(breakdowns, "downTime", "return exponential(0, 25, 2)")
addBreakMember(breakdowns, mill)
addBreakMember(breakdowns, press)

-- Tool changes: 4 a shift on the lathe and the mill, 15 minutes each.
local toolChanges = createFrequencyBreak()
setname(toolChanges, "Tool changes")
setvarcode(toolChanges, "frequency", "return 4")
setvarcode(toolChanges, "downTime", "return 15")
addBreakMember(toolChanges, lathe)
addBreakMember(toolChanges, mill)

-- The packer is to be up 95% of the shift, in stops of 12 minutes.
local target = createPercentBreak()
setname(target, "Availability target")
setvarnum(target, "upTimePercent", 0.95)
setvarnum(target, "avgDownTime", 12)
setvarcode(target, "downTime", "return 12")
addBreakMember(target, packer)

-- Three shifts of 480 minutes.
setBreakManagerTotolTime(1440)
resetmodel()
runmodel(1440)

print(string.format("Serial line, 3 shifts (1440 minutes): %d parts finished, %.1f an hour",
                    getvarnum(sink, "stats_parts"), getvarnum(sink, "stats_parts") / 24))
print(string.format("Press (the bottleneck, 4.5 min/part): %.1f%% available, so at most %d parts",
                    100 * getvarnum(press, "stats_availability"),
                    math.floor(1440 / 4.5 * getvarnum(press, "stats_availability"))))
for _, b in ipairs({buffer1, buffer2, buffer3}) do
    print(string.format("%s: %.1f parts on average, %d at most", getname(b), getvarnum(b, "stats_averagecontents"),
                        getvarnum(b, "stats_maxcontents")))
end
