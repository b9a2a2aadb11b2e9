-- The script API as a model sees it: values print by Lua's own rules,
-- nodes by their path, module commands are globals, and a failing command
-- stops only the call that a script chose to protect.
print("integers and floats:", 3, 3.0, 2.5, 1 / 0)
print("time after reset:", (function() resetmodel() return time() end)())

local area = nodeinsertinto(model())
setname(area, "Area")
print("node:", area, getname(area), getrank(area), content(area))

local machine = createinstance(node("/Kavrin/Machine", library()), area)
setname(machine, "Press")
print("machine:", machine, getvarnum(machine, "stats_availability"))

setseed(5)
local first = { uniform(0, 1, 3), duniform(1, 6, 3) }
setseed(5)
local again = { uniform(0, 1, 3), duniform(1, 6, 3) }
print("same seed, same draws:", first[1] == again[1] and first[2] == again[2])

local breakNode = createMeanTimeBreak()
print("break:", breakNode)

local list = nodeinsertinto(area)
intVectorReset(list)
intVectorPushBack(list, 8)
intVectorPushBack(list, 9)
print("list:", intVectorGetSize(list), intVectorGetValueAtIndex(list, 2))
local ok, err = pcall(function() return intVectorGetValueAtIndex(list, 3) end)
-- The position in the message names this file; the rest is the point.
print("protected failure:", ok, (err:gsub("^.-:%d+: ", "")))

runmodel(0)
print("ran to", time())
