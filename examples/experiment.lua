-- What do slow repairs cost, and does preventive maintenance pay? A cell
-- of two machines with breakdowns, run as an experiment:
--   kavrin experiment examples/experiment.lua --replications 20
-- Each scenario runs 20 replications of a 960-minute run (two shifts);
-- the first 120 minutes warm the cell up and are cut off.

local machineClass = node("/Kavrin/Machine", library())

local function machine(name, cycletime)
    local m = createinstance(machineClass, model())
    setname(m, name)
    setvarnum(m, "cycletime", cycletime)
    return m
end

local lathe = machine("Lathe", 4)
local mill = machine("Mill", 6)

-- Scenarios: the repair time, and whether a planned maintenance stop
-- (which makes breakdowns rarer) is done.
addscenario("Today", {repair = 15, maintenance = 0})
addscenario("SlowRepair", {repair = 30, maintenance = 0})
addscenario("Maintenance", {repair = 15, maintenance = 4})

local repair = scenariovalue("repair", 15)
local maintenance = scenariovalue("maintenance", 0)

-- Breakdowns: about every 100 minutes of up time (every 160 with
-- maintenance); a repair takes 0.5 to 1.5 times the scenario's repair time.
local uptime = maintenance > 0 and 160 or 100
local breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", string.format("return exponential(0, %g, 1)", uptime))
setvarcode(breakdowns, "upTime", string.format("return exponential(0, %g, 1)", uptime))
setvarcode(breakdowns, "downTime", string.format("return uniform(%g, %g, 2)", repair * 0.5, repair * 1.5))
addBreakMember(breakdowns, lathe)
addBreakMember(breakdowns, mill)

if maintenance > 0 then
    local planned = createFrequencyBreak()
    setname(planned, "Maintenance")
    setvarcode(planned, "frequency", string.format("return %d", maintenance))
    setvarcode(planned, "downTime", "return 10")
    addBreakMember(planned, lathe)
    addBreakMember(planned, mill)
end

setBreakManagerTotolTime(960)
setwarmuptime(120)

-- Measures, read at the end of each replication (after the warm-up only).
addmeasure("lathe availability", 'return getvarnum(node("/Lathe"), "stats_availability")')
addmeasure("mill availability", 'return getvarnum(node("/Mill"), "stats_availability")')
addmeasure("parts", 'return getvarnum(node("/Lathe"), "stats_parts") + getvarnum(node("/Mill"), "stats_parts")')

-- After the last replication: the means by scenario, through the module's
-- experiment commands.
function onexperimentend()
    addglobaltable("Means")
    printExpResults("Means")
    print(string.format("\nMeans over the replications (warm-up %g cut off):", getWarmupTime()))
    local line = string.format("%-20s", "")
    for j = 1, gettablecols("Means") do line = line .. string.format("%14s", gettableheader("Means", 2, j)) end
    print(line)
    for i = 1, gettablerows("Means") do
        line = string.format("%-20s", gettableheader("Means", 1, i))
        for j = 1, gettablecols("Means") do line = line .. string.format("%14.6g", gettablenum("Means", i, j)) end
        print(line)
    end
end
