-- Every reset discards the schedules of the previous one: the host's count
-- of live module objects comes back to the same level after many resets,
-- and drops by one schedule per member when the run length goes to 0.
local machine = node("/Kavrin/Machine", library())
local members = {}
for i = 1, 5 do
  members[i] = createinstance(machine, model()); setname(members[i], "M" .. i)
end
local kinds = {createMeanTimeBreak, createFrequencyBreak, createPercentBreak}
for k, create in ipairs(kinds) do
  local brk = create()
  setvarcode(brk, "downTime", "return uniform(1, 5, 0)")
  for i = k, 5 do addBreakMember(brk, members[i]) end
end
local mean = rank(node("/BreakManager", model()), 1)
setvarcode(mean, "firstFailureTime", "return uniform(0, 20, 0)")
setvarcode(mean, "upTime", "return uniform(5, 30, 0)")
local freq = rank(node("/BreakManager", model()), 2)
setvarcode(freq, "frequency", "return 6")
setvarnum(freq, "evenDistribution", 0)

setBreakManagerTotolTime(500)
local before = liveobjects()
resetmodel()
local afterFirst = liveobjects()
print(string.format("schedules made by the first reset: %d", afterFirst - before))
for _ = 1, 200 do
  resetmodel()
  runmodel(250)
end
resetmodel()
print(string.format("live objects after 200 more resets: %s", liveobjects() == afterFirst and "unchanged" or "changed"))
setBreakManagerTotolTime(0)
resetmodel()
print(string.format("with totalTime 0: %d fewer than after the first reset", afterFirst - liveobjects()))
