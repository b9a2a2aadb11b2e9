-- Planning code that takes away members: a member whose object is gone
-- before its turn, or while it is being planned, gets no schedule; the
-- others are planned as usual.
local machineClass = node("/Kavrin/Machine", library())
local function machine(name)
  local m = createinstance(machineClass, model()); setname(m, name); return m
end
local a, b, c = machine("A"), machine("B"), machine("C")
VICTIMS = {b, c}

local brk = createMeanTimeBreak(); setname(brk, "Plan")
setvarcode(brk, "firstFailureTime", "return 10")
setvarcode(brk, "upTime", "return 20")
-- Planning A takes B's object away; planning C takes C's own.
setvarcode(brk, "downTime", [[
  local who = getname(param(1))
  if who == "A" then sets(VICTIMS[1], "gone") end
  if who == "C" then sets(VICTIMS[2], "gone") end
  return 5]])
setvarcode(brk, "objectDown", [[print(string.format("t=%g %s down", time(), getname(param(1))))]])
setvarcode(brk, "objectResume", [[print(string.format("t=%g %s up", time(), getname(param(1))))]])
for _, m in ipairs({a, b, c}) do addBreakMember(brk, m) end

setBreakManagerTotolTime(60)
resetmodel()
local list = node("/BreakManager>memberList", model())
for i = 1, content(list) do
  local child = rank(list, i)
  print(string.format("schedule of %s: %d entries", getname(tonode(get(child))),
                      getbundlenrentries(node("/_table", child))))
end
runmodel(60)
