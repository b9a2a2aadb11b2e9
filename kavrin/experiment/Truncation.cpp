/*
 * Picks how many leading periods of a series to drop, by averaging the series into batches and
 * trying each cut up to half of them against the spread of what remains.
 */
#include "kavrin/experiment/Truncation.h"

#include <cmath>

namespace kavrin::experiment {

std::optional<Truncation> mser5(const std::vector<double>& periodMeans) {
    const std::size_t k = periodMeans.size() / kMserBatch;
    // Whole batches only: 23 periods give 4, and the last 3 periods are ignored.
    if (k < 4) return std::nullopt;
    std::vector<double> z(k);
    for (std::size_t j = 0; j < k; ++j) {
        double sum = 0;
        for (int i = 0; i < kMserBatch; ++i) sum += periodMeans[j * kMserBatch + static_cast<std::size_t>(i)];
        if (!std::isfinite(sum)) return std::nullopt;
        z[j] = sum / kMserBatch;
    }
    const std::size_t limit = k / 2;
    std::size_t best = 0;
    double bestValue = INFINITY;
    // Batch means 10, 2, 2, 2 give 48 / 16 = 3 for d = 0 and 0 for d = 1, so 5 periods are cut.
    for (std::size_t d = 0; d <= limit; ++d) {
        const double n = static_cast<double>(k - d);
        double mean = 0;
        for (std::size_t j = d; j < k; ++j) mean += z[j];
        mean /= n;
        double squares = 0;
        for (std::size_t j = d; j < k; ++j) squares += (z[j] - mean) * (z[j] - mean);
        // The first least value: a flat series is not cut.
        if (const double value = squares / (n * n); value < bestValue) {
            bestValue = value;
            best = d;
        }
    }
    return Truncation{static_cast<int>(best) * kMserBatch, best == limit};
}

}  // namespace kavrin::experiment
