-- Put before every scenario model by the scenario runner (RunScenario.cmake),
-- which joins its lines into the model's first line, so that line numbers
-- in messages stay the model's own. So: whole-line comments only, no
-- semicolons, and every line ends where a space may follow.

-- A station of a line: an object of the class "/Kavrin/" .. class, named,
-- with the number variables given.
function station(class, name, variables)
  local s = createinstance(node("/Kavrin/" .. class, library()), model())
  setname(s, name)
  for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
  return s
end

-- A time as the schedules print it.
function fmt(x) return string.format("%.7f", x) end

-- The entries of a member's schedule table as "(break rank, start, end)".
function scheduleEntries(tbl)
  local parts = {}
  for e = 0, getbundlenrentries(tbl) - 1 do
    parts[#parts + 1] = string.format("(%d, %s, %s)", getbundlevalue(tbl, e, "breakRank"), fmt(getbundlevalue(tbl, e, "starTime")), fmt(getbundlevalue(tbl, e, "endTime")))
  end
  return parts
end

-- Every member's schedule, one line a member in memberList order; indent
-- goes before each line.
function showSchedules(indent)
  local list = node("/BreakManager>memberList", model())
  for i = 1, content(list) do
    local child = rank(list, i)
    local parts = scheduleEntries(node("/_table", child))
    print((indent or "") .. getname(tonode(get(child))) .. ": " .. (#parts == 0 and "nothing" or table.concat(parts, " ")))
  end
end
