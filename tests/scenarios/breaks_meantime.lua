-- Mean-time plans over a run of 100: one break per member, each showing one
-- rule of the alternation of down and up times.
local machine = node("/Kavrin/Machine", library())

local function meanTime(name, member, first, down, up)
  local brk = createMeanTimeBreak(); setname(brk, name)
  local m = createinstance(machine, model()); setname(m, member)
  setvarcode(brk, "firstFailureTime", first)
  setvarcode(brk, "downTime", down)
  setvarcode(brk, "upTime", up)
  addBreakMember(brk, m)
  return brk
end

setBreakManagerTotolTime(100)
-- 10 to 15, 35 to 40, 60 to 65, 85 to 90; 110 to 115 lies past the run.
meanTime("Regular", "MA", "return 10", "return 5", "return 20")
-- The second interval would end exactly at 100: dropped.
meanTime("EndsAtRunEnd", "MB", "return 10", "return 5", "return 80")
-- 95 to 105 is dropped whole, not cut to 95 to 100.
meanTime("PastTheEnd", "MC", "return 95", "return 10", "return 20")
-- A first failure at the run's end evaluates downTime once; after it, never.
downAtEnd, downAfterEnd = 0, 0
meanTime("FailsAtEnd", "MD", "return 100", "downAtEnd = downAtEnd + 1; return 5", "return 20")
meanTime("FailsAfterEnd", "ME", "return 100.5", "downAfterEnd = downAfterEnd + 1; return 5", "return 20")
-- No lower bound: the first interval may start before 0.
meanTime("Early", "MF", "return -5", "return 10", "return 1000")
-- The third down time is 0: the two intervals before it stay.
downCalls = 0
meanTime("ZeroDown", "MG", "return 10", "downCalls = downCalls + 1; if downCalls == 3 then return 0 end return 5",
         "return 20")
-- The second up time is 0: everything this break planned for MH goes.
upCalls = 0
meanTime("ZeroUp", "MH", "return 10", "return 5", "upCalls = upCalls + 1; if upCalls == 2 then return 0 end return 20")

resetmodel()
showSchedules()
print(string.format("downTime evaluations: first failure at the end %d, after the end %d", downAtEnd, downAfterEnd))
print(string.format("ZeroDown evaluated downTime %d times, ZeroUp upTime %d times", downCalls, upCalls))
runmodel(0)
