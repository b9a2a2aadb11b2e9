-- Trigger code that takes away what is running it: its own break, its
-- member's object, the manager. Nothing is freed under the running
-- handler; the walk of what is gone stops, the rest goes on.
local machineClass = node("/Kavrin/Machine", library())
local function machine(name)
  local m = createinstance(machineClass, model()); setname(m, name); return m
end
local function every(name, first, code, member)
  local b = createMeanTimeBreak(); setname(b, name)
  setvarcode(b, "firstFailureTime", "return " .. first)
  setvarcode(b, "upTime", "return 10")
  setvarcode(b, "downTime", "return 5")
  setvarcode(b, "objectDown", string.format([[
    print(string.format("t=%%g %%s down by %s", time(), getname(param(1))))
    %s]], name, code))
  setvarcode(b, "objectResume", string.format(
    [[print(string.format("t=%%g %%s up by %s", time(), getname(param(1))))]], name))
  addBreakMember(b, member)
  return b
end

-- A deletes its own break object at its second start: no more of A.
SELF = every("A", 10, 'if param(2) == 1 then sets(SELF, "no longer a break") end', machine("MA"))
-- B takes its member's object away at its first start; the member node
-- stays, a node without an object.
every("B", 12, 'sets(param(1), "no longer a machine"); KEPT = param(1)', machine("MB"))
-- C runs untouched, until the manager goes.
every("C", 14, 'if time() >= 40 then sets(getBreakManager(), "no longer a manager") end', machine("MC"))

setBreakManagerTotolTime(80)
resetmodel()
runmodel(80)
print(string.format("kept member: %s, still a machine: %s", tostring(KEPT), tostring(objectexists(KEPT) == 1 and displaytext(KEPT) ~= "")))
print(string.format("after the run: t=%g, pending %d", time(), pendingevents()))
