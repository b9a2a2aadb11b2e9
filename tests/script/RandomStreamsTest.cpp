// The random streams: repeatable, independent, and drawing from the right
// distributions. Everything runs from fixed seeds, so it is deterministic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Random.h"
#include "kavrin/engine/TestHooks.h"

namespace {

using kavrin::random::uniform;

// Drawing moves the stream on, so two calls in a row give different numbers unless the seed is set
// again in between.
std::vector<double> draws(int stream, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(uniform(0, 1, stream));
    return out;
}

class ScriptRandomStreams : public ::testing::Test {
protected:
    // The generator's state is shared by the whole process; seeding before each test makes the
    // result independent of which tests ran earlier.
    void SetUp() override { kavrin::random::setseed(1); }
};

TEST_F(ScriptRandomStreams, TheSameSeedGivesTheSameSequence) {
    kavrin::random::setseed(7);
    auto a = draws(1, 50);
    // A second seed shows that the sequence really depends on it; a generator that ignored the
    // seed would pass the comparison of a and b alone.
    kavrin::random::setseed(8);
    auto other = draws(1, 50);
    kavrin::random::setseed(7);
    auto b = draws(1, 50);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
}

TEST_F(ScriptRandomStreams, ReseedPutsEveryStreamBackToItsStart) {
    auto a0 = draws(0, 10);
    auto a3 = draws(3, 10);
    // Without an argument the current seed is used again, and both streams start over, not just
    // the one drawn from last.
    kavrin::random::reseed();
    EXPECT_EQ(draws(0, 10), a0);
    EXPECT_EQ(draws(3, 10), a3);
}

TEST_F(ScriptRandomStreams, StreamsAreIndependent) {
    auto alone = draws(1, 20);
    kavrin::random::reseed();
    std::vector<double> interleaved;
    for (int i = 0; i < 20; ++i) {
        interleaved.push_back(uniform(0, 1, 1));
        uniform(0, 1, 2);
        // The stream between the draws is also used by another distribution, so however many
        // numbers normal takes, stream 1 must not notice.
        kavrin::random::normal(0, 1, 0);
    }
    EXPECT_EQ(interleaved, alone);
    kavrin::random::reseed();
    EXPECT_NE(draws(2, 20), alone);
}

TEST_F(ScriptRandomStreams, StreamNumbersAreTruncatedAndNegativeOnesAreStreamZero) {
    auto s1 = draws(1, 5);
    auto s0 = draws(0, 5);
    kavrin::random::reseed();
    // The engine's interface takes the stream as a script gives it, so 1.9 is cut to 1, not
    // rounded to 2. A negative stream such as -4 falls back to 0.
    for (double expected : s1) EXPECT_EQ(kavrin::api::uniform(0, 1, 1.9), expected);
    for (double expected : s0) EXPECT_EQ(uniform(0, 1, -4), expected);
}

TEST_F(ScriptRandomStreams, ForcedValuesComeFirstAsTheyAre) {
    auto natural = draws(0, 2);
    kavrin::random::reseed();
    const double forced[] = {42.0, -1.0};
    // The queue serves the next uniform draws whatever their stream, first stream 5, then stream
    // 0. The values are not scaled or clamped: -1 comes out of a draw from 0 to 10. Afterwards
    // stream 0 gives its natural start, so forced values use up none of its numbers.
    kavrin::random::forceNextUniforms(forced, 2);
    EXPECT_EQ(uniform(0, 1, 5), 42.0);
    EXPECT_EQ(kavrin::api::uniform(0, 10, 0), -1.0);
    EXPECT_EQ(draws(0, 2), natural);
}

struct Distribution {
    const char* name;
    std::function<double()> draw;
    double low, high;  // every draw lies in [low, high]
    double mean;       // of the distribution
    double tolerance;  // on the sample mean
};

TEST_F(ScriptRandomStreams, DistributionsHaveTheirRangeAndMean) {
    using namespace kavrin::random;
    // The means follow from the parameters. Triangular takes low, high and mode, so 0, 3, 0 gives
    // (0 + 3 + 0) / 3 = 1. Exponential and erlang add their location: 1 + 2 = 3 and 1 + 1 * 3 = 4.
    // Gamma is scale times shape, 2 * 3 = 6, and lognormal exp(0.5 * 0.5 / 2) = exp(0.125).
    const Distribution cases[] = {
        {"uniform", [] { return uniform(2, 5, 1); }, 2, 5, 3.5, 0.05},
        {"exponential", [] { return exponential(1, 2, 1); }, 1, INFINITY, 3.0, 0.08},
        {"normal", [] { return normal(10, 2, 1); }, -INFINITY, INFINITY, 10.0, 0.06},
        {"triangular", [] { return triangular(0, 6, 3, 1); }, 0, 6, 3.0, 0.05},
        {"triangular skewed", [] { return triangular(0, 3, 0, 1); }, 0, 3, 1.0, 0.03},
        {"lognormal", [] { return lognormal(0, 1, 0.5, 1); }, 0, INFINITY, std::exp(0.125), 0.03},
        {"weibull", [] { return weibull(0, 2, 1, 1); }, 0, INFINITY, 2.0, 0.06},
        {"gamma", [] { return gamma(0, 2, 3, 1); }, 0, INFINITY, 6.0, 0.12},
        {"gamma small shape", [] { return gamma(0, 1, 0.5, 1); }, 0, INFINITY, 0.5, 0.03},
        {"erlang", [] { return erlang(1, 1, 3, 1); }, 1, INFINITY, 4.0, 0.06},
        {"duniform", [] { return duniform(1, 6, 1); }, 1, 6, 3.5, 0.05},
        {"bernoulli", [] { return bernoulli(0.3, 1, 0, 1); }, 0, 1, 0.3, 0.02},
    };
    // The error of a sample mean shrinks with the root of the count, here about 141. For
    // uniform(2, 5) that is 0.87 / 141, about 0.006, well inside its tolerance of 0.05. Fewer
    // draws would need wider tolerances.
    constexpr int kDraws = 20000;
    for (const Distribution& d : cases) {
        SCOPED_TRACE(d.name);
        // Seeded anew for each row, so adding or moving a row does not change the numbers of the
        // others.
        kavrin::random::setseed(12345);
        double sum = 0;
        for (int i = 0; i < kDraws; ++i) {
            double x = d.draw();
            // Written as two comparisons that must hold, so a NaN fails too.
            ASSERT_TRUE(x >= d.low && x <= d.high) << x;
            sum += x;
        }
        EXPECT_NEAR(sum / kDraws, d.mean, d.tolerance);
    }
}

TEST_F(ScriptRandomStreams, DiscreteDrawsAreWholeAndReachBothEnds) {
    // Indexed by the drawn value itself, 1 to 6; place 0 stays unused.
    bool seen[7] = {};
    for (int i = 0; i < 2000; ++i) {
        double x = kavrin::random::duniform(1, 6, 0);
        ASSERT_EQ(x, std::trunc(x));
        seen[static_cast<int>(x)] = true;
    }
    for (int k = 1; k <= 6; ++k) EXPECT_TRUE(seen[k]) << k;
    EXPECT_EQ(kavrin::random::duniform(4, 4, 0), 4.0);
    // Bounds in the wrong order still give a draw between them.
    double swapped = kavrin::random::duniform(6, 1, 0);
    EXPECT_TRUE(swapped >= 1 && swapped <= 6);
}

TEST_F(ScriptRandomStreams, DegenerateParametersGiveFiniteAnswers) {
    using namespace kavrin::random;
    // Parameters that leave no spread, or a shape of zero or less, must not end in a division by
    // zero: the answer is the single possible value or the location. For bernoulli the chance runs
    // from 0 to 1, so 1 gives the first value, 5, and 0 the second, 6.
    EXPECT_EQ(triangular(2, 2, 2, 0), 2.0);
    EXPECT_EQ(weibull(1, 2, 0, 0), 1.0);
    EXPECT_EQ(gamma(1, 2, -1, 0), 1.0);
    EXPECT_TRUE(std::isfinite(erlang(0, 1, 0, 0)));
    EXPECT_EQ(bernoulli(1, 5, 6, 0), 5.0);
    EXPECT_EQ(bernoulli(0, 5, 6, 0), 6.0);
}

}  // namespace
