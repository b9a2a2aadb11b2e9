-- The guide's overlap example: a repair of the mill from 20 to 50, and two
-- tool changes of 10 planned 20 to 30 and 70 to 80 in a run of 100. The
-- first tool change falls into the repair and is pushed back behind it.
local mill = createinstance(node("/Kavrin/Machine", library()), model())
setname(mill, "Mill")
local repair = createMeanTimeBreak()
setname(repair, "Repair")
setvarcode(repair, "firstFailureTime", "return 20")
setvarcode(repair, "downTime", "return 30")
setvarcode(repair, "upTime", "return 1000")
local tools = createFrequencyBreak()
setname(tools, "Tool change")
setvarcode(tools, "frequency", "return 2")
setvarcode(tools, "downTime", "return 10")
addBreakMember(repair, mill)
addBreakMember(tools, mill)
setBreakManagerTotolTime(100)
