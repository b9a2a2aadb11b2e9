-- The experimenter's declarations build MODEL:/Tools/Experimenter as the
-- run-time and experiment commands read it; outside an experiment every
-- scenario value is its default.
local function tree(n, indent)
  for i = 1, content(n) do
    local c = rank(n, i)
    local value = ""
    if gets(c) ~= "" then value = " = " .. gets(c) elseif content(c) == 0 and get(c) ~= 0 then value = " = " .. get(c) end
    print(indent .. getname(c) .. value)
    tree(c, indent .. "  ")
  end
end

addmeasure("parts", "return 42")
addscenario("Slow", {repair = 30, crew = "night"})
addmeasure("availability", "return 0.5")
addscenario("Fast", {repair = 5})
setwarmuptime(60)

print("Experimenter")
tree(node("MODEL:/Tools/Experimenter"), "  ")
print("warm-up " .. getWarmupTime())
print("repair " .. scenariovalue("repair", 15) .. ", crew " .. tostring(scenariovalue("crew")))

addglobaltable("Now")
printOutputs("Now")
for i = 1, gettablerows("Now") do print(gettableheader("Now", 1, i) .. " now " .. gettablenum("Now", i, 1)) end

for _, bad in ipairs({
  function() addmeasure("parts", "return 1") end,
  function() addmeasure("", "return 1") end,
  function() addscenario("Slow", {}) end,
  function() addscenario("Odd", {flag = true}) end,
  function() addscenario("a/b", {}) end,
  function() addmeasure("two\nlines", "return 1") end,
  function() setwarmuptime(-1) end,
}) do
  local ok, message = pcall(bad)
  print((message:gsub("^.-:%d+: ", "")))
end
