-- Without a break manager and without --until the host does not run the
-- model, and there is no member to report.
local m = createinstance(node("/Kavrin/Machine", library()), model())
setname(m, "Spare")
print("model built, not run")
