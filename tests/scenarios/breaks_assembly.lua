-- How the plans of all breaks become one schedule per member: member order,
-- shared and repeated members, empty schedules, overlaps pushed back with
-- their cascade, and the cap at the run's end.
local machine = node("/Kavrin/Machine", library())
local members = {}
local function member(name)
  if not members[name] then
    local m = createinstance(machine, model()); setname(m, name)
    members[name] = m
  end
  return members[name]
end

-- A mean-time break that plans the single interval [from, from + length]
-- while the run is longer than its end.
local function single(name, from, length, ...)
  local brk = createMeanTimeBreak(); setname(brk, name)
  setvarcode(brk, "firstFailureTime", "return " .. from)
  setvarcode(brk, "downTime", "return " .. length)
  setvarcode(brk, "upTime", "return 1000")
  for _, m in ipairs({...}) do addBreakMember(brk, member(m)) end
end

single("A", 10, 10, "x", "y")        -- 1: [10, 20]
single("B", 15, 3, "y", "z")         -- 2: [15, 18], inside A's on y
single("C", 10, 10, "touch")         -- 3: [10, 20]
single("D", 20, 5, "touch")          -- 4: [20, 25], touching C's
single("E", 0, 10, "cascade")        -- 5: [0, 10]
single("F", 5, 10, "cascade")        -- 6: [5, 15]
single("G", 8, 1, "cascade")         -- 7: [8, 9]
single("H", 0, 30, "inside")         -- 8: [0, 30]
single("I", 5, 5, "inside")          -- 9: [5, 10], wholly inside H's
single("J", 40, 5, "twice", "twice") -- 10: named twice, plans twice
single("K", 200, 5, "idle")          -- 11: plans nothing

local y = member("y")
local yBreaks = getvarnode(y, "breaks")
print(string.format("y breaks: %s, %s", getname(rank(yBreaks, 1)), getname(rank(yBreaks, 2))))

print("totalTime 100")
setBreakManagerTotolTime(100)
resetmodel()
showSchedules("  ")
local idle = rank(node("/BreakManager>memberList", model()), 8)
local idleTable = node("/_table", idle)
print(string.format("idle: entries %d, a bundle: %s", getbundlenrentries(idleTable), tostring(idleTable ~= nil)))

print("totalTime 22")
setBreakManagerTotolTime(22)
resetmodel()
showSchedules("  ")
runmodel(0)
