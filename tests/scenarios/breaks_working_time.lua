-- A mean-time break that counts working time (first failure 10, down 5,
-- up 20: planned 10, 35, ..., 185 in working time), on a press that is also
-- down 0 to 8 and 16 to 20 for two plain breaks; run length 200. By hand:
-- stop 0 falls due at 10 worked: at 18 the press has worked 8 (and is down
-- for the second break), the check is re-armed at 20, again at 22, where
-- it has worked 10: down 22 to 27. Each next stop comes 20 worked later:
-- 47, 72, 97, 122, 147, 172 and 197, each 12 after the plan's calendar
-- time; the last is down at the run's end (3 of its 5). 8 stops, 38 down.
local press = createinstance(node("/Kavrin/Machine", library()), model()); setname(press, "Press")
local function fixed(name, first, down, up)
    local b = createMeanTimeBreak(); setname(b, name)
    setvarcode(b, "firstFailureTime", "return " .. first)
    setvarcode(b, "downTime", "return " .. down)
    setvarcode(b, "upTime", "return " .. up)
    addBreakMember(b, press)
    return b
end
fixed("Start-up", 0, 8, 1e9)
local wear = fixed("Wear", 10, 5, 20)
setvarnum(wear, "workingTimeOnly", 1)
fixed("Cleaning", 16, 4, 1e9)
setBreakManagerTotolTime(200)
