-- The model's one break manager, the registration of breaks, and the six
-- break commands, including the input they refuse.
local machine = node("/Kavrin/Machine", library())
local m1 = createinstance(machine, model()); setname(m1, "M1")
local m2 = createinstance(machine, model()); setname(m2, "M2")
local m3 = createinstance(machine, model()); setname(m3, "M3")

print("manager before the first break:", node("/BreakManager", model()) ~= nil)

-- The first create command finds no manager and makes one.
local a = createMeanTimeBreak(); setname(a, "A")
local mgr = node("/BreakManager", model())
print("manager after the first break:", mgr ~= nil)
print(string.format("manager name and rank in the model: %s %d", getname(mgr), getrank(mgr)))
local children = content(model())
local again = getBreakManager()
print(string.format("second lookup: %s %d, model children unchanged: %s", getname(again), getrank(again),
                    tostring(content(model()) == children)))

local b = createFrequencyBreak(); setname(b, "B")
local c = createPercentBreak(); setname(c, "C")
local function listRank(brk)
  return getrank(tonode(get(first(getvarnode(brk, "breakManager")))))
end
print(string.format("breakList entries: %d", content(getvarnode(mgr, "breakList"))))
for _, brk in ipairs({a, b, c}) do
  print(string.format("  %s: rank %d, inside %s", getname(brk), listRank(brk), getname(up(brk))))
end

-- Two more of the same kind: two distinct nodes, both inside the manager.
local d = createMeanTimeBreak(); setname(d, "D")
local e = createMeanTimeBreak(); setname(e, "E")
print(string.format("D and E: inside %s at %d, inside %s at %d, list ranks %d and %d", getname(up(d)),
                    getrank(d), getname(up(e)), getrank(e), listRank(d), listRank(e)))

-- Total time: a one-element array, then a text.
local function num(x) return string.format("%g", x) end
print("setBreakManagerTotolTime({480}) returns", num(setBreakManagerTotolTime({480})),
      "totalTime", num(getvarnum(mgr, "totalTime")))
print("setBreakManagerTotolTime(\"soon\") returns", num(setBreakManagerTotolTime("soon")),
      "totalTime", num(getvarnum(mgr, "totalTime")))
setBreakManagerTotolTime(100)

-- Members: a one-element node array, then a plain node; coupled both ways
-- and named after each other.
print("addBreakMember(A, {M1}) returns", num(addBreakMember(a, {m1})))
addBreakMember(b, m1)
addBreakMember(a, m2)
local function names(list)
  local out = {}
  for i = 1, content(list) do out[#out + 1] = getname(rank(list, i)) end
  return table.concat(out, ", ")
end
print("A members:", names(getvarnode(a, "members")))
print("M1 breaks:", names(getvarnode(m1, "breaks")))
print("M2 breaks:", names(getvarnode(m2, "breaks")))

-- Refused input: one console line each, the command fails, nothing changes.
local function try(label, f, ...)
  local ok = pcall(f, ...)
  print(label, ok and "accepted" or "refused")
end
try("no break node:", addBreakMember, nil, m3)
try("node without object:", addBreakMember, getvarnode(a, "members"), m3)
try("object that is no break:", addBreakMember, m1, m3)
try("member that is no node:", addBreakMember, a, 5)
try("no member:", addBreakMember, a)
local percentClass = node("/Ostrelle/PercentBreak", library())
setname(percentClass, "PercentBreakAway")
try("class node missing:", createPercentBreak)
setname(percentClass, "PercentBreak")
print("A members:", names(getvarnode(a, "members")))
local m3breaks = getvarnode(m3, "breaks")
print(string.format("M3 breaks: %d", m3breaks and content(m3breaks) or 0))
print(string.format("breaks in the manager: %d, breakList entries: %d", content(mgr),
                    content(getvarnode(mgr, "breakList"))))
