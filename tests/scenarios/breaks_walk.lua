-- The run-time walk of the schedules: start and end events per member,
-- whole-number times, the entry number passed to the triggers, and the two
-- event chains sharing one cursor.
local machine = node("/Kavrin/Machine", library())

local function single(name, from, untilCode, memberNode)
  local brk = createMeanTimeBreak(); setname(brk, name)
  setvarcode(brk, "firstFailureTime", "return " .. from)
  setvarcode(brk, "downTime", untilCode)
  setvarcode(brk, "upTime", "return 1000")
  setvarcode(brk, "objectDown", string.format(
    'print(string.format("t=%%g %%s down by %s, entry %%d", time(), getname(param(1)), param(2)))', name))
  setvarcode(brk, "objectResume", string.format(
    'print(string.format("t=%%g %%s up by %s, entry %%d", time(), getname(param(1)), param(2)))', name))
  addBreakMember(brk, memberNode)
end

local m = createinstance(machine, model()); setname(m, "M")
local n = createinstance(machine, model()); setname(n, "N")
local o = createinstance(machine, model()); setname(o, "O")

-- M: (1, 10.5, 20.5) and (2, 20.5000001, 30).
single("P", "10.5", "return 10", m)
single("Q", "20.5000001", "return 30 - 20.5000001", m)
-- N: (3, 12.9, 15.2): down at 12, up at 15.
single("R", "12.9", "return 15.2 - 12.9", n)
-- O: a schedule of one entry.
single("S", "40", "return 5", o)

setBreakManagerTotolTime(100)
resetmodel()
local list = node("/BreakManager>memberList", model())
for i = 1, content(list) do
  local child = rank(list, i)
  local tbl = node("/_table", child)
  local parts = scheduleEntries(tbl)
  print(getname(tonode(get(child))) .. ": " .. table.concat(parts, " "))
end
-- A start and an end event per member, nothing more.
print(string.format("pending events after reset: %d", pendingevents()))
runmodel(100)
print(string.format("pending events after the run: %d", pendingevents()))
-- Only the end chain moves the cursor, and it stays on the last entry.
for i = 1, content(list) do
  local child = rank(list, i)
  print(string.format("%s cursor: %s", getname(tonode(get(child))), displaytext(child)))
end
print("end of run")
