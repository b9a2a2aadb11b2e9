-- Frequency breaks over a run of 100: even placement, counts from the
-- frequency trigger, and random placement with forced centres.
local machine = node("/Kavrin/Machine", library())

local function frequencyBreak(name, member, count, down, even)
  local brk = createFrequencyBreak(); setname(brk, name)
  local m = createinstance(machine, model()); setname(m, member)
  setvarcode(brk, "frequency", count)
  setvarcode(brk, "downTime", down)
  setvarnum(brk, "evenDistribution", even)
  addBreakMember(brk, m)
end

setBreakManagerTotolTime(100)
-- Even placement: centres 12.5, 37.5, 62.5, 87.5.
frequencyBreak("Even10", "a", "return 4", "return 10", 1)
-- Overlaps pushed back; the first is not clipped at 0, the last held at 100.
frequencyBreak("Even30", "b", "return 4", "return 30", 1)
frequencyBreak("Once", "c", "return 1", "return 10", 1)
-- Counts are truncated: 2.9 plans 2; 0 and negative plan nothing.
frequencyBreak("Fraction", "d", "return 2.9", "return 10", 1)
frequencyBreak("Zero", "e", "return 0", "return 10", 1)
frequencyBreak("Negative", "f", "return -3", "return 10", 1)

-- Random placement: centres forced, in the order the assembly draws them.
-- Lengths above the run, 0 or negative refuse their attempt.
refused = 0
frequencyBreak("Refusing", "g", "return 3",
               "refused = refused + 1; return ({150, 0, -4})[refused]", 0)
-- Centres near 0 and near 100 are pulled in by 1e-7 margins; the result is
-- sorted by start.
frequencyBreak("Edges", "h", "return 3", "return 10", 0)
-- A length equal to the run is accepted on either side of the middle.
frequencyBreak("WholeRun", "i", "return 2", "return 100", 0)
-- The centre is drawn before downTime runs, so a downTime that draws from
-- stream 0 too takes the values between the centres.
frequencyBreak("Drawing", "j", "return 2", "return uniform(0, 100, 0)", 0)

forceuniforms({50, 50, 50, 3, 98, 50, 70, 30, 20, 6, 60, 8})
resetmodel()
showSchedules()
print(string.format("Refusing evaluated downTime %d times", refused))
runmodel(0)
