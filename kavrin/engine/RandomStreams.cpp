// The model's random streams.
//
// A substream's seed mixes the stream's own with where the two objects
// stand in the tree (each node's name and rank up to the root), not with
// their ids, so that the same model built again, or a scenario of it,
// gives every member the same draws.
//
// Every stream is its own 64-bit Mersenne Twister, created on first use and
// seeded from (model seed, stream number) through splitmix64, so streams do
// not overlap in any way a model could notice and adding draws on one stream
// never shifts another. The generator's output is fixed by the C++ standard;
// every transform below is written out here rather than taken from
// std::*_distribution, whose results differ between standard libraries, so
// a seed gives the same run bit for bit wherever the host is built.
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <numbers>
#include <random>
#include <unordered_map>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Random.h"
#include "kavrin/engine/TestHooks.h"

namespace kavrin::random {
namespace {

Streams& streams() { return kavrin::detail::engine().streams; }

int streamNumber(int stream) { return stream < 0 ? 0 : stream; }

// Where n stands: the names and ranks of n and every node above it.
std::uint64_t placeOf(TreeNode* n) {
    std::uint64_t h = 0x6A09E667F3BCC908ull;
    for (TreeNode* a = n; a; a = a->parent) {
        std::uint64_t name = 0xCBF29CE484222325ull;
        for (const char* c = a->name.c_str(); *c; ++c)
            name = (name ^ static_cast<unsigned char>(*c)) * 0x100000001B3ull;
        h = splitmix64(h ^ name ^ static_cast<std::uint64_t>(api::getrank(a)) << 40);
    }
    return h;
}

// A uniform number in [0, 1) from the top 53 bits of one draw.
double unit(int stream) {
    std::uint64_t bits = streams().draw(streamNumber(stream)) >> 11;
    return static_cast<double>(bits) * 0x1.0p-53;
}

// A uniform number in (0, 1]: safe under a logarithm.
double unitOpenAtZero(int stream) { return 1.0 - unit(stream); }

// Standard normal by Box-Muller; both uniforms are drawn on every call (the
// second value is not kept), so a stream's position depends only on the
// number of calls.
double standardNormal(int stream) {
    double r = std::sqrt(-2.0 * std::log(unitOpenAtZero(stream)));
    double angle = 2.0 * std::numbers::pi * unit(stream);
    return r * std::cos(angle);
}

// Gamma with unit scale (Marsaglia and Tsang); shape below 1 is boosted by
// one and corrected with a uniform power.
double standardGamma(double shape, int stream) {
    if (!(shape > 0.0)) return 0.0;
    if (shape < 1.0) {
        double boosted = standardGamma(shape + 1.0, stream);
        return boosted * std::pow(unitOpenAtZero(stream), 1.0 / shape);
    }
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = standardNormal(stream);
        double v = 1.0 + c * x;
        if (v <= 0.0) continue;
        v = v * v * v;
        double u = unitOpenAtZero(stream);
        if (u < 1.0 - 0.0331 * x * x * x * x) return d * v;
        if (std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) return d * v;
    }
}

}  // namespace

std::mt19937_64& Streams::open(int number) {
    auto it = generators.find(number);
    if (it == generators.end()) {
        std::uint64_t mixed = splitmix64(splitmix64(seed) ^ static_cast<std::uint64_t>(number));
        it = generators.emplace(number, std::mt19937_64(mixed)).first;
    }
    lastNumber = number;
    last = &it->second;
    if (static_cast<unsigned>(number) < kDirect) direct[number] = last;
    return *last;
}

std::uint64_t Streams::substreamKey(std::uint64_t codeId, std::uint64_t firstId, int number) {
    using kavrin::detail::nodeFromId;
    TreeNode* code = nodeFromId(codeId);
    TreeNode* member = nodeFromId(firstId);
    TreeNode* owner = code ? api::ownerobject(code) : nullptr;
    if (!owner || !member || owner == member || !(member->kind == kindObject || member->attributes)) return 0;
    const std::uint64_t ownerId = kavrin::detail::registry().idOf(owner);
    if (ownerId != lastPair.ownerId || firstId != lastPair.memberId)
        lastPair = {ownerId, firstId, splitmix64(placeOf(owner)) ^ splitmix64(placeOf(member) + 0x9E3779B97F4A7C15ull)};
    const std::uint64_t key =
        splitmix64(splitmix64(splitmix64(seed) ^ static_cast<std::uint64_t>(number)) ^ lastPair.places);
    return key ? key : 1;
}

