// An SVG Gantt chart of a run's down intervals: one row per member, a time
// axis with ticks, one bar per schedule entry coloured by its break, a
// legend naming the breaks, and each member's availability at the row end.
#pragma once

#include <optional>
#include <string>

#include "kavrin/outputs/RunSummary.h"

namespace kavrin::cli {

// title heads the chart. Bars use the whole-number times at which the down
// and resume events fall, clipped to the run (the clock after the run, else
// the manager's run length).
//
// The window is the span drawn, from the start to the run's end unless
// given; flow false leaves the starved and blocked strips out. A window
// that holds no time is refused (std::runtime_error).
struct GanttWindow {
    std::optional<double> from, to;
    bool flow = true;
};
std::string ganttSvg(const RunSummary& summary, const std::string& title, const GanttWindow& window = {});

}  // namespace kavrin::cli
