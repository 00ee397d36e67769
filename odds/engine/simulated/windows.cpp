// The dense windows of a simulated run: a window of a block's balances that provably takes the
// same decisions and is shifted alike by every operation is moved as a whole; one that is not
// is split by parity (a rounding tie) or in halves, down to balances replayed alone.
#include "windows.h"

#include "../wheel.h"

namespace odds {
namespace simulated {

/// Windows of fewer balances are not tried as a whole: three is the least whose ends and
/// first neighbour tell the rest.
constexpr std::size_t kLeastWindow = 3;
/// Windows of fewer balances that do not move as a whole are replayed balance by balance
/// rather than halved again.
constexpr std::size_t kLeastHalved = 8;
/// A window split by parity after a tie in the last level is tried by parity first when it
/// holds at least this many balances.
constexpr std::size_t kLeastParitySplit = 6;

void Windows::walk_block(const Binade& b, const Block& block, Builder& next) {
    std::size_t lo = 0, hi = block.weight.size();
    while (lo < hi && block.weight[lo] == 0.0) ++lo;
    while (hi > lo && block.weight[hi - 1] == 0.0) --hi;
    if (lo < hi) walk_window(b, block, lo, hi - 1, 1, next);
}

/// The balances lo..hi of a block (step 1) as two windows of one parity each.
void Windows::walk_parities(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                            Builder& next) {
    walk_window(b, block, lo, hi - (hi - lo) % 2, 2, next);
    walk_window(b, block, lo + 1, hi - (hi - lo - 1) % 2, 2, next);
}

/// The balances lo, lo + step, ... up to hi of a block: moved as a whole when they provably
/// move alike, else split by parity (a rounding tie) or in halves.
void Windows::walk_window(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                          std::size_t step, Builder& next) {
    while (lo < hi && block.weight[lo] == 0.0) lo += step;
    while (hi > lo && block.weight[hi] == 0.0) hi -= step;
    const std::size_t count = (hi - lo) / step + 1;
    // A tie found in the last level is usually found again: try the parities first.
    if (step == 1 && count >= kLeastParitySplit && split_parity)
        return walk_parities(b, block, lo, hi, next);
    if (count >= kLeastWindow) {
        const Move m = move_window(b, block, lo, hi, step, next);
        if (m == Move::moved) return;
        if (m == Move::parity && step == 1) {
            split_parity = true;
            return walk_parities(b, block, lo, hi, next);
        }
    }
    if (count < kLeastHalved) {
        for (std::size_t i = lo; i <= hi; i += step) {
            const double w = block.weight[i];
            if (w != 0.0)
                replay(Num::real(value_at(b, block.origin + static_cast<std::int64_t>(i))), w,
                       next);
        }
        return;
    }
    const std::size_t mid = lo + (count / 2 - 1) * step;
    walk_window(b, block, lo, mid, step, next);
    walk_window(b, block, mid + step, hi, step, next);
}

/// The chains of a window's two ends at once, in doubles: 1 when both make the same spins to
/// the same end and every step's results at both ends lie in one binade no finer than exp's,
/// with the low end's chain in low_; 0 when not; -1, with nothing traced, when a stake is an
/// integer beyond doubles.
int Windows::trace_ends(double low, double high, int exp) {
    low_.clear(true);
    WindowEndSteps steps(s_.limits, low, high, exp, low_);
    const std::size_t spins = walk_chain(steps, s_.stakes);
    if (spins == kNotWalked) return -1;
    if (!ended_alike(steps.ends, s_.limits.target_d)) return 0;
    low_.spins = spins;
    low_.final = Num::real(steps.ends.bl);
    low_.success = rules::reached(steps.ends.bl, s_.limits.target_d);
    return 1;
}

/// trace_ends in numbers, where a stake is an integer beyond doubles: both ends' chains
/// (the low one in low_), and whether they end alike within one binade a step.
bool Windows::ends_alike_in_numbers(double low, double high, int exp) {
    trace(s_.limits, s_.stakes, Num::real(low), low_);
    trace(s_.limits, s_.stakes, Num::real(high), high_);
    if (high_.spins != low_.spins || high_.success != low_.success) return false;
    const std::uint64_t finest = biased(exp);
    for (std::size_t k = 0; k < low_.spins; ++k) {
        if (!same_grid(low_.after[k], high_.after[k], finest) ||
            !same_grid(low_.won[k], high_.won[k], finest))
            return false;
    }
    return true;
}

/// Moves the balances lo, lo + step, ... up to hi (at least three) at once when every one
/// of them takes the same decisions and every operation shifts it by the same amount.
/// Every balance is a multiple of the grid g and every result lies in one binade whose
/// grid divides g, so each rounding depends on the balance only through a tie, and a tie
/// only through the parity of the balance's grid position: equal shifts for the first two
/// balances and equal decisions at both ends (every test is monotone in the balance) cover
/// all of them. `parity` when only the shifts differed (a tie: the two parities apart will
/// move), `split` when anything else did.
Windows::Move Windows::move_window(const Binade& b, const Block& block, std::size_t lo,
                                   std::size_t hi, std::size_t step, Builder& next) {
    // 1. The window's ends and the first one's neighbour.
    const std::size_t count = (hi - lo) / step + 1;
    hi = lo + (count - 1) * step;
    const double b0 = value_at(b, block.origin + static_cast<std::int64_t>(lo));
    const double b1 = value_at(b, block.origin + static_cast<std::int64_t>(lo + step));
    const double bn = value_at(b, block.origin + static_cast<std::int64_t>(hi));
    // 2. Both ends take the same decisions, every result of theirs within one binade.
    const int ends = s_.limits.doubles ? trace_ends(b0, bn, b.exp) : -1;
    if (ends == 0) return Move::split;
    if (ends < 0 && !ends_alike_in_numbers(b0, bn, b.exp)) return Move::split;
    // 3. Members of one parity move as one (they sit an even number of grid steps apart, so
    // every rounding treats them alike); neighbours of both parities, only when the second one
    // is shifted as the first.
    const std::size_t spins = low_.spins;
    const double shift = b1 - b0;  // the distance of two neighbours, signed
    if (step % 2 == 1) {
        trace(s_.limits, s_.stakes, Num::real(b1), next_);
        if (next_.spins != spins || next_.success != low_.success) return Move::split;
        for (std::size_t k = 0; k < spins; ++k)
            if (next_.after[k] - low_.after[k] != shift || next_.won[k] - low_.won[k] != shift)
                return Move::parity;
    }
    // 4. The window moves as one: its weight and moment, its wins, its ends, its stakes (the
    // same for every member).
    const double* w = block.weight.data() + lo;
    double total = 0.0, moment = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        total += w[i * step];
        moment += w[i * step] * static_cast<double>(i);
    }
    emit(b, w, count, step, total, next);
    s_.totals.end(low_.final.as_double(), shift, total, moment, s_.chances.losses(spins),
                  low_.success);
    s_.totals.placed(total * s_.stakes.placed(spins, s_.chances));
    return Move::moved;
}

/// The wins of a window that moves as one (its chain in low_) as emissions into the next
/// level, and the spins they reach.
void Windows::emit(const Binade& b, const double* w, std::size_t count, std::size_t step,
                   double total, Builder& next) {
    const std::size_t first = next.emissions.size();
    const double* power = s_.chances.powers(low_.spins);
    for (std::size_t k = 0; k < low_.spins; ++k) {
        const double reach = power[k];
        s_.totals.spin(total * reach);
        const double won = low_.won[k];
        const Binade t = binade_of(won);
        const std::int64_t start = index_of(won);
        const std::int64_t ratio = std::int64_t(1) << (b.exp - t.exp);
        const std::int64_t stride = b.sign * t.sign * ratio * static_cast<std::int64_t>(step);
        const double factor = reach * kWin;
        // Most stakes' wins land on the same few shifts: one sum per shift.
        bool merged = false;
        for (std::size_t j = first; j < next.emissions.size() && !merged; ++j) {
            Emission& o = next.emissions[j];
            if (o.target == t && o.start == start && o.stride == stride) {
                o.factor += factor;
                merged = true;
            }
        }
        if (!merged) next.emissions.push_back({w, count, step, t, start, stride, factor});
    }
}

}  // namespace simulated
}  // namespace odds
