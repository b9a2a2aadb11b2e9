-- Display texts of integer lists: twenty elements to a line, the short form
-- cut at 99 elements without a mark, the verbose one at 999 with "...".
local function filled(count)
  local n = nodeinsertinto(model())
  intVectorReset(n)
  for i = 1, count do intVectorPushBack(n, i) end
  return n
end

print(displaytext(filled(3), true))
print(displaytext(filled(25), true))

local long = filled(150)
local short = displaytext(long)
print("150 short: " .. #short .. " characters, ends with" .. short:sub(-6))
local verbose = displaytext(long, true)
print("150 verbose: " .. #verbose .. " characters, ends with" .. verbose:sub(-8))

local huge = displaytext(filled(1000), true)
print("1000 verbose: " .. huge:sub(1, 16))
print("1000 verbose ends with:" .. huge:sub(-12))
print(displaytext(filled(2), true))
