-- Intervals of another break that begin inside a repair of [20, 50]
-- (run length 100), as planned by hand:
-- Whole: a tool change of [30, 40] that absorbs lies wholly inside: dropped,
--   the member down once (10 absorbed).
-- Partial: one of [45, 55] that absorbs keeps what sticks out, from
--   50.0000001 to 55 (5 absorbed, nothing pushed back).
-- Pushed: one of [30, 40] that does not absorb is pushed back behind the
--   repair to 50.0000001 .. 60.0000001, as always.
local cls = node("/Kavrin/Machine", library())
local function machine(name)
    local m = createinstance(cls, model()); setname(m, name); return m
end
local whole, partial, pushed = machine("Whole"), machine("Partial"), machine("Pushed")

local repair = createMeanTimeBreak(); setname(repair, "Repair")
setvarcode(repair, "firstFailureTime", "return 20")
setvarcode(repair, "downTime", "return 30")
setvarcode(repair, "upTime", "return 10000")

local function toolChange(name, absorb, first)
    local b = createMeanTimeBreak(); setname(b, name)
    setvarcode(b, "firstFailureTime", first)
    setvarcode(b, "downTime", "return 10")
    setvarcode(b, "upTime", "return 10000")
    if absorb then setvarnum(b, "absorb", 1) end
    return b
end
local absorbing = toolChange("Absorbed change", true, 'return getname(param(1)) == "Partial" and 45 or 30')
local plain = toolChange("Tool change", false, "return 30")
for _, m in ipairs({whole, partial, pushed}) do addBreakMember(repair, m) end
addBreakMember(absorbing, whole); addBreakMember(absorbing, partial)
addBreakMember(plain, pushed)
print("absorb of the plain break reads " .. getvarnum(plain, "absorb"))
local ok, e = pcall(setvarnum, plain, "absorbs", 1)
print(not ok and e:match("setvarnum: .*"))
setBreakManagerTotolTime(100)
