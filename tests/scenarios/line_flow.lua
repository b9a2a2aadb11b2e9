-- Parts along lines of machines, three lines in one model run to 100000:
-- A: Source (every 1) -> M1 (2) -> M2 (3) -> M3 (5) -> M4 (4) -> Sink, no
--    buffers and no breaks: the line runs at the rate of its slowest machine.
--    The first part reaches the sink at 1 + 2 + 3 + 5 + 4 = 15, then one
--    every 5, so the sink counts floor((T - 15) / 5) + 1 = 19998 parts.
-- B: P1 (2) -> unlimited buffer -> P2 (4, breakdowns: exponential up times
--    of mean 90, down times of mean 10) -> Sink. Over a long run the output
--    is P2's rate times its availability, T / 4 * A: within 2 per cent.
-- C: Q1 (1) -> Q2 (1, down from 49950 to 50050) -> Q3 (1), no buffers: while
--    Q2 is down Q1 is blocked and Q3 starved, 100 each (Q3 also waits 2 for
--    its first part, Q2 1).
-- For every machine up + down + starved + blocked is the run length.
local function line(stations)
    for i = 1, #stations - 1 do connect(stations[i], stations[i + 1]) end
    return stations
end
local T = 100000

local a = line({station("Source", "A source", {interarrivaltime = 1}), station("Machine", "M1", {cycletime = 2}),
                station("Machine", "M2", {cycletime = 3}), station("Machine", "M3", {cycletime = 5}),
                station("Machine", "M4", {cycletime = 4}), station("Sink", "A sink")})

local p2 = station("Machine", "P2", {cycletime = 4})
local b = line({station("Machine", "P1", {cycletime = 2}), station("Buffer", "P buffer", {capacity = math.huge}), p2,
                station("Sink", "B sink")})
local breakdowns = createMeanTimeBreak(); setname(breakdowns, "Breakdowns")
setvarcode(breakdowns, "firstFailureTime", "return exponential(0, 90, 1)")
setvarcode(breakdowns, "upTime", "return exponential(0, 90, 1)")
setvarcode(breakdowns, "downTime", "return exponential(0, 10, 2)")
addBreakMember(breakdowns, p2)

local q2 = station("Machine", "Q2", {cycletime = 1})
local c = line({station("Machine", "Q1", {cycletime = 1}), q2, station("Machine", "Q3", {cycletime = 1})})
local once = createFrequencyBreak(); setname(once, "Once")
setvarcode(once, "frequency", "return 1"); setvarcode(once, "downTime", "return 100")
addBreakMember(once, q2)

setseed(11)
setBreakManagerTotolTime(T)
resetmodel()
runmodel(T)
updatestates()

local function v(x, name) return getvarnum(x, name) end
print(string.format("A: sink %d, floor((T - 15) / 5) + 1 = %d", v(a[6], "stats_parts"), math.floor((T - 15) / 5) + 1))
local availability = v(p2, "stats_availability")
local expected = T / 4 * availability
local out = v(b[4], "stats_parts")
print(string.format("B: sink %d, T / 4 * A = %.0f (A = %.3f), off by %.2f%%: %s", out, expected, availability,
                    100 * math.abs(out - expected) / expected, tostring(math.abs(out - expected) / expected < 0.02)))
print(string.format("C: Q1 blocked %g, Q3 starved %g, Q2 down %g", v(c[1], "stats_timeblocked"),
                    v(c[3], "stats_timestarved"), v(q2, "stats_timedown")))
for _, m in ipairs({a[2], a[3], a[4], a[5], b[1], p2, c[1], q2, c[3]}) do
    local up, down = v(m, "stats_timeup"), v(m, "stats_timedown")
    local starved, blocked = v(m, "stats_timestarved"), v(m, "stats_timeblocked")
    print(string.format("%s: up %g + down %g + starved %g + blocked %g = %g", getname(m), up, down, starved, blocked,
                        up + down + starved + blocked))
end
