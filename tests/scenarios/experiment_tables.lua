-- The run length net of the experimenter's warm-up, and its performance
-- measures copied into global tables: result means by replication, and
-- the measures' current values.
local function child(parent, name)
  local n = nodeinsertinto(parent)
  setname(n, name)
  return n
end
local function number(parent, name, x)
  local n = child(parent, name)
  set(n, x)
  return n
end
local function g(x) return string.format("%g", x) end

local function runTo(t)
  resetmodel()
  runmodel(t)
  print(string.format("time %g: warm-up %g, run time %g", time(), getWarmupTime(), getRunTime()))
end

local function dump(name, withColumnHeaders)
  local rows, cols = gettablerows(name), gettablecols(name)
  print(name .. ": " .. rows .. " x " .. cols)
  if withColumnHeaders then
    local line = "   "
    for j = 1, cols do line = line .. " | " .. gettableheader(name, 2, j) end
    print(line)
  end
  for i = 1, rows do
    local line = gettableheader(name, 1, i)
    for j = 1, cols do line = line .. " | " .. g(gettablenum(name, i, j)) end
    print(line)
  end
end

print("without an experimenter")
runTo(42)

local tools = node("/Tools", model()) or child(model(), "Tools")
local experimenter = child(tools, "Experimenter")
number(experimenter, "WarmupTime", 30)
print("with a warm-up of 30")
runTo(100)
runTo(20)
runTo(30)

local measures = child(experimenter, "PerformanceMeasures")
addglobaltable("Results")
addglobaltable("Now")
printOutputs("Now")
dump("Now", false)

local function measure(name, resultSets, code)
  local m = child(measures, name)
  local results = child(m, "Results")
  for _, set in ipairs(resultSets) do
    local s = child(results, set[1])
    for i = 2, #set do number(s, "sample", set[i]) end
  end
  setcode(child(m, "Value"), code)
end
measure("Throughput", {{"Rep1", 1, 2, 3}, {"Rep2", 4}, {"Rep3"}}, "return 12.5")
measure("Status", {{"RepA", 10, 20}, {"RepB", 5}, {"RepC", 7, 9}, {"RepD", 1}}, 'return "busy"')
measure("Queue", {{"RepX", 2}}, "return {3, 4}")

printExpResults("Results")
dump("Results", true)
printOutputs("Now")
dump("Now", false)

-- A number is no table name: no table "5" appears.
printOutputs(5)
printExpResults(5)
print("table 5: " .. gettablerows("5") .. " rows")
