-- Random branching lines, each run on its own: layers of stations, each
-- station taking from one or more stations of the layers before and
-- sending to one or more of the layers after, in random order; buffers of
-- capacity 0, small or unlimited; cycle and interarrival times fixed or
-- drawn; breakdowns on some machines. Whatever the shape, every part made
-- is received or held in the line, and each machine's up, down, starved
-- and blocked times add up to the run.
local lines, conservedLines, machines, addingUp = 40, 0, 0, 0
for line = 1, lines do
    -- Streams go back to their start at every reset: each line draws its
    -- shape from a stream of its own.
    local shape = 100 + line
    local function pick(list) return list[duniform(1, #list, shape)] end
    local folder = nodeinsertinto(model()); setname(folder, "Line" .. line)
    local function make(class, variables)
        local s = createinstance(node("/Kavrin/" .. class, library()), folder)
        for k, v in pairs(variables) do setvarnum(s, k, v) end
        return s
    end
    local layers = {{}}
    local sources, sinks, all, ms = {}, {}, {}, {}
    for _ = 1, duniform(1, 2, shape) do
        local s = make("Source", {interarrivaltime = pick({0.5, 1, 2, 3})})
        if bernoulli(0.3, 0, 1, shape) == 1 then setvarcode(s, "interarrivaltime", "return exponential(0, 1.5, 3)") end
        table.insert(layers[1], s); table.insert(sources, s); table.insert(all, s)
    end
    for depth = 2, duniform(2, 4, shape) do
        layers[depth] = {}
        for _ = 1, duniform(1, 3, shape) do
            local s
            if bernoulli(0.4, 0, 1, shape) == 1 then
                s = make("Buffer", {capacity = pick({0, 0, 1, 3, math.huge})})
            else
                s = make("Machine", {cycletime = pick({0.5, 1, 2, 3.5})})
                if bernoulli(0.3, 0, 1, shape) == 1 then setvarcode(s, "cycletime", "return uniform(0.5, 3, 4)") end
                table.insert(ms, s)
            end
            table.insert(layers[depth], s); table.insert(all, s)
        end
    end
    local last = {}
    for _ = 1, duniform(1, 2, shape) do
        local s = make("Sink", {}); table.insert(last, s); table.insert(sinks, s)
    end
    table.insert(layers, last)
    -- Each station after the first layer takes from one of the layer just
    -- before, and now and then from one further back; each before the
    -- last sends to at least one.
    for depth = 2, #layers do
        for _, s in ipairs(layers[depth]) do
            connect(pick(layers[depth - 1]), s)
            if depth > 2 and bernoulli(0.5, 0, 1, shape) == 1 then connect(pick(layers[duniform(1, depth - 2, shape)]), s) end
        end
    end
    for depth = 1, #layers - 1 do
        for _, s in ipairs(layers[depth]) do
            connect(s, pick(layers[depth + 1]))
            if bernoulli(0.5, 0, 1, shape) == 1 then connect(s, pick(layers[duniform(depth + 1, #layers, shape)])) end
        end
    end
    for _, m in ipairs(ms) do
        if bernoulli(0.4, 0, 1, shape) == 1 then
            local b = createMeanTimeBreak()
            setvarcode(b, "firstFailureTime", "return exponential(0, 20, 5)")
            setvarcode(b, "upTime", "return exponential(0, 20, 5)")
            setvarcode(b, "downTime", "return exponential(0, 4, 6)")
            addBreakMember(b, m)
        end
    end
    local T = 300
    setBreakManagerTotolTime(T)
    resetmodel()
    runmodel(T)
    local made, received, held = 0, 0, 0
    for _, s in ipairs(sources) do made = made + getvarnum(s, "stats_parts") end
    for _, s in ipairs(sinks) do received = received + getvarnum(s, "stats_parts") end
    for _, s in ipairs(all) do held = held + partsheld(s) end
    if made == received + held and received > 0 then conservedLines = conservedLines + 1
    else print(string.format("line %d: made %d, received %d, held %d", line, made, received, held)) end
    for _, m in ipairs(ms) do
        machines = machines + 1
        local sum = getvarnum(m, "stats_timeup") + getvarnum(m, "stats_timedown") +
                    getvarnum(m, "stats_timestarved") + getvarnum(m, "stats_timeblocked")
        if math.abs(sum - T) < 1e-9 then addingUp = addingUp + 1
        else print(string.format("line %d, %s: times add up to %g", line, getname(m), sum)) end
    end
    -- The next line runs alone: this one's stations and breaks go.
    sets(folder, "gone")
    for i = content(folder), 1, -1 do sets(rank(folder, i), "gone") end
end
print(string.format("%d random lines: parts conserved in %d; times add up for %d of %d machines", lines,
                    conservedLines, addingUp, machines))
