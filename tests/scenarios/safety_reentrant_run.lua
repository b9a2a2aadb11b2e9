-- resetmodel and runmodel are refused from the code a reset or a run calls
-- (a down trigger, planning code, a machine's cycle-time trigger, a
-- finalizer that runs meanwhile), and the run in progress goes on as if
-- nothing had been asked.
local machineClass = node("/Kavrin/Machine", library())
local m = createinstance(machineClass, model()); setname(m, "M")

local function try(what, f)
  local ok, message = pcall(f)
  print(string.format("t=%g %s: %s", time(), what, ok and "allowed" or message))
end
_G.try = try

local b = createMeanTimeBreak(); setname(b, "B")
setvarcode(b, "firstFailureTime", "return 10")
setvarcode(b, "upTime", "return 10")
setvarcode(b, [[downTime]], [[
  if not PLANNED then PLANNED = true; try("reset in planning", resetmodel) end
  return 5]])
setvarcode(b, "objectDown", [[
  print(string.format("t=%g down, entry %d", time(), param(2)))
  if param(2) == 0 then try("reset in a down trigger", resetmodel) end
  if param(2) == 1 then try("run in a down trigger", function() runmodel(1000) end) end
  if param(2) == 2 then
    setmetatable({}, {__gc = function() try("reset in a finalizer", resetmodel) end})
    collectgarbage()
  end]])
setvarcode(b, "objectResume", [[print(string.format("t=%g up, entry %d", time(), param(2)))]])
addBreakMember(b, m)

-- A second machine whose cycle-time trigger asks for a run.
local n = createinstance(machineClass, model()); setname(n, "N")
setvarcode(n, "cycletime", [[
  if not CYCLED then CYCLED = true; try("run in a cycle-time trigger", function() runmodel(5) end) end
  return 100]])

setBreakManagerTotolTime(50)
resetmodel()
runmodel(50)
print(string.format("after the run: t=%g, pending %d", time(), pendingevents()))
-- Outside the run both are the script's own again.
try("reset from the script", resetmodel)
