-- A script that runs the model itself is in charge: --until (500 in the
-- args) does not run it again, and the report shows the script's run.
local m = createinstance(node("/Kavrin/Machine", library()), model())
setname(m, "Oven")
setvarnum(m, "cycletime", 10)
local b = createMeanTimeBreak()
setvarcode(b, "firstFailureTime", "return 25")
setvarcode(b, "upTime", "return 40")
setvarcode(b, "downTime", "return 15")
addBreakMember(b, m)
setBreakManagerTotolTime(1000)

resetmodel()
runmodel(100)
updatestates()
print(string.format("at %g: %d stops, %g down, %d parts", time(), getvarnum(m, "stats_stops"),
    getvarnum(m, "stats_timedown"), getvarnum(m, "stats_parts")))
