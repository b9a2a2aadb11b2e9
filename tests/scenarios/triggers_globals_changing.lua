-- The trigger forms the host runs without the interpreter read the globals
-- they name only when Lua code may have run since they last did. Every way
-- a model has of changing such a global must still be seen at the next
-- trigger: an assignment right between two resets, rawset on _G, a
-- metatable on _G that lends a name _G lacks, a coroutine, a finalizer run
-- by a collection inside trigger code, a module command that runs trigger
-- code, and the model between the parts of a run. The
-- same model runs under the interpreter alone and must print the same.
local cls = node("/Kavrin/Machine", library())
local lathe = createinstance(cls, model())
setname(lathe, "Lathe")
local drill = createinstance(cls, model())
setname(drill, "Drill")

local failures = createMeanTimeBreak()
setname(failures, "Failures")
setvarcode(failures, "firstFailureTime", "return exponential(0, 30, 1)")
setvarcode(failures, "upTime", "return exponential(0, 50, 1)")
setvarcode(failures, "downTime", "return 7")
addBreakMember(failures, lathe)
local cleaning = createFrequencyBreak()
setname(cleaning, "Cleaning")
setvarcode(cleaning, "frequency", "return 4")
setvarcode(cleaning, "downTime", "return 5")
addBreakMember(cleaning, drill)
setBreakManagerTotolTime(120)

local host = {exponential = exponential, stopobject = stopobject, resumeobject = resumeobject, param = param}
-- No draw: half the scale past the location.
local function half(location, scale) return location + scale / 2 end
local function show(what)
  print(what)
  showSchedules("  ")
end

-- Each change stands right between two resets, with no other call of the
-- host between them.
resetmodel()
show("the host's:")
resetmodel() exponential = half resetmodel()
show("assigned:")
resetmodel() exponential = host.exponential resetmodel()
show("the host's again:")

resetmodel() rawset(_G, "exponential", half) resetmodel()
show("rawset on _G:")
rawset(_G, "exponential", host.exponential)

local globalsMeta = getmetatable(_G)
local lending = {__index = function(_, name)
  if name == "exponential" then return half end
  return globalsMeta.__index(_G, name)
end}
resetmodel() exponential = nil setmetatable(_G, lending) resetmodel()
show("absent, lent by _G's __index:")
setmetatable(_G, globalsMeta)
exponential = host.exponential

local swap = coroutine.wrap(function()
  exponential = half
  coroutine.yield()
  exponential = host.exponential
end)
resetmodel() swap() resetmodel()
show("set in a coroutine:")
resetmodel() swap() resetmodel()
show("set back in the coroutine:")

-- The first failure draws from the host's exponential; the collection in
-- the first down time runs the finalizer, and every up time after it is
-- the model's.
setvarcode(failures, "downTime", "collectgarbage() return 7")
resetmodel() setmetatable({}, {__gc = function() exponential = half end}) resetmodel()
show("set by a finalizer in trigger code:")
exponential = host.exponential
setvarcode(failures, "downTime", "return 7")

-- A module command that runs trigger code: the experimenter's outputs.
addmeasure("draw", "return exponential(0, 30, 1)")
printOutputs("out") exponential = half printOutputs("out")
print("a measure, exponential assigned: " .. fmt(gettablenum("out", 1, 1)))
exponential = host.exponential

-- In a run: the model's stopobject, then resumeobject, then param.
local function byTheModel(call)
  return function(o, k)
    print(string.format("  t=%g %s by the model", time(), call))
    return host[call](o, k)
  end
end
print("a run:")
resetmodel()
runmodel(30) stopobject = byTheModel("stopobject") runmodel(60)
stopobject = host.stopobject rawset(_G, "resumeobject", byTheModel("resumeobject")) runmodel(90)
resumeobject = host.resumeobject
param = function(i)
  print(string.format("  t=%g param(%d) by the model", time(), i))
  if i == 1 then return lathe end
  return host.param(i)
end
runmodel(120)
param = host.param
print(string.format("  Lathe %d stops, Drill %d stops", getvarnum(lathe, "stats_stops"), getvarnum(drill, "stats_stops")))
