-- A part passes on through a line by nested calls within one moment: a
-- line that would nest them deeper than the stack holds stops with a
-- message, where a line of a thousand buffers runs.
local function chain(n)
    local prev = station("Source", "In" .. n)
    for i = 1, n do
        local b = station("Buffer", "B" .. n .. "_" .. i, {capacity = i % 2})
        connect(prev, b)
        prev = b
    end
    local sink = station("Sink", "Out" .. n)
    connect(prev, sink)
    return sink
end
local short = chain(1000)
resetmodel()
runmodel(10)
print("1000 buffers:", getvarnum(short, "stats_parts"))
chain(4000)
local ok, err = pcall(function() resetmodel(); runmodel(10) end)
print("4000 buffers:", (tostring(err):gsub("^.-:%d+: ", "")))
