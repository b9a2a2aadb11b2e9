// MSER-5: where to cut the start of a series of period means. The series
// is taken in batches of 5 periods; the cut d (in batches) is the one that
// makes the remaining batch means' spread, sum_{j >= d} (z_j - mean)^2 /
// (k - d)^2, least, over d from 0 to half the k batches.
#pragma once

#include <optional>
#include <vector>

namespace kavrin::experiment {

struct Truncation {
    int periods = 0;       // periods to cut: 5 d
    bool atLimit = false;  // d is half the batches: the run may be too short to settle
};

inline constexpr int kMserBatch = 5;

// None for fewer than 4 batches or a series that is not finite.
std::optional<Truncation> mser5(const std::vector<double>& periodMeans);

}  // namespace kavrin::experiment
