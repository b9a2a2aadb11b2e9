-- Machines stopped by breaks over a run to --until: the report after the
-- script shows the stops, the time down and the parts each machine lost.
local cls = node("/Kavrin/Machine", library())
local function machine(name, cycletime)
    local m = createinstance(cls, model())
    setname(m, name)
    setvarnum(m, "cycletime", cycletime)
    return m
end
local lathe = machine("Lathe", 4)
local press = machine("Press", 3)
local packer = machine("Packer", 0)

local failures = createMeanTimeBreak()
setname(failures, "Failures")
setvarcode(failures, "firstFailureTime", "return 30")
setvarcode(failures, "upTime", "return 50")
setvarcode(failures, "downTime", "return 10")
setvarcode(failures, "objectDown",
    "print(string.format('%g %s down', time(), getname(param(1)))) stopobject(param(1), 12)")
addBreakMember(failures, lathe)
addBreakMember(failures, press)

local cleaning = createFrequencyBreak()
setname(cleaning, "Cleaning")
setvarcode(cleaning, "frequency", "return 4")
setvarcode(cleaning, "downTime", "return 6")
addBreakMember(cleaning, lathe)
addBreakMember(cleaning, packer)

setBreakManagerTotolTime(480)
print("three machines, two breaks, shift of 480")
