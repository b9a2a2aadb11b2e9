-- Stations destroyed or reconnected by trigger code while parts move: the
-- run goes on, a station whose node is gone is no longer connected, and a
-- reset starts the line afresh.
local src = station("Source", "Src", {interarrivaltime = 1})
local b0 = station("Buffer", "B0", {capacity = 0})
local m1 = station("Machine", "M1", {cycletime = 1})
local b1 = station("Buffer", "B1", {capacity = 2})
local m2 = station("Machine", "M2")
local sink = station("Sink", "Sink")
connect(src, b0); connect(b0, m1); connect(m1, b1); connect(b1, m2); connect(m2, sink)
local n = 0
setvarcode(m2, "cycletime", [[
  n = (n or 0) + 1
  -- set on a station's node is refused and leaves the station as it is.
  if n == 5 then assert(not pcall(set, node("MODEL:/B1"), 7)) end
  if n == 8 then assert(not pcall(set, node("MODEL:/B0"), 7)) end
  return 2 ]])
setvarcode(src, "interarrivaltime", "if time() > 30 then connect(node('MODEL:/M2'), node('MODEL:/Sink')) end return 1")
resetmodel()
runmodel(100)
updatestates()
print(getvarnum(m1, "stats_parts"), getvarnum(m2, "stats_parts"), getvarnum(sink, "stats_parts"))
resetmodel()
runmodel(50)
print(getvarnum(sink, "stats_parts"))
