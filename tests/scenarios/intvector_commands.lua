-- An integer list on a model node, filled, searched and emptied through the
-- intVector commands. Positions count from 1; refused positions print the
-- module's error line and stop the command.
local list = nodeinsertinto(model())
setname(list, "list")

local function num(x) return string.format("%g", x) end
local function show(label) print(label .. ": " .. displaytext(list)) end
local function try(label, command, ...)
  local ok = pcall(command, ...)
  print(label .. " accepted: " .. tostring(ok))
end

intVectorReset(list)
show("new")
intVectorPushBack(list, 8)
intVectorPushBack(list, 9)
print("size: " .. num(intVectorGetSize(list)))
print("at 1: " .. num(intVectorGetValueAtIndex(list, 1)))
print("at 2: " .. num(intVectorGetValueAtIndex(list, 2)))
print("at 2.9: " .. num(intVectorGetValueAtIndex(list, 2.9)))
try("at 3", intVectorGetValueAtIndex, list, 3)
try("at 0", intVectorGetValueAtIndex, list, 0)
show("after refusals")

intVectorPushBack(list, 9)
print("index of 9: " .. num(intVectorGetIndexByValue(list, 9)))
print("index of 8: " .. num(intVectorGetIndexByValue(list, 8)))
print("index of 5: " .. num(intVectorGetIndexByValue(list, 5)))
print("remove 9: " .. num(intVectorRemoveValue(list, 9)))
show("after removing 9")
print("remove 5: " .. num(intVectorRemoveValue(list, 5)))

intVectorPushBack(list, -3.7)
intVectorPushBack(list, {})
show("after -3.7 and {}")
intVectorRemoveValueAtIndex(list, 1)
show("after removing at 1")
try("remove at 5", intVectorRemoveValueAtIndex, list, 5)
intVectorPopBack(list)
show("after pop")

intVectorReset(list)
print("size after reset: " .. num(intVectorGetSize(list)))
intVectorPopBack(list)
print("size after pop on empty: " .. num(intVectorGetSize(list)))
intVectorPushBack(list, 4)
show("usable again")

-- A node without a list is refused, not written through.
local bare = nodeinsertinto(model())
try("size of a bare node", intVectorGetSize, bare)
try("size of nothing", intVectorGetSize, nil)
