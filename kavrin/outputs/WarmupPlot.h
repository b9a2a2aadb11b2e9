// "kavrin experiment ... --warmup-plot FILE.svg": Welch's method. Each
// measure, period by period through the run, averaged over the
// replications and smoothed by a moving average, with the warm-up marked:
// where the smoothed line levels off, the transient has ended.
#pragma once

#include <string>
#include <vector>

#include "kavrin/experiment/Experiment.h"

namespace kavrin::cli {

// Periods of the run, and the half-window of the moving average.
inline constexpr int warmupPeriods = 50;
inline constexpr int welchWindow = 5;

// Welch's moving average of means with half-window w: entry i averages
// means[i - k .. i + k], k = min(i, w); it stops w short of the end.
std::vector<double> welchAverage(const std::vector<double>& means, int w);

// One panel per measure of the study.
std::string warmupPlotSvg(const experiment::WarmupStudy& study, const std::string& title);

}  // namespace kavrin::cli
