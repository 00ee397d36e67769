// The spread of a success estimate: exact binomial quantiles of the number of successful runs.
#include <cmath>

#include "engine.h"

namespace odds {
namespace {

/// n * D(k / n || p), the Kullback-Leibler exponent of the Chernoff bound: the chance of a
/// count at least as far from n * p as k is at most exp(-n * D).
double chernoff_exponent(double k, double n, double p) {
    const double a = k / n;
    double d = 0.0;
    if (a > 0.0) d += a * std::log(a / p);
    if (a < 1.0) d += (1.0 - a) * std::log((1.0 - a) / (1.0 - p));
    return n * d;
}

/// The first count of the walk: one above the highest count `j` at or below the mean whose
/// lower tail P(X <= j) is at most exp(-cut) by the bound; 0 when there is none.
long first_count(long runs, double p, double cut) {
    const double n = static_cast<double>(runs);
    const auto skipped = [&](long j) {
        return chernoff_exponent(static_cast<double>(j), n, p) >= cut;
    };
    long lo = 0, hi = static_cast<long>(std::floor(n * p));  // the exponent falls from lo to hi
    if (!skipped(lo)) return 0;
    if (skipped(hi)) return hi + 1;
    while (hi - lo > 1) {  // skipped(lo), !skipped(hi)
        const long mid = lo + (hi - lo) / 2;
        (skipped(mid) ? lo : hi) = mid;
    }
    return hi;
}

/// The last count of the walk, as first_count from the top: one below the lowest count `j` at
/// or above the mean whose upper tail P(X >= j) is at most exp(-cut); `runs` when there is none.
long last_count(long runs, double p, double cut) {
    const double n = static_cast<double>(runs);
    const auto skipped = [&](long j) {
        return chernoff_exponent(static_cast<double>(j), n, p) >= cut;
    };
    long lo = static_cast<long>(std::ceil(n * p)), hi = runs;  // the exponent grows from lo to hi
    if (!skipped(hi)) return runs;
    if (skipped(lo)) return lo - 1;
    while (hi - lo > 1) {  // !skipped(lo), skipped(hi)
        const long mid = lo + (hi - lo) / 2;
        (skipped(mid) ? hi : lo) = mid;
    }
    return lo;
}

}  // namespace

/// The band of a success chance of at most one half; band_for mirrors the others onto it.
static std::pair<long, long> band_up_to_half(double p, long runs, double level) {
    const double q = 1.0 - p, n = static_cast<double>(runs);
    const double tail = (1.0 - level) / 2.0;
    // 1. Where the walk starts and ends. Counts beyond [first, last] hold, by the Chernoff
    //    bound, at most exp(-cut) on each side: 2**-60 of a tail, below any rounding of the
    //    sums. The cut is held to 900 bits so that the weights below (1 at `last`, at most
    //    about (runs + 1) * exp(cut) at the mode) stay within a double's range; only a tail
    //    under 2**-840 is then summed less closely than to a double's precision.
    const double cut = std::fmin(-std::log(tail) + 60.0 * M_LN2, 900.0 * M_LN2);
    const long first = first_count(runs, p, cut), last = last_count(runs, p, cut);
    // 2. The weights, proportional to the binomial's terms, from `last` down to `first`, each
    //    from its neighbour by the ratio of the two: only their total and the weight at
    //    `first` are kept. Each step multiplies before it divides: where every term is a
    //    representable multiple of the one at `last` (a chance of 1/2 or 1/4 and few runs),
    //    every weight and sum is exact and a tail equal to (1 - level) / 2 is found equal.
    double weight = 1.0, total = 1.0;
    for (long k = last; k > first; --k) {
        const double kk = static_cast<double>(k);
        weight = weight * (kk * q) / ((n - kk + 1.0) * p);
        total += weight;
    }
    const double bottom = weight, share = tail * total;
    // 3. The lowest count whose lower tail (below it) stays within the share, walking up
    //    from `first`, and the highest count likewise walking down from `last`.
    long low = first;
    double below = 0.0;
    weight = bottom;
    while (low < last && below + weight <= share) {
        below += weight;
        const double kk = static_cast<double>(low);
        weight = weight * ((n - kk) * p) / ((kk + 1.0) * q);
        ++low;
    }
    long high = last;
    double above = 0.0;
    weight = 1.0;
    while (high > low && above + weight <= share) {
        above += weight;
        const double kk = static_cast<double>(high);
        weight = weight * (kk * q) / ((n - kk + 1.0) * p);
        --high;
    }
    return {low, high};
}

/// Walks only the counts that can hold a share of a tail, one term at a time, so that memory
/// stays constant and the time grows as the spread sqrt(runs * success * (1 - success)): about
/// 0.3 s at 2**40 runs and a chance of one half, on one core (bench/band.py). The package
/// refuses more runs: beyond 2**40 the walk takes far longer, and past 2**53 a count is no
/// longer exact in a double.
std::pair<long, long> binomial_band(double success, long runs, double level) {
    if (success <= 0.0) return {0, 0};
    if (success >= 1.0) return {runs, runs};
    // A chance above one half is the mirror of its complement (exact in a double there): the
    // walk's exact cases then hold on both sides.
    if (success > 0.5) {
        const std::pair<long, long> mirror = band_up_to_half(1.0 - success, runs, level);
        return {runs - mirror.second, runs - mirror.first};
    }
    return band_up_to_half(success, runs, level);
}

}  // namespace odds
