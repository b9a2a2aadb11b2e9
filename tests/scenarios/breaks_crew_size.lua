-- A crew of no repairer is refused at the reset, before anything runs.
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Saw")
local b = createMeanTimeBreak(); addBreakMember(b, m)
local crew = createCrew(); setname(crew, "Fitters"); setvarnum(crew, "size", 0)
setBreakCrew(b, crew)
setBreakManagerTotolTime(1000)
