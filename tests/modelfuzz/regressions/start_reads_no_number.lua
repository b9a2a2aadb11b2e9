-- Found by the model fuzzer: a frequency break whose downTime is 0/0 gave
-- entries whose times are no number (read as 0), and the start chain fired
-- one entry's start for ever at the same time while the cursor waited. Such
-- a plan is now refused at the reset.
-- model fuzz script
local machineClass = node('/Kavrin/Machine', library())
N = {}
local function add(n) if n ~= nil then N[#N + 1] = n end end
local function pick(i) if #N == 0 then return nil end return N[i % #N + 1] end
local function try(f, ...) local ok, e = pcall(f, ...) if not ok then print('refused') end end
add(createinstance(machineClass, model()))
add(createinstance(machineClass, model()))
add(createinstance(machineClass, model()))
do local b = createPercentBreak() add(b)
  try(addBreakMember, b, N[1])
  try(addBreakMember, b, N[1])
end
do local b = createMeanTimeBreak() add(b)
  try(addBreakMember, b, N[3])
  try(addBreakMember, b, N[1])
  try(setvarcode, b, 'objectDown', [==[setmetatable({}, {__gc = function() pcall(resetmodel) end})
resetmodel()
return exponential(0, 8, 2)]==])
  try(setvarcode, b, 'firstFailureTime', [==[print(getname(param(1)), param(2))]==])
end
do local b = createFrequencyBreak() add(b)
  try(addBreakMember, b, N[3])
  try(setvarcode, b, 'objectResume', [==[addBreakMember(N[1], param(1))]==])
  try(setvarcode, b, 'objectResume', [==[setname(param(1), 'BreakManager')]==])
  try(setvarcode, b, 'downTime', [==[return 0/0]==])
end
try(setvarcode, N[1], 'cycletime', [==[if KEEP then sets(KEEP, 'late') end]==])
try(setBreakManagerTotolTime, 60)
try(setvarcode, pick(44), 'downTime', [==[sets(rank(node('/BreakManager>memberList', model()), 1), 'x')]==])
try(setvarnum, pick(43), 'firstFailureTime', 100)
try(runmodel, 200)
try(intVectorPushBack, pick(19), 'text') try(intVectorGetValueAtIndex, pick(35), 'text') try(intVectorRemoveValue, pick(40), 3)
try(addBreakMember, pick(57), pick(32))
try(resetmodel)
add(createMeanTimeBreak())
add(createMeanTimeBreak())
try(addBreakMember, pick(16), pick(30))
try(setvarnum, pick(6), 'frequency', -3)
add(getBreakManager())
try(resetmodel) try(runmodel, 60)
error('the script gives up')
