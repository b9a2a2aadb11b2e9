-- Trigger code of the forms the host runs without the interpreter (a
-- number, a draw with constant arguments, stopobject(param(1), k),
-- resumeobject(param(1)), a few of these in a row) gives what the
-- interpreter gives, also once the model has replaced a global the code
-- names: before a run, and by trigger code in the middle of one. The same
-- model runs under the interpreter alone and must print the same.
local cls = node("/Kavrin/Machine", library())
local function machine(name)
  local m = createinstance(cls, model())
  setname(m, name)
  setvarnum(m, "cycletime", 4)
  return m
end
local lathe, press, drill = machine("Lathe"), machine("Press"), machine("Drill")
local hostExponential = exponential

local failures = createMeanTimeBreak()
setname(failures, "Failures")
setvarcode(failures, "firstFailureTime", "return exponential(0, 30, 1)")
setvarcode(failures, "upTime", "return exponential(0, 50, 1)")
-- A draw of its own first; the call after it names the replaced global.
setvarcode(failures, "downTime", "uniform(0, 1, 3) exponential(0, 10, 2) return 7")
addBreakMember(failures, lathe)
addBreakMember(failures, press)

local cleaning = createFrequencyBreak()
setname(cleaning, "Cleaning")
setvarcode(cleaning, "frequency", "return 5")
setvarcode(cleaning, "downTime", "return -(-6)")
setvarcode(cleaning, "objectDown", "stopobject(param(1), 12)")
-- From t = 100 on, stopobject is the model's and param(1) is the Press.
setvarcode(cleaning, "objectResume", [[
resumeobject(param(1))
if time() >= 100 and stopobject == hostStopobject then
  stopobject = function(o, k)
    print(string.format("t=%g stopobject(%s, %d) by the model", time(), getname(o), k))
    return hostStopobject(o, k)
  end
  param = function(i) if i == 1 then return thePress end return hostParam(i) end
end]])
addBreakMember(cleaning, drill)
setBreakManagerTotolTime(200)
hostStopobject, hostParam, thePress = stopobject, param, press

-- The model's exponential: half the scale, no draw.
exponential = function(location, scale) return location + scale / 2 end
resetmodel()
print("exponential replaced:")
showSchedules("  ")
print(string.format("  streams 2 and 3 next: %s %s", fmt(uniform(0, 1, 2)), fmt(uniform(0, 1, 3))))

exponential = hostExponential
resetmodel()
print("exponential the host's again:")
showSchedules("  ")
print(string.format("  streams 2 and 3 next: %s %s", fmt(uniform(0, 1, 2)), fmt(uniform(0, 1, 3))))

-- Left to the interpreter part way, a trigger's text keeps the name it
-- compiled under in messages, though its break has another name now.
setname(failures, "Renamed")
exponential = function(location, scale, stream)
  if stream == 2 then error("no draw today", 2) end
  return hostExponential(location, scale, stream)
end
print(select(2, pcall(resetmodel)))
exponential = hostExponential
setname(failures, "Failures")

resetmodel()
runmodel(200)
updatestates()
for _, m in ipairs({lathe, press, drill}) do
  print(string.format("%s: %d stops, %s down", getname(m), getvarnum(m, "stats_stops"),
    fmt(getvarnum(m, "stats_timedown"))))
end
