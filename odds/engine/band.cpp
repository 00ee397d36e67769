// The spread of a success estimate: exact binomial quantiles of the number of successful runs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine.h"

namespace odds {

std::pair<long, long> binomial_band(double success, long runs, double level) {
    if (success <= 0.0) return {0, 0};
    if (success >= 1.0) return {runs, runs};
    const double n = static_cast<double>(runs);
    // The probabilities of every count, from the most likely one outwards (each step a ratio
    // of neighbours), then scaled to sum to one.
    long mode = static_cast<long>(std::floor((n + 1.0) * success));
    mode = std::min(std::max(mode, 0L), runs);
    std::vector<double> p(static_cast<std::size_t>(runs) + 1, 0.0);
    const double odds = success / (1.0 - success);
    p[static_cast<std::size_t>(mode)] = 1.0;
    for (long k = mode; k < runs; ++k) p[k + 1] = p[k] * (n - k) / (k + 1) * odds;
    for (long k = mode; k > 0; --k) p[k - 1] = p[k] * k / (n - k + 1) / odds;
    double total = 0.0;
    for (double x : p) total += x;
    for (double& x : p) x /= total;
    // Equal tails: the lowest count whose lower tail (below it) stays within (1 - level) / 2,
    // and the highest count likewise from above.
    const double tail = (1.0 - level) / 2.0;
    long low = 0;
    double below = 0.0;
    while (low < runs && below + p[low] <= tail) below += p[low++];
    long high = runs;
    double above = 0.0;
    while (high > low && above + p[high] <= tail) above += p[high--];
    return {low, high};
}

}  // namespace odds
