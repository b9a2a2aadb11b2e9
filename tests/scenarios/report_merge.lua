-- What the merge did, on overlaps known by hand (run length 1000):
-- Cascade: [0, 10], [5, 15] and [8, 9] from three mean-time breaks; the
--   second moves to 10.0000001 (pushed 5.0000001), the third behind it to
--   20.0000002 (pushed 12.0000002); 10 + 10 + 1 down.
-- Cut: [5, 995] and [490, 510], both evenly placed; the second moves to
--   995.0000001 and is held at 1000: pushed 505.0000001, 15.0000001 cut off,
--   5 down (995 to 1000).
-- Target: a percent break of 0.9 with an average of 20 plans 4 (not 5)
--   interruptions of 20: 80 down, an up share of 92% against 90% asked.
local cls = node("/Kavrin/Machine", library())
local function machine(name)
    local m = createinstance(cls, model()); setname(m, name); return m
end
local cascade, cut, target = machine("Cascade"), machine("Cut"), machine("Target")

local function meanTime(name, first, down)
    local b = createMeanTimeBreak(); setname(b, name)
    setvarcode(b, "firstFailureTime", "return " .. first)
    setvarcode(b, "downTime", "return " .. down)
    setvarcode(b, "upTime", "return 10000")
    addBreakMember(b, cascade)
end
meanTime("A", 0, 10)
meanTime("B", 5, 10)
meanTime("C", 8, 1)

local function once(name, down)
    local b = createFrequencyBreak(); setname(b, name)
    setvarcode(b, "frequency", "return 1")
    setvarcode(b, "downTime", "return " .. down)
    addBreakMember(b, cut)
end
once("Long", 990)
once("Short", 20)

local p = createPercentBreak(); setname(p, "Availability")
setvarnum(p, "upTimePercent", 0.9)
setvarnum(p, "avgDownTime", 20)
setvarcode(p, "downTime", "return 20")
addBreakMember(p, target)

setBreakManagerTotolTime(1000)
