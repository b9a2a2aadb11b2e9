// "kavrin experiment ... --losses --losses-chart FILE.svg": what each break
// costs, as a Pareto chart. One panel per measure: a bar per break, the
// largest loss first, with its interval; the cumulative share of the sum
// of the single losses as a line over them; the loss of all breaks as a
// bar of its own beside them, its gap to the sum the interaction.
#pragma once

#include <string>

#include "kavrin/experiment/Results.h"

namespace kavrin::cli {

// r must hold a loss study.
std::string lossesChartSvg(const experiment::ExperimentResult& r);

}  // namespace kavrin::cli
