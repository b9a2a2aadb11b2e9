// "kavrin experiment ... --warmup-plot FILE.svg": Welch's method. Each
// measure, period by period through the run, averaged over the
// replications and smoothed by a moving average, with the warm-up marked:
// where the smoothed line levels off, the transient has ended.
#pragma once

#include <string>
#include <vector>

#include "kavrin/experiment/Experiment.h"

namespace kavrin::cli {

// Welch's moving average of means with half-window w: entry i averages
// means[i - k .. i + k], k = min(i, w); it stops w short of the end.
std::vector<double> welchAverage(const std::vector<double>& means, int w);

// One panel per measure of the study, each period's mean where the period
// ends, the warm-up in use and MSER-5's suggestion marked.
std::string warmupPlotSvg(const experiment::WarmupStudy& study, const std::string& title);

}  // namespace kavrin::cli
