-- Statistics read after a run count the time up to the clock, without a
-- call of updatestates(): a state a station stays in to the end adds up.
-- Arrivals at 10, 20, 30 and 40, then none; the machine (cycle 5) works
-- 4 x 5 and is starved the rest: 80 of 100, 180 of 200, though nothing
-- happens to it after 45.
local src = station("Source", "Arrivals")
setvarcode(src, "interarrivaltime", "return time() < 40 and 10 or 0")
local m = station("Machine", "Drill", {cycletime = 5})
local sink = station("Sink", "Out")
connect(src, m); connect(m, sink)
resetmodel()
runmodel(100)
print("starved", getvarnum(m, "stats_timestarved"), "up", getvarnum(m, "stats_timeup"))
runmodel(200)
print("starved", getvarnum(m, "stats_timestarved"), "up", getvarnum(m, "stats_timeup"))

-- A source blocked to the end, a buffer full to the end: M2 is down from 0.
local s2 = station("Source", "Feed", {interarrivaltime = 1})
local b2 = station("Buffer", "Queue", {capacity = 4})
local m2 = station("Machine", "Press", {cycletime = 1})
connect(s2, b2); connect(b2, m2)
resetmodel()
stopobject(m2, 12)
runmodel(100)
print("blocked", getvarnum(s2, "stats_timeblocked"), "contents", getvarnum(b2, "contents"),
      "average", getvarnum(b2, "stats_averagecontents"))
print("down", getvarnum(m2, "stats_timedown"), "availability", getvarnum(m2, "stats_availability"))
updatestates()
print("blocked", getvarnum(s2, "stats_timeblocked"), "down", getvarnum(m2, "stats_timedown"))
