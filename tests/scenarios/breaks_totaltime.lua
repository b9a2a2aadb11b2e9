-- A run length of 0 or less plans nothing: no schedule, no event, and no
-- trigger of any break runs. A positive one brings the plans back.
local machine = node("/Kavrin/Machine", library())
local m = createinstance(machine, model()); setname(m, "M")

local function traced(brk, name)
  for _, var in ipairs({"downTime", "objectDown", "objectResume"}) do
    setvarcode(brk, var, string.format('print("%s %s ran"); return 5', name, var))
  end
end

local mean = createMeanTimeBreak(); setname(mean, "Mean")
traced(mean, "Mean")
setvarcode(mean, "firstFailureTime", 'print("Mean firstFailureTime ran"); return 10')
setvarcode(mean, "upTime", 'print("Mean upTime ran"); return 1000')
addBreakMember(mean, m)

local freq = createFrequencyBreak(); setname(freq, "Freq")
traced(freq, "Freq")
setvarcode(freq, "frequency", 'print("Freq frequency ran"); return 1')
addBreakMember(freq, m)

-- A break without members is never asked to plan.
local lonely = createMeanTimeBreak(); setname(lonely, "Lonely")
traced(lonely, "Lonely")
setvarcode(lonely, "firstFailureTime", 'print("Lonely firstFailureTime ran"); return 10')

local list = node("/BreakManager>memberList", model())
for _, total in ipairs({0, -5, 40}) do
  print(string.format("totalTime %g", total))
  setBreakManagerTotolTime(total)
  resetmodel()
  print(string.format("  memberList children: %d", content(list)))
  runmodel(50)
end
