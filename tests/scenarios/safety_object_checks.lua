-- Objects are what they claim: the module takes an object as its own only
-- by its class, never by its name, and refuses what would replace an
-- object or tie a break to what is no object.
local machineClass = node("/Kavrin/Machine", library())
local function try(what, f, ...)
  local ok, result = pcall(f, ...)
  print(string.format("%s: %s", what, ok and tostring(result) or "refused"))
end

-- A machine named "BreakManager" is no manager: breaks find none.
local impostor = createinstance(machineClass, model()); setname(impostor, "BreakManager")
try("getBreakManager with a machine in its place", getBreakManager)
try("setBreakManagerTotolTime", setBreakManagerTotolTime, 10)
setname(impostor, "Impostor")

local m = createinstance(machineClass, model()); setname(m, "M")
local b = createMeanTimeBreak(); setname(b, "B")
setvarcode(b, "firstFailureTime", "return 10")
setvarcode(b, "objectDown", [[print(string.format("t=%g %s down", time(), getname(param(1))))]])
setvarcode(b, "objectResume", [[print(string.format("t=%g %s up", time(), getname(param(1))))]])
try("addBreakMember of a machine", addBreakMember, b, m)

-- A node that is no object, and a machine taken for a break.
local plain = nodeinsertinto(model()); setname(plain, "plain")
try("addBreakMember of a plain node", addBreakMember, b, plain)
try("addBreakMember of nil", addBreakMember, b, nil)
try("addBreakMember to a machine", addBreakMember, m, m)
local members = getvarnode(b, "members")
for i = 1, content(members) do print("  member entry: " .. getname(rank(members, i))) end
print("  plain has variables: " .. tostring(getvarnode(plain, "breaks") ~= nil))

-- An IntVector cannot take the place of an object.
try("intVectorReset on the manager", intVectorReset, getBreakManager())
try("intVectorReset on a break", intVectorReset, b)
try("intVectorReset on a machine", intVectorReset, m)
try("intVectorReset on a plain node", intVectorReset, plain)
try("intVectorGetSize on the manager", intVectorGetSize, getBreakManager())

-- Everything lives on and runs.
setBreakManagerTotolTime(30)
resetmodel()
runmodel(30)
