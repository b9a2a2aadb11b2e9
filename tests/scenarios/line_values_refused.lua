-- Values out of range for the line's classes are refused with the object
-- and the variable named: at the reset for a number, when code gives one.
local m = station("Machine", "Saw", {cycletime = 2})
local src = station("Source", "Arrivals", {interarrivaltime = 1})
local buf = station("Buffer", "Store", {capacity = 2})
connect(src, buf); connect(buf, m)

local function try(label, f)
    local ok, err = pcall(f)
    print(label .. ": " .. (ok and "ok" or tostring(err):gsub("^.-:%d+: ", "")))
end
local function run() resetmodel(); runmodel(10) end
local cases = {
    {m, "cycletime", -2, "-2"}, {m, "cycletime", 0 / 0, "NaN"}, {m, "cycletime", -math.huge, "-inf"},
    {src, "interarrivaltime", -1, "-1"}, {src, "interarrivaltime", 0 / 0, "NaN"},
    {buf, "capacity", -1, "-1"}, {buf, "capacity", 0 / 0, "NaN"},
}
for _, c in ipairs(cases) do
    local kept = getvarnum(c[1], c[2])
    setvarnum(c[1], c[2], c[3])
    try(getname(c[1]) .. " " .. c[2] .. " " .. c[4], run)
    setvarnum(c[1], c[2], kept)
end
-- Code that gives a negative time stops the run where it does.
setvarcode(m, "cycletime", "return time() < 5 and 2 or -1")
try("cycletime code", run)
setvarcode(m, "cycletime", "return 2")
setvarcode(src, "interarrivaltime", "return time() < 3 and 1 or 0 / 0")
try("interarrivaltime code", run)
setvarcode(src, "interarrivaltime", "return 1")
-- 0 is in range: a machine or source that makes nothing, a buffer of no room.
setvarnum(buf, "capacity", 0)
try("capacity 0", run)
setvarcode(m, "cycletime", "return 0")
try("cycletime 0", run)
print("parts", getvarnum(m, "stats_parts"))
