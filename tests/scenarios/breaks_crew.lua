-- Machines failing together at 10 for 50 each (run length 1000), by hand:
-- Solo, a crew of one for X, Y, Z: X is repaired 10 to 60; Y waits 50 and
--   is down 100; Z waits 100, past the end its break planned, and is down
--   150. The crew is busy 150 of 1000.
-- Pair, a crew of two for C and D: both are down 50, nobody waits.
-- A machine in both a crewed break and a break without a crew: the plain
-- break's stop comes and goes as planned.
local cls = node("/Kavrin/Machine", library())
local function machine(name)
    local m = createinstance(cls, model()); setname(m, name); return m
end
local function failure(name, crew, members)
    local b = createMeanTimeBreak(); setname(b, name)
    setvarcode(b, "firstFailureTime", "return 10")
    setvarcode(b, "downTime", "return 50")
    setvarcode(b, "upTime", "return 10000")
    for _, m in ipairs(members) do addBreakMember(b, m) end
    if crew then setBreakCrew(b, crew) end
    return b
end
local solo = createCrew(); setname(solo, "Solo")
local pair = createCrew(); setname(pair, "Pair"); setvarnum(pair, "size", 2)
local x, y, z = machine("X"), machine("Y"), machine("Z")
local c, d = machine("C"), machine("D")
failure("Failure", solo, {x, y, z})
failure("Jam", pair, {c, d})
local check = createMeanTimeBreak(); setname(check, "Check")
setvarcode(check, "firstFailureTime", "return 300")
setvarcode(check, "downTime", "return 5")
setvarcode(check, "upTime", "return 10000")
addBreakMember(check, z)

for _, call in ipairs({
    function() setBreakCrew(x, solo) end,
    function() setBreakCrew(check, x) end,
}) do
    local ok, e = pcall(call)
    print(e:match("setBreakCrew.*"))
end
setBreakManagerTotolTime(1000)
