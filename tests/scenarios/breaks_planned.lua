-- Planned and unplanned stops over a run of 1440 (by hand):
-- Press: breakdowns of 20 at 100, 420, 740, 1060, 1380 (unplanned, 100 in
--   all) and a maintenance of 60 at 600 (planned): 160 down, availability
--   1280 / 1440 = 88.9%; in planned time 1280 / (1440 - 60) = 92.8%.
-- Lathe: the breakdowns alone: 100 down, 93.1% both ways.
local cls = node("/Kavrin/Machine", library())
local function machine(name)
    local m = createinstance(cls, model()); setname(m, name); return m
end
local press, lathe = machine("Press"), machine("Lathe")

local breakdowns = createMeanTimeBreak(); setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return 100")
setvarcode(breakdowns, "downTime", "return 20")
setvarcode(breakdowns, "upTime", "return 300")
addBreakMember(breakdowns, press); addBreakMember(breakdowns, lathe)

local service = createMeanTimeBreak(); setname(service, "Maintenance")
setvarcode(service, "firstFailureTime", "return 600")
setvarcode(service, "downTime", "return 60")
setvarcode(service, "upTime", "return 1e9")
setvarnum(service, "planned", 1)
addBreakMember(service, press)
setBreakManagerTotolTime(1440)
