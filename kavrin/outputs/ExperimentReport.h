// "kavrin experiment ... --report FILE.html": one page a modeller can hand
// on. It stands alone: the styles and the charts are inline, it loads
// nothing and runs no script.
#pragma once

#include <string>
#include <vector>

#include "kavrin/experiment/Experiment.h"

namespace kavrin::cli {

struct ReportFacts {
    // The run length and warm-up where the result does not tell what its
    // replications ran with (none completed).
    experiment::RunSettings run;
    std::string chartSvg;   // the experiment chart
    std::string warmupSvg;  // the warm-up plot; empty: none
};

std::string experimentReportHtml(const experiment::ExperimentResult& result, const ReportFacts& facts);

}  // namespace kavrin::cli
