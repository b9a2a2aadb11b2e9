// The one place that knows every kind of break: a break found in the tree
// is taken as one only when its class is one of these.
#include "breaks/Break.h"
#include "breaks/FrequencyBreak.h"
#include "breaks/MeanTimeBreak.h"
#include "breaks/PercentBreak.h"
#include "common/ObjectCast.h"

Break* Break::of(SimpleDataType* d) { return checkedCast<Break, FrequencyBreak, PercentBreak, MeanTimeBreak>(d); }
