-- Lines that branch: a station sends to several and takes from several.
-- A part goes to the first station after, in the order connected, that
-- takes it; a station with room asks the stations before in the order
-- connected. Parts are conserved: made = received + held in the line.
local function conserved(label, sources, sinks, stations)
    local made, received, held = 0, 0, 0
    for _, s in ipairs(sources) do made = made + getvarnum(s, "stats_parts") end
    for _, s in ipairs(sinks) do received = received + getvarnum(s, "stats_parts") end
    for _, s in ipairs(stations) do held = held + partsheld(s) end
    print(string.format("%s: made %d = received %d + held %d: %s", label, made, received, held,
                        tostring(made == received + held)))
end
local function times(m, T)
    local up, down = getvarnum(m, "stats_timeup"), getvarnum(m, "stats_timedown")
    local starved, blocked = getvarnum(m, "stats_timestarved"), getvarnum(m, "stats_timeblocked")
    print(string.format("  %s: parts %d, up %g + down %g + starved %g + blocked %g = %g (run %g)", getname(m),
                        getvarnum(m, "stats_parts"), up, down, starved, blocked, up + down + starved + blocked, T))
end

-- 1. One buffer feeding two parallel machines (cycle 4 and 6), both into
-- one sink, fed faster than they work. Two parallel machines make
-- 1/4 + 1/6 = 5/12 parts a unit of time, T * 5/12 = 500 in T = 1200; M1
-- takes the first part at 1 and M2 the second at 2, so they finish
-- floor((T - 1) / 4) = 299 and floor((T - 2) / 6) = 199: 498.
local T = 1200
local src = station("Source", "Feed", {interarrivaltime = 1})
local buf = station("Buffer", "Queue", {capacity = 5})
local m1 = station("Machine", "M1", {cycletime = 4})
local m2 = station("Machine", "M2", {cycletime = 6})
local sink = station("Sink", "Out")
connect(src, buf); connect(buf, m1); connect(buf, m2); connect(m1, sink); connect(m2, sink)
resetmodel()
runmodel(T)
print(string.format("parallel: sink %d; hand-computed T * (1/4 + 1/6) = %.0f, less the start: %d + %d = %d",
                    getvarnum(sink, "stats_parts"), T * (1 / 4 + 1 / 6), math.floor((T - 1) / 4),
                    math.floor((T - 2) / 6), math.floor((T - 1) / 4) + math.floor((T - 2) / 6)))
conserved("parallel", {src}, {sink}, {src, buf, m1, m2})
times(m1, T); times(m2, T)

-- 2. Source -> Buffer -> Sink: the sink takes every part the buffer holds.
local s2 = station("Source", "Feed2", {interarrivaltime = 2})
local b2 = station("Buffer", "Store2", {capacity = 3})
local k2 = station("Sink", "Out2")
connect(s2, b2); connect(b2, k2)
resetmodel()
runmodel(100)
print(string.format("source to buffer to sink: made %d, received %d, in the buffer %d",
                    getvarnum(s2, "stats_parts"), getvarnum(k2, "stats_parts"), getvarnum(b2, "contents")))

-- 3. The order of the stations after: a source every 3 into two machines
-- of cycle 2 sends every part to the first, which is always free again;
-- every 1, the second takes what the first cannot.
local s3 = station("Source", "Feed3", {interarrivaltime = 3})
local a3 = station("Machine", "First", {cycletime = 2})
local c3 = station("Machine", "Second", {cycletime = 2})
local k3 = station("Sink", "Out3")
connect(s3, a3); connect(s3, c3); connect(a3, k3); connect(c3, k3)
for _, gap in ipairs({3, 1}) do
    setvarnum(s3, "interarrivaltime", gap)
    resetmodel()
    runmodel(60)
    print(string.format("every %d: First %d, Second %d", gap, getvarnum(a3, "stats_parts"), getvarnum(c3, "stats_parts")))
end

-- 4. The order of the stations before: two sources every 1 into one
-- machine of cycle 2. Whenever it has room both hold a part, and the one
-- connected first is served: the other hands on its first part only.
local early = station("Source", "Early", {interarrivaltime = 1})
local late = station("Source", "Late", {interarrivaltime = 1})
local m4 = station("Machine", "Joiner", {cycletime = 2})
local k4 = station("Sink", "Out4")
connect(early, m4); connect(late, m4); connect(m4, k4)
resetmodel()
runmodel(100)
print(string.format("two before: Early made %d, Late made %d (blocked %g), Joiner %d",
                    getvarnum(early, "stats_parts"), getvarnum(late, "stats_parts"),
                    getvarnum(late, "stats_timeblocked"), getvarnum(m4, "stats_parts")))
conserved("two before", {early, late}, {k4}, {early, late, m4})

-- 5. Machines feeding one buffer, a machine after it, and a buffer of
-- capacity 0 splitting to two sinks; breakdowns on one machine.
local s5 = station("Source", "Feed5", {interarrivaltime = 1})
local p1 = station("Machine", "P1", {cycletime = 3})
local p2 = station("Machine", "P2", {cycletime = 2})
local join = station("Buffer", "Join", {capacity = 4})
local p3 = station("Machine", "P3", {cycletime = 1.5})
local split = station("Buffer", "Split", {capacity = 0})
local k5a = station("Sink", "OutA")
local k5b = station("Sink", "OutB")
connect(s5, p1); connect(s5, p2); connect(p1, join); connect(p2, join); connect(join, p3)
connect(p3, split); connect(split, k5a); connect(split, k5b)
local failures = createMeanTimeBreak(); setname(failures, "Failures")
setvarcode(failures, "firstFailureTime", "return exponential(0, 30, 1)")
setvarcode(failures, "upTime", "return exponential(0, 30, 1)")
setvarcode(failures, "downTime", "return exponential(0, 8, 2)")
addBreakMember(failures, p3)
setBreakManagerTotolTime(500)
resetmodel()
runmodel(500)
conserved("join and split", {s5}, {k5a, k5b}, {s5, p1, p2, join, p3, split})
print(string.format("  OutA %d, OutB %d", getvarnum(k5a, "stats_parts"), getvarnum(k5b, "stats_parts")))
for _, m in ipairs({p1, p2, p3}) do times(m, 500) end
