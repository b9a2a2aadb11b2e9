-- Code that takes schedule tables away, in the planning and in the walk,
-- and reads the tables of the reset before: a table taken away reads as
-- empty at once, to whoever still holds it; the others are planned and
-- walked as usual.
local machineClass = node("/Kavrin/Machine", library())
local function machine(name)
  local m = createinstance(machineClass, model()); setname(m, name); return m
end
local a, b, c = machine("A"), machine("B"), machine("C")
function tableOf(i) return node("/_table", rank(node("/BreakManager>memberList", model()), i)) end

local brk = createMeanTimeBreak(); setname(brk, "Plan")
setvarcode(brk, "firstFailureTime", "return 10")
setvarcode(brk, "upTime", "return 20")
-- In the second reset, planning B takes A's new table away and looks at
-- a table of the first reset.
setvarcode(brk, "downTime", [[
  if RESET == 2 and getname(param(1)) == "B" and not DONE then
    DONE = true
    local t = tableOf(1)
    sets(t, "taken away")
    print(string.format("planning B: A's table holds %d entries, reads %q", getbundlenrentries(t), gets(t)))
    print(string.format("planning B: the old table of C holds %d entries", getbundlenrentries(OLD)))
  end
  return 5]])
setvarcode(brk, "objectDown", [[print(string.format("t=%g %s down", time(), getname(param(1))))]])
-- C's table goes as C comes up from its last interval, under the handler
-- that reads it next.
setvarcode(brk, "objectResume", [[
  print(string.format("t=%g %s up", time(), getname(param(1))))
  if getname(param(1)) == "C" and param(2) == 1 then sets(tableOf(3), "taken away in the walk") end]])
for _, m in ipairs({a, b, c}) do addBreakMember(brk, m) end

setBreakManagerTotolTime(60)
RESET = 1
resetmodel()
OLD = tableOf(3)
RESET = 2
resetmodel()
print(string.format("after the reset: the old table is %s", tostring(OLD)))
showSchedules()
runmodel(60)
print(string.format("after the run: C's table holds %d entries, reads %q", getbundlenrentries(tableOf(3)), gets(tableOf(3))))
