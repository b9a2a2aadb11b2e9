// An SVG chart of an experiment: one panel per measure, each scenario's
// mean with its 95 % interval and, when the result compares to a base, the
// paired differences beside it with 0 marked.
#pragma once

#include <string>

#include "kavrin/experiment/Results.h"

namespace kavrin::cli {

std::string experimentChartSvg(const experiment::ExperimentResult& result);

}  // namespace kavrin::cli