std::uint64_t Streams::drawInContext(int number) {
    if (context.shared) return stream(number)();
    Recent* known = nullptr;
    for (Recent& r : recent)
        if (r.stream == number && r.codeId == context.codeId && r.firstId == context.firstId) {
            known = &r;
            break;
        }
    if (!known) {
        known = &recent[nextRecent];
        *known = Recent{context.codeId, context.firstId, number, substreamKey(context.codeId, context.firstId, number)};
        nextRecent = (nextRecent + 1) % kRecent;
    }
    if (!known->key) {
        context.shared = true;
        return stream(number)();
    }
    if (!known->found || known->moves != substreams.moves()) {
        known->found = &substreams.find(known->key);
        known->moves = substreams.moves();
    }
    context.stream = number;
    context.last = known->found;
    return known->found->next();
}

void setseed(std::uint64_t seed) {
    streams().seed = seed;
    reseed();
}

void reseed() { streams().dropAll(); }

std::uint64_t currentseed() { return streams().seed; }

double uniform(double low, double high, int stream) {
#if KAVRIN_TESTING
    auto& forced = streams().forced;
    if (!forced.empty()) {
        double value = forced.front();
        forced.pop_front();
        return value;
    }
#endif
    return low + (high - low) * unit(stream);
}

double exponential(double location, double scale, int stream) {
    return location + scale * -std::log(unitOpenAtZero(stream));
}

double normal(double mean, double sd, int stream) { return mean + sd * standardNormal(stream); }

double triangular(double min, double max, double mode, int stream) {
    if (max < min) std::swap(min, max);
    if (mode < min) mode = min;
    if (mode > max) mode = max;
    double u = unit(stream);
    double width = max - min;
    if (!(width > 0.0)) return min;
    double split = (mode - min) / width;
    if (u < split) return min + std::sqrt(u * width * (mode - min));
    return max - std::sqrt((1.0 - u) * width * (max - mode));
}

// location + scale * exp(shape * Z): scale is the median of the unshifted
// variable, shape the standard deviation of its logarithm.
double lognormal(double location, double scale, double shape, int stream) {
    return location + scale * std::exp(shape * standardNormal(stream));
}

double weibull(double location, double scale, double shape, int stream) {
    double e = -std::log(unitOpenAtZero(stream));
    if (!(shape > 0.0)) return location;
    return location + scale * std::pow(e, 1.0 / shape);
}

double gamma(double location, double scale, double shape, int stream) {
    return location + scale * standardGamma(shape, stream);
}

// The sum of shape exponentials of mean scale; shape is truncated toward
// zero and taken as at least 1.
double erlang(double location, double scale, double shape, int stream) {
    long long k = std::isfinite(shape) && shape >= 1.0 ? static_cast<long long>(shape) : 1;
    if (k > 1'000'000) k = 1'000'000;
    double sum = 0.0;
    for (long long i = 0; i < k; ++i) sum -= std::log(unitOpenAtZero(stream));
    return location + scale * sum;
}

// An integer between the two bounds, both included; the bounds are
// truncated toward zero and may come in either order.
double duniform(double low, double high, int stream) {
    double a = std::trunc(low);
    double b = std::trunc(high);
    if (!std::isfinite(a) || !std::isfinite(b)) return a;
    if (b < a) std::swap(a, b);
    double value = a + std::floor(unit(stream) * (b - a + 1.0));
    return value > b ? b : value;
}

double bernoulli(double probability, double a, double b, int stream) { return unit(stream) < probability ? a : b; }

#if KAVRIN_TESTING
void forceNextUniforms(const double* values, int count) {
    if (!values) return;
    for (int i = 0; i < count; ++i) streams().forced.push_back(values[i]);
}
#endif

}  // namespace kavrin::random

namespace kavrin::api {

double uniform(double low, double high, double stream) {
    return kavrin::random::uniform(low, high, Variant::truncate(stream));
}

}  // namespace kavrin::api
