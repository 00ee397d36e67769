// The host's base-unit search, exactly: the chance that its estimates pick each candidate.
//
// Each candidate's estimate counts the successes of `runs` independent runs, a binomial count
// K_j at the candidate's exact success (a candidate that does not fit scores 0.0, as a count
// held at 0 would). The search returns the first candidate with the highest count, so
//
//     P(i is picked) = sum_k P(K_i = k) * prod_{j < i} P(K_j < k) * prod_{j > i} P(K_j <= k)
//
// (the earlier candidates must stay strictly below k, the later ones may tie). The sum is
// taken in one pass over the counts k, each candidate's probability of k made from that of
// k - 1 by the ratio of neighbours: nothing is stored per count, so memory does not grow with
// `runs`, and the time is one multiply-add per candidate and count.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine.h"
#include "progress.h"

namespace odds {
namespace {

/// Counts whose probability falls below this are left out. It keeps every walk clear of the
/// subnormals (below 2.2e-308, where a ratio of neighbours would lose its digits), and what it
/// leaves out, fewer than 1e7 counts below 1e-280 each, is far below any result's last bit.
constexpr double kNegligible = 1e-280;

/// How many counts the pass takes between two polls: about 1.5 ms for 10 candidates (0.09 us a
/// count, measured at 10**7 runs), far below a Ctrl-C's patience and the poll's own cost.
constexpr long kPollEvery = 1 << 14;

/// The binomial probabilities of one candidate's count, read in increasing order of the count.
/// They are walked upwards from the lowest count that is not negligible, each the one below
/// times the ratio of neighbours; the first one is found by walking down from the mode (where
/// the probability is largest) with the mode's probability taken as 1, and every value is
/// divided by the sum of the same upward walk, so the scale of the start cancels.
/// Starting at count 0 instead would start from (1 - p) ** runs, which underflows to 0.
class Counts {
public:
    /// Step 1: the degenerate counts. A success of 0 (or a candidate that does not fit) holds
    /// the count at 0, a success of 1 at `runs`: one count with probability 1.
    Counts(double success, long runs) : runs_(static_cast<double>(runs)) {
        if (success <= 0.0 || success >= 1.0) {
            low_ = high_ = success <= 0.0 ? 0 : runs;
            start_ = 1.0;
            return;
        }
        odds_ = success / (1.0 - success);
        // Step 2: down from the mode to the lowest count that is not negligible.
        long mode = static_cast<long>(std::floor((runs_ + 1.0) * success));
        mode = std::min(std::max(mode, 0L), runs);
        low_ = mode;
        start_ = 1.0;
        while (low_ > 0) {
            double below = start_ * static_cast<double>(low_) /
                           ((runs_ - static_cast<double>(low_) + 1.0) * odds_);
            if (below < kNegligible) break;
            start_ = below;
            --low_;
        }
        // Step 3: up from there to the highest count that is not negligible, summing the very
        // values that next() gives.
        double value = start_, total = 0.0;
        long k = low_;
        for (;;) {
            total += value;
            if (k == runs) break;
            double above = up(value, k);
            if (above < kNegligible && k >= mode) break;
            value = above;
            ++k;
        }
        high_ = k;
        scale_ = 1.0 / total;
    }

    long low() const { return low_; }
    long high() const { return high_; }

    /// P(K = k) for k = low(), low() + 1, ... in turn; 0 outside [low(), high()].
    double at(long k) {
        if (k < low_ || k > high_) return 0.0;
        if (k == low_) {
            value_ = start_;
        } else {
            value_ = up(value_, k - 1);
        }
        return value_ * scale_;
    }

private:
    /// The (unscaled) probability of count k + 1 from that of k.
    double up(double value, long k) const {
        const double kk = static_cast<double>(k);
        return value * ((runs_ - kk) / (kk + 1.0)) * odds_;
    }

    double runs_;
    double odds_ = 0.0;  // success / (1 - success)
    long low_ = 0, high_ = 0;
    double start_ = 1.0;  // the unscaled probability of count low_
    double scale_ = 1.0;  // 1 / the sum of the unscaled probabilities
    double value_ = 0.0;  // the unscaled probability of the count read last
};

}  // namespace

std::vector<double> search_pick_odds(const std::vector<double>& successes, long runs,
                                     const Poll& poll) {
    if (successes.empty()) throw std::invalid_argument("search_pick_odds needs a candidate");
    if (runs < 1) throw std::invalid_argument("search_pick_odds needs at least one run");
    for (double s : successes)
        if (!(s >= 0.0 && s <= 1.0))
            throw std::invalid_argument("a candidate's success must lie between 0 and 1");
    const std::size_t m = successes.size();
    std::vector<Counts> counts;
    counts.reserve(m);
    long first = runs, last = 0;
    for (double s : successes) {
        counts.emplace_back(s, runs);
        first = std::min(first, counts.back().low());
        last = std::max(last, counts.back().high());
    }
    // Per candidate: P(K = k), P(K <= k - 1) and P(K <= k), for the count k of the pass; below
    // `first` every cdf is 0 and no candidate can be picked there, above `last` nothing moves.
    std::vector<double> at(m), below(m, 0.0), upto(m, 0.0), later(m), picked(m, 0.0);
    for (long k = first; k <= last; ++k) {
        if ((k - first) % kPollEvery == kPollEvery - 1 && poll)
            poll(share_of(static_cast<double>(k - first), static_cast<double>(last - first + 1)));
        for (std::size_t j = 0; j < m; ++j) {
            at[j] = counts[j].at(k);
            below[j] = upto[j];
            upto[j] += at[j];
        }
        // later[i] = prod_{j > i} P(K_j <= k); the earlier ones' product is built on the way.
        double product = 1.0;
        for (std::size_t j = m; j-- > 0;) {
            later[j] = product;
            product *= upto[j];
        }
        double earlier = 1.0;
        for (std::size_t i = 0; i < m; ++i) {
            picked[i] += at[i] * earlier * later[i];
            earlier *= below[i];
        }
    }
    return picked;
}

}  // namespace odds
