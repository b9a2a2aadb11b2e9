#include "kavrin/experiment/Statistics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavrin::experiment {

namespace {

// P(|T| <= t) for integer df, by the finite series in theta = atan(t/sqrt(df))
// (odd df: 2/pi (theta + sin theta (cos theta + 2/3 cos^3 theta + ...)),
// even df: sin theta (1 + 1/2 cos^2 theta + 1*3/(2*4) cos^4 theta + ...)).
double centralProbability(double t, int df) {
    const double theta = std::atan(t / std::sqrt(static_cast<double>(df)));
    const double c = std::cos(theta), s = std::sin(theta);
    if (df % 2 == 1) {
        double sum = 0;
        if (df > 1) {
            double term = c;
            sum = term;
            for (int k = 3; k <= df - 2; k += 2) {
                term *= c * c * (k - 1) / k;
                sum += term;
            }
        }
        return 2 / std::numbers::pi * (theta + s * sum);
    }
    double term = 1, sum = 1;
    for (int k = 2; k <= df - 2; k += 2) {
        term *= c * c * (k - 1) / k;
        sum += term;
    }
    return s * sum;
}

}  // namespace

namespace {

// The normal's quantile of P(|Z| <= z) = confidence, by bisection on erfc.
double normalTwoSided(double confidence) {
    double low = 0, high = 40;
    for (int i = 0; i < 200 && high - low > 1e-15 * high; ++i) {
        const double mid = (low + high) / 2;
        (std::erfc(mid / std::numbers::sqrt2) > 1 - confidence ? low : high) = mid;
    }
    return (low + high) / 2;
}

}  // namespace

double studentT(int df, double confidence) {
    if (df < 1 || !(confidence > 0 && confidence < 1)) return std::nan("");
    const double z = confidence == 0.95 ? 1.959963984540054 : normalTwoSided(confidence);
    if (df > 2000) {
        // Cornish-Fisher expansion; below 1e-12 off at this size.
        const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z, n = df;
        return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n) +
               (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n);
    }
    double low = z, high = 20;
    while (centralProbability(high, df) < confidence) high *= 2;
    for (int i = 0; i < 200 && high - low > 1e-13 * high; ++i) {
        const double mid = (low + high) / 2;
        (centralProbability(mid, df) < confidence ? low : high) = mid;
    }
    return (low + high) / 2;
}

double studentT95(int df) { return studentT(df, 0.95); }

Summary summarize(const std::vector<double>& samples) {
    Summary s;
    s.count = static_cast<int>(samples.size());
    if (samples.empty()) return s;
    const double n = static_cast<double>(samples.size());
    double largest = 0;
    for (double v : samples) largest = std::max(largest, std::fabs(v));
    // A power of two, so scaling is exact: scale * |v| < 1 for every sample,
    // the largest at least 1/2 unless that would take scale past the range.
    const double scale =
        largest > 0 && std::isfinite(largest) ? std::ldexp(1.0, std::min(-(std::ilogb(largest) + 1), 1023)) : 1;

    // Welford's running mean and sum of squared deviations, of the samples
    // scaled: nothing on the way overflows, and a constant gives 0 exactly.
    double mean = 0, squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = samples[i] * scale;
        const double delta = v - mean;
        mean += delta / static_cast<double>(i + 1);
        squares += delta * (v - mean);
    }
    double sum = 0;
    for (double v : samples) sum += v;
    s.mean = std::isfinite(sum) ? sum / n : mean / scale;
    if (samples.size() < 2) return s;

    const double scaledSd = std::sqrt(squares / (n - 1));
    const double sd = scaledSd / scale;
    const double halfWidth = studentT95(s.count - 1) * (scaledSd / std::sqrt(n)) / scale;
    if (!std::isfinite(sd)) {
        s.beyondRange = true;
        return s;
    }
    s.sd = sd;
    if (std::isfinite(halfWidth) && std::isfinite(*s.mean - halfWidth) && std::isfinite(*s.mean + halfWidth))
        s.halfWidth = halfWidth;
    else
        s.beyondRange = true;
    return s;
}

}  // namespace kavrin::experiment
