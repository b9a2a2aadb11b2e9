-- Percent breaks over a run of 1000: the count from the up-time share and
-- the average down time, written into frequency; and a frequency break and
-- a mean-time break on one member merged by the manager.
local machine = node("/Kavrin/Machine", library())

local percents = {}
local function percentBreak(name, upShare, average)
  local brk = createPercentBreak(); setname(brk, name)
  local m = createinstance(machine, model()); setname(m, name .. "Member")
  setvarnum(brk, "upTimePercent", upShare)
  setvarnum(brk, "avgDownTime", average)
  setvarnum(brk, "frequency", 7)
  setvarcode(brk, "downTime", "return 10")
  addBreakMember(brk, m)
  percents[#percents + 1] = brk
end

setBreakManagerTotolTime(1000)
percentBreak("Quarter", 0.75, 25)  -- 10
percentBreak("Tenth", 0.9, 20)     -- 4, not 5: 1 - 0.9 lies just below 0.1
percentBreak("AllDown", 0, 30)     -- 1000 / 30 truncated: 33
percentBreak("AllUp", 1, 10)       -- 0, written
percentBreak("Percentage", 90, 10) -- a negative count, written; nothing planned
percentBreak("NoAverage", 0.5, 0)  -- 0; frequency left at 7

local shared = createinstance(machine, model()); setname(shared, "Shared")
local freq = createFrequencyBreak(); setname(freq, "Twice")
setvarcode(freq, "frequency", "return 2")
setvarcode(freq, "downTime", "return 10")
addBreakMember(freq, shared)
local mean = createMeanTimeBreak(); setname(mean, "Mean")
setvarcode(mean, "firstFailureTime", "return 250")
setvarcode(mean, "downTime", "return 20")
setvarcode(mean, "upTime", "return 1000")
addBreakMember(mean, shared)

resetmodel()
local list = node("/BreakManager>memberList", model())
for i = 1, content(list) do
  local child = rank(list, i)
  local tbl = node("/_table", child)
  local parts = scheduleEntries(tbl)
  local member = tonode(get(child))
  local line = string.format("%s: %d entries", getname(member), getbundlenrentries(tbl))
  if i <= #percents then
    line = line .. string.format(", frequency %g", getvarnum(percents[i], "frequency"))
  end
  if #parts > 0 and #parts <= 4 then line = line .. ": " .. table.concat(parts, " ") end
  print(line)
end
runmodel(0)
