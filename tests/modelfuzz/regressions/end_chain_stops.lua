-- Found by the model fuzzer (the script is rewritten small): an objectResume
-- trigger that failed stopped the end chain while the run went on; the cursor
-- stayed behind and the start chain fired one entry's start for ever.
local m = createinstance(node('/Kavrin/Machine', library()), model())
local b = createMeanTimeBreak()
addBreakMember(b, m)
setvarcode(b, 'firstFailureTime', 'return 10')
setvarcode(b, 'upTime', 'return 10')
setvarcode(b, 'downTime', 'return 5')
setvarcode(b, 'objectResume', "error('resume fails')")
setBreakManagerTotolTime(60)
resetmodel()
runmodel(60)
