#include "host/KavrinEventHandler.h"
#include "kavrin/content/Machine.h"

// Machines are the only content objects with state statistics.
void updatestates() { kavrin::content::Machine::updateAll(); }
