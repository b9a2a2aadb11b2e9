-- connect(from, to): what it refuses, and small lines whose times are known.
local src = station("Source", "Src", {interarrivaltime = 2})
local m1 = station("Machine", "M1", {cycletime = 3})
local buf = station("Buffer", "Buf", {capacity = 1})
local m2 = station("Machine", "M2", {cycletime = 5})
local sink = station("Sink", "Sink")

local function try(label, f)
    local ok, err = pcall(f)
    print(label .. ": " .. (ok and "ok" or tostring(err):gsub("^.-:%d+: ", "")))
end
try("no station", function() connect(model(), m1) end)
try("nothing", function() connect(m1, nil) end)
try("one argument", function() connect(m1) end)
try("itself", function() connect(m1, m1) end)
try("into a source", function() connect(m1, src) end)
try("out of a sink", function() connect(sink, m1) end)
try("line", function() connect(src, m1); connect(m1, buf); connect(buf, m2); connect(m2, sink) end)
try("loop", function() connect(m2, m1) end)

-- Src makes a part every 2, M1 takes 3, the buffer holds 1, M2 takes 5:
-- M2 sets the pace. M2 goes down from 20 to 30: the buffer fills, M1 and
-- then the source are blocked until M2 is up again.
resetmodel()
runmodel(20)
stopobject(m2, 12)
runmodel(30)
resumeobject(m2)
runmodel(60)
updatestates()
local function show(s, names)
    local parts = {}
    for _, n in ipairs(names) do parts[#parts + 1] = string.format("%s %g", n, getvarnum(s, n)) end
    print(getname(s) .. ": " .. table.concat(parts, ", "))
end
show(src, {"stats_parts", "stats_timeblocked"})
show(m1, {"stats_parts", "stats_timeup", "stats_timestarved", "stats_timeblocked", "stats_timedown"})
show(buf, {"contents", "stats_entered", "stats_maxcontents"})
show(m2, {"stats_parts", "stats_timeup", "stats_timestarved", "stats_timeblocked", "stats_timedown"})
show(sink, {"stats_parts"})

-- A reset starts every station afresh; the connections stay.
resetmodel()
runmodel(60)
updatestates()
show(sink, {"stats_parts"})
