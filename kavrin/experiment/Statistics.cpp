#include "kavrin/experiment/Statistics.h"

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
    double sum = 0;
    for (double v : samples) sum += v;
    const double mean = sum / static_cast<double>(samples.size());
    s.mean = mean;
    if (samples.size() < 2) return s;
    double squares = 0;
    for (double v : samples) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / static_cast<double>(samples.size() - 1));
    s.sd = sd;
    s.halfWidth = studentT95(s.count - 1) * sd / std::sqrt(static_cast<double>(s.count));
    return s;
}

}  // namespace kavrin::experiment
