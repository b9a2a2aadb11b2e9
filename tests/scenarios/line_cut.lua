-- A station whose neighbour's object goes away is cut from the line at
-- once, whatever it is doing: it goes on as a station with the neighbours
-- it has left. Feed (every 5) -> Store (capacity 2) -> Drill (cycle 2) ->
-- Out: the drill waits for parts most of the time. Once the store is gone
-- the drill has no station before it and works on from nothing, never
-- starved again, and the feed, with no station after it, sends its parts
-- out of the model.
local feed = station("Source", "Feed", {interarrivaltime = 5})
local drill = station("Machine", "Drill", {cycletime = 2})
local out = station("Sink", "Out")
connect(drill, out)

local function starved() return getvarnum(drill, "stats_timestarved") end
-- {moment, what the drill does then, a stop around the cut}
for _, case in ipairs({{6, "working"}, {8, "starved"}, {9, "down", {8.5, 12}}}) do
    local t, doing, stop = case[1], case[2], case[3]
    local store = station("Buffer", "Store", {capacity = 2})
    connect(feed, store); connect(store, drill)
    resetmodel()
    if stop then runmodel(stop[1]); stopobject(drill, 12) end
    runmodel(t)
    sets(store, "gone")
    if stop then runmodel(stop[2]); resumeobject(drill) end
    local atCut = starved()
    runmodel(100)
    print(string.format("cut at %g (%s): starved %g at the cut, %g at 100; parts %d, received %d; feed blocked %g",
                        t, doing, atCut, starved(), getvarnum(drill, "stats_parts"), getvarnum(out, "stats_parts"),
                        getvarnum(feed, "stats_timeblocked")))
end

-- The same from trigger code in the run: the feed's code takes the store
-- away at 21, while the drill waits.
local last = station("Buffer", "Last", {capacity = 2})
connect(feed, last); connect(last, drill)
setvarcode(feed, "interarrivaltime", "if time() == 20 then sets(node('MODEL:/Last'), 'gone') end return 5")
resetmodel()
runmodel(21)
local atCut = starved()
runmodel(100)
print(string.format("cut in the run at 20: starved %g at 21, %g at 100; parts %d", atCut, starved(),
                    getvarnum(drill, "stats_parts")))
