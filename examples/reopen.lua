-- A model saved, opened and changed. The same script builds a shop of two
-- machines when the model is empty, and halves the repair times when it is
-- run in a shop saved before:
--   kavrin run examples/reopen.lua --save shop.json
--   kavrin open shop.json examples/reopen.lua --until 960
-- The second run starts with a reset, which plans the breaks anew with the
-- changed repair time; the seed, up times and first failures stay the same.

local breakdowns = node("/BreakManager/Breakdowns")
if breakdowns then
    -- An opened shop: faster repairs, drawn from the same stream.
    setvarcode(breakdowns, "downTime", "return math.ceil(exponential(0, 10, 2))")
    print("repairs now take 10 minutes on average")
    return
end

local function machine(name, cycletime)
    local m = createinstance(node("/Kavrin/Machine", library()), model())
    setname(m, name)
    setvarnum(m, "cycletime", cycletime)
    return m
end
local lathe = machine("Lathe", 4)
local mill = machine("Mill", 5)

breakdowns = createMeanTimeBreak()
setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 120, 1)")
setvarcode(breakdowns, "downTime", "return math.ceil(exponential(0, 20, 2))")
addBreakMember(breakdowns, lathe)
addBreakMember(breakdowns, mill)
setBreakManagerTotolTime(960)   -- two shifts, in minutes
print("a shop of two machines; repairs take 20 minutes on average")
