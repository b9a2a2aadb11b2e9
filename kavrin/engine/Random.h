// Random streams: one independent generator per stream number, each seeded
// from the model seed and the stream number, so the same seed gives the
// same run, bit for bit. Reset re-seeds every stream (a reset run repeats).
#pragma once

#include <cstdint>

#include "host/Export.h"

namespace kavrin::random {

KAVRIN_VISIBLE void setseed(std::uint64_t seed);  // also re-seeds
KAVRIN_VISIBLE std::uint64_t currentseed();       // 1 until a seed is set
KAVRIN_VISIBLE void reseed();                     // every stream back to its start

// Stream numbers are truncated toward zero; negative streams use stream 0.
KAVRIN_VISIBLE double uniform(double low, double high, int stream);
KAVRIN_VISIBLE double exponential(double location, double scale, int stream);
KAVRIN_VISIBLE double normal(double mean, double sd, int stream);
KAVRIN_VISIBLE double triangular(double min, double max, double mode, int stream);
KAVRIN_VISIBLE double lognormal(double location, double scale, double shape, int stream);
KAVRIN_VISIBLE double weibull(double location, double scale, double shape, int stream);
KAVRIN_VISIBLE double gamma(double location, double scale, double shape, int stream);
KAVRIN_VISIBLE double erlang(double location, double scale, double shape, int stream);
KAVRIN_VISIBLE double duniform(double low, double high, int stream);
KAVRIN_VISIBLE double bernoulli(double probability, double a, double b, int stream);

}  // namespace kavrin::random
