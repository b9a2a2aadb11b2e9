// Summary statistics of a measure's samples.
#pragma once

#include <optional>
#include <vector>

namespace kavrin::experiment {

struct Summary {
    int count = 0;                    // samples
    std::optional<double> mean;       // none without samples
    std::optional<double> sd;         // sample standard deviation; none below 2 samples
    std::optional<double> halfWidth;  // of the 95% confidence interval of the mean (Student t)
    // The sd, or an end of the interval, lies past the largest double
    // (samples spread across nearly all of its range): left out, not inf.
    bool beyondRange = false;
};

// For finite samples every value given is finite, and mean +- halfWidth
// too. The mean sums in the order given, so it is the one a plain loop
// over the same samples gives (the experiment commands compute theirs so),
// unless that sum overflows. The sd, and the mean of such large samples,
// come from Welford's accumulation over the samples scaled by a power of
// two: nothing overflows on the way, and a constant has sd 0 exactly.
Summary summarize(const std::vector<double>& samples);

// The two-sided 95% quantile of Student's t with df degrees of freedom
// (df >= 1): P(|T| <= t) = 0.95.
double studentT95(int df);

// The two-sided quantile for any confidence in (0, 1): P(|T| <= t) =
// confidence; NaN outside.
double studentT(int df, double confidence);

}  // namespace kavrin::experiment
