// The live session walked densely by cents. Between its stakes a session holds two-decimal
// balances (every stake and win is put to two decimals) or such a balance plus a half-stake
// refund, so its states are kept as arrays of weights indexed by whole cents (on a grid of the
// largest step every move is a multiple of). Where a stake provably moves every balance by the
// same whole number of cents (the operands' rounding errors, bounded for values below 2**30,
// cannot reach a half cent), a rung moves a whole array at once: one shifted sum for the wins,
// one for the lost stakes, one for the refunds. Every test the session makes is monotone in
// the balance, so it cuts an array at one index, found once per rung on the exact numbers.
// States on the bottom rung are walked in stretches as wide as the least a won climb adds,
// upwards: no state of a stretch feeds another, and each is walked once, whichever win it
// follows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "live.h"

namespace odds {
namespace live {
namespace {

// Amounts below 2**28 keep every balance and stake of a walked session below 2**30, where the
// spacing of doubles is at most 2**-23: kUlp bounds one rounding error with room to spare.
constexpr double kLimit = 268435456.0;    // 2**28
constexpr double kUlp = 1.0 / 4194304.0;  // 2**-22
// The most steps of the grid one array of the walk spans (32 MiB of weights); a session
// spread wider is replayed balance by balance, which holds only the balances it reaches.
constexpr std::int64_t kMostSteps = std::int64_t(1) << 22;

/// Leaves the dense walk for the replay: a stake, win or refund whose cents are not proven.
struct Outside {};

/// The double that round(x, 2) gives for n cents: n / 100, correctly rounded.
inline double cents_value(std::int64_t n) { return static_cast<double>(n) / 100.0; }

/// The cents of a two-decimal number (an integer, or the double nearest n / 100), or false.
bool cents_of(const Num& x, std::int64_t& n) {
    const auto limit = static_cast<std::int64_t>(kLimit);
    if (!x.is_float) {
        if (x.i >= limit || x.i <= -limit) return false;
        n = x.i * 100;
        return true;
    }
    if (!(std::fabs(x.f) < kLimit)) return false;
    n = std::llround(x.f * 100.0);
    return cents_value(n) == x.f;
}

/// The whole cents k nearest `factor` * s, when adding or taking off `factor` / 100 * s from
/// a balance whose error is at most `slack` cents provably lands k cents away: no half cent
/// is within reach of the errors.
bool proven_cents(double s, double factor, double slack, std::int64_t& k) {
    if (!(std::fabs(s) < 2 * kLimit)) return false;
    const double t = s * factor;
    k = std::llround(t);
    const double err = std::fabs(t - static_cast<double>(k)) + std::fabs(t) * 0x1p-52 + slack;
    return err < 0.49;
}

/// The first n at which a test monotone in n (false, then true) holds, searched from a guess.
template <class Test>
std::int64_t first_true(const Test& test, std::int64_t guess) {
    constexpr std::int64_t kFar = std::int64_t(1) << 40;
    std::int64_t lo, hi, step = 1;  // test(lo) fails, test(hi) holds
    if (test(guess)) {
        hi = guess;
        lo = guess - 1;
        while (test(lo)) {
            hi = lo;
            lo -= step;
            step *= 2;
            if (lo < -kFar) throw Outside();
        }
    } else {
        lo = guess;
        hi = guess + 1;
        while (!test(hi)) {
            lo = hi;
            hi += step;
            step *= 2;
            if (hi > kFar) throw Outside();
        }
    }
    while (hi - lo > 1) {
        std::int64_t mid = lo + (hi - lo) / 2;
        (test(mid) ? hi : lo) = mid;
    }
    return hi;
}

/// The cents nearest a double (a guess for first_true).
std::int64_t guess_cents(double v) {
    if (!(std::fabs(v) < 2 * kLimit)) throw Outside();
    return std::llround(v * 100.0);
}

/// The cents the walk's balances can take: offset + i * step for whole i, as every stake, win
/// and refund moves a balance by a multiple of the step. A strip's index i stands for them.
struct Grid {
    std::int64_t offset = 0, step = 1;

    /// The first index whose cents are n or more.
    std::int64_t from(std::int64_t n) const {
        const std::int64_t d = n - offset;
        return d >= 0 ? (d + step - 1) / step : -((-d) / step);
    }
    /// The index of n cents, or INT64_MIN when the grid does not hold them.
    std::int64_t at(std::int64_t n) const {
        if (n == INT64_MIN || (n - offset) % step != 0) return INT64_MIN;
        return (n - offset) / step;
    }
};

/// The balance of a state at index i: its two-decimal value.
struct Plain {
    double offset, step;
    double operator()(double i) const { return (offset + i * step) / 100.0; }
};

/// The balance of a state at index i with a refund added (and not rounded again).
struct Refunded {
    double offset, step, refund;
    double operator()(double i) const { return (offset + i * step) / 100.0 + refund; }
};

/// Weights on the grid: w[i] belongs to the index origin + i.
struct Strip {
    std::int64_t origin = 0;
    std::vector<double> w;

    std::int64_t end() const { return origin + static_cast<std::int64_t>(w.size()); }
    bool empty() const { return w.empty(); }

    /// Zeros over [lo, hi), reusing the storage.
    void reset(std::int64_t lo, std::int64_t hi) {
        origin = lo;
        w.assign(static_cast<std::size_t>(std::max<std::int64_t>(hi - lo, 0)), 0.0);
    }

    /// Drops the zero weights at both ends.
    void trim() {
        std::size_t lo = 0, hi = w.size();
        while (lo < hi && w[lo] == 0.0) ++lo;
        while (hi > lo && w[hi - 1] == 0.0) --hi;
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(hi), w.end());
        w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(lo));
        origin += static_cast<std::int64_t>(lo);
    }

    /// dst[n + shift] += factor * w[n] for the cents n in [lo, hi) of this strip (dst covers
    /// them); returns the sum of those weights.
    double add_to(Strip& dst, std::int64_t lo, std::int64_t hi, std::int64_t shift,
                  double factor) const {
        lo = std::max(lo, origin);
        hi = std::min(hi, end());
        if (lo >= hi) return 0.0;
        if (lo + shift < dst.origin || hi + shift > dst.end()) throw Outside();  // not reached
        const double* in = w.data() + (lo - origin);
        double* out = dst.w.data() + (lo + shift - dst.origin);
        const std::size_t count = static_cast<std::size_t>(hi - lo);
        // Two running sums: one would wait on its own last addition at every weight.
        double s0 = 0.0, s1 = 0.0;
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2) {
            out[i] += factor * in[i];
            out[i + 1] += factor * in[i + 1];
            s0 += in[i];
            s1 += in[i + 1];
        }
        if (i < count) {
            out[i] += factor * in[i];
            s0 += in[i];
        }
        return s0 + s1;
    }

    /// The sum of the weights over the cents [lo, hi).
    double sum(std::int64_t lo, std::int64_t hi) const {
        lo = std::max(lo, origin);
        hi = std::min(hi, end());
        double s0 = 0.0, s1 = 0.0;
        std::int64_t n = lo;
        for (; n + 2 <= hi; n += 2) {
            s0 += w[static_cast<std::size_t>(n - origin)];
            s1 += w[static_cast<std::size_t>(n + 1 - origin)];
        }
        if (n < hi) s0 += w[static_cast<std::size_t>(n - origin)];
        return s0 + s1;
    }

    /// The weights over the cents [lo, hi) and their sum times each balance `value(n)`.
    template <class Value>
    std::pair<double, double> moments(std::int64_t lo, std::int64_t hi, const Value& value) const {
        lo = std::max(lo, origin);
        hi = std::min(hi, end());
        if (lo >= hi) return {0.0, 0.0};
        const double* in = w.data() + (lo - origin);
        const std::size_t count = static_cast<std::size_t>(hi - lo);
        // The cents as doubles, counted up exactly (they stay far below 2**53).
        double n = static_cast<double>(lo);
        double t0 = 0.0, t1 = 0.0, m0 = 0.0, m1 = 0.0;
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2, n += 2.0) {
            t0 += in[i];
            t1 += in[i + 1];
            m0 += in[i] * value(n);
            m1 += in[i + 1] * value(n + 1.0);
        }
        if (i < count) {
            t0 += in[i];
            m0 += in[i] * value(n);
        }
        return {t0 + t1, m0 + m1};
    }
};

/// Where the tests after a lost stake cut the staked balances, by their cents n: the states
/// in [keep_lo, keep_hi) wait for a hit; the others end, with the outcome word of their
/// balance (the same cuts for the plain balance and for the one with the refund added).
struct Cut {
    std::int64_t keep_lo = 0, keep_hi = 0;
    std::int64_t stake_from = 0;   // the rung's own stake can be lost from here on (loop test)
    std::int64_t won_from = 0;     // the balance reaches the target from here on
    std::int64_t lost_below = 0;   // below here the balance less the stake is under the floor
    std::int64_t tie = INT64_MIN;  // the balance equal to the initial one, if any
};

/// One rung of the ladder as the walk uses it.
struct Rung {
    // The moves in cents while the ladder is worked out, then in steps of the grid.
    Num stake;                      // the stake placed: round(base_unit, 2) on the bottom rung
    std::int64_t down = 0;          // what it takes off the balance
    std::int64_t won = 0;           // what a win adds to the staked balance
    double refund = 0.0;            // round(stake * 0.5, 2), given back on zero at la partage
    std::int64_t refund_cents = 0;  // what the refund adds
    Cut plain, refunded;            // after a lost stake, without and with the refund
};

/// The walk of one session.
class Walk {
public:
    Walk(Amounts& a, bool la_partage, const Poll& poll)
        : a_(a), la_partage_(la_partage), poll_(poll) {}

    /// The session's odds, or false when it lies outside what the walk can prove.
    bool run(LiveRunOdds& out) {
        try {
            if (!in_range()) return false;
            ladder();
            walk();
        } catch (const Outside&) {
            return false;
        }
        out = odds_;
        return true;
    }

private:
    /// Whether every value of the session stays where the walk's error bounds hold.
    bool in_range() {
        if (!a_.rising) return false;  // stakes of zero or below go the replay's way
        for (const Num* n : {&a_.initial_balance, &a_.floor, &a_.target}) {
            double v = n->as_double();
            if (!(std::fabs(v) < kLimit)) return false;
        }
        return cents_of(a_.balance, start_);
    }

    /// Where the tests after a lost stake `stake` (on the rung whose unrounded stake is
    /// `here`, below `above`) cut the balances `value(n)`.
    template <class Value>
    Cut cut(const Value& value, const Num& stake, const Num& here, const Num& above,
            double offset) {
        auto balance = [&value](std::int64_t n) {
            return Num::real(value(static_cast<double>(n)));
        };
        auto at_least_floor = [&](const Num& s) {
            return [&, s](std::int64_t n) { return ge(sub(balance(n), s), a_.floor); };
        };
        auto at_target = [&](std::int64_t n) { return ge(balance(n), a_.target); };
        const double floor = a_.floor.as_double(), target = a_.target.as_double();
        auto guess = [&](const Num& s) { return guess_cents(floor + s.as_double() - offset); };
        Cut c;
        c.won_from = first_true(at_target, guess_cents(target - offset));
        c.lost_below = first_true(at_least_floor(stake), guess(stake));
        c.stake_from = first_true(at_least_floor(here), guess(here));
        if (le(above, a_.max_color) && le(here, a_.max_color)) {
            c.keep_lo = std::max(first_true(at_least_floor(above), guess(above)), c.stake_from);
            c.keep_hi = std::max(c.keep_lo, c.won_from);
        }
        const std::int64_t near = guess_cents(a_.initial_balance.as_double() - offset);
        for (std::int64_t n = near - 1; n <= near + 1; ++n)
            if (eq(balance(n), a_.initial_balance)) c.tie = n;
        return c;
    }

    /// Every rung a stake can reach (one that could be lost from below the target without
    /// passing the floor, within the table maximum), with its cents proven.
    void ladder() {
        const double room = a_.target.as_double() - a_.floor.as_double() + 1.0;
        std::int64_t climb = 0, refunds = 0;
        for (int k = 0;; ++k) {
            const Num unrounded = a_.rung(k);  // a copy: rung(k + 1) may move the list
            if (k > 0 && !(unrounded.as_double() <= room && le(unrounded, a_.max_color))) break;
            Rung r;
            r.stake = k == 0 ? a_.bottom : unrounded;
            const double s = r.stake.as_double();
            // Taking the stake off a balance that carries a refund: three roundings at most.
            if (!proven_cents(s, 100.0, 300.0 * kUlp, r.down)) throw Outside();
            // The win pays the stake back twice onto a two-decimal balance: two roundings.
            if (!proven_cents(s, 200.0, 200.0 * kUlp, r.won)) throw Outside();
            // Every won climb must move the level's balance on (the replay's NoEnd else).
            climb += r.down;
            const std::int64_t net = r.won - climb;
            if (net <= 0) throw Outside();
            net_min_ = k == 0 ? net : std::min(net_min_, net);
            net_max_ = k == 0 ? net + refunds : std::max(net_max_, net + refunds);
            const Num here = a_.rung(k), above = a_.rung(k + 1);
            r.plain = cut(Plain{0.0, 1.0}, r.stake, here, above, 0.0);
            if (la_partage_) {
                Num refund = round2(times(r.stake, 0.5));
                if (!cents_of(refund, r.refund_cents)) throw Outside();
                r.refund = refund.as_double();
                r.refunded = cut(Refunded{0.0, 1.0, r.refund}, r.stake, here, above, r.refund);
                refunds += r.refund_cents;
            }
            rungs_.push_back(r);
            if (k > 64) throw Outside();  // not reached: the room is below 2**30
        }
        // The grid: the largest step that every move is a multiple of (100 cents for whole
        // amounts without refunds, 1 cent for 0.35), through the starting balance.
        std::int64_t step = 0;
        for (const Rung& r : rungs_)
            step = std::gcd(std::gcd(step, r.down), std::gcd(r.won, r.refund_cents));
        grid_.step = step;
        grid_.offset = ((start_ % step) + step) % step;
        for (Rung& r : rungs_) {
            r.down /= step;
            r.won /= step;
            r.refund_cents /= step;
            for (Cut* c : {&r.plain, &r.refunded}) {
                c->keep_lo = grid_.from(c->keep_lo);
                c->keep_hi = grid_.from(c->keep_hi);
                c->stake_from = grid_.from(c->stake_from);
                c->won_from = grid_.from(c->won_from);
                c->lost_below = grid_.from(c->lost_below);
                c->tie = grid_.at(c->tie);
            }
        }
        net_min_ /= step;
        net_max_ /= step;
    }

    /// Ends the states of `from` over the cents [lo, hi) (weights times `factor`), each with
    /// the outcome word its balance `value(n)` gives: the cut's indices split the range.
    template <class Value>
    void close(const Strip& from, std::int64_t lo, std::int64_t hi, double factor, const Cut& c,
               const Value& value) {
        lo = std::max(lo, from.origin);
        hi = std::min(hi, from.end());
        if (lo >= hi) return;
        auto end = [&](double& word, std::int64_t a, std::int64_t b) {
            if (a >= b) return;
            std::pair<double, double> m = from.moments(a, b, value);
            word += factor * m.first;
            odds_.expected_final_balance += factor * m.second;
        };
        const std::int64_t won = std::max(lo, std::min(hi, c.won_from));
        end(odds_.won, won, hi);
        // Below the target: "Lost" under the cut, "Table Limit" from it on, and "Tied" at the
        // initial balance itself wherever it lies.
        const std::int64_t lost = std::max(lo, std::min(won, c.lost_below));
        if (c.tie >= lo && c.tie < won) {
            end(odds_.tied, c.tie, c.tie + 1);
            end(odds_.lost, lo, std::min(lost, c.tie));
            end(odds_.lost, std::max(lo, c.tie + 1), lost);
            end(odds_.table_limit, lost, std::max(lost, c.tie));
            end(odds_.table_limit, std::max(lost, c.tie + 1), won);
        } else {
            end(odds_.lost, lo, lost);
            end(odds_.table_limit, lost, won);
        }
    }

    /// Ends the states after a lost stake that its tests stop: below and above the cut.
    template <class Value>
    void close_outside(const Strip& from, double factor, const Cut& c, const Value& value) {
        if (c.keep_lo >= c.keep_hi) return close(from, from.origin, from.end(), factor, c, value);
        close(from, from.origin, c.keep_lo, factor, c, value);
        close(from, c.keep_hi, from.end(), factor, c, value);
    }

    /// The whole session, level after level.
    void walk() {
        // The first pass's loop test, on the session's own balance.
        if (!a_.may_go_on(a_.balance, 0)) {
            const Num& b = a_.balance;
            (ge(b, a_.target)            ? odds_.won
             : eq(b, a_.initial_balance) ? odds_.tied
                                         : odds_.table_limit) += 1.0;
            odds_.expected_final_balance = b.as_double();
            return;
        }
        // Where the loop test cuts a level's balances (after a win, on the bottom rung): from
        // a won climb the balance lies above a balance that passed, so only the goal stops it.
        const Rung& bottom = rungs_.front();
        const std::int64_t pass_lo = bottom.plain.stake_from;
        const std::int64_t pass_hi = bottom.plain.won_from;
        const double lost_share = la_partage_ ? kOther : kLose;
        const Plain plain{static_cast<double>(grid_.offset), static_cast<double>(grid_.step)};
        // Every balance on the bottom rung, whichever win it follows: a won climb moves a
        // balance on by net_min_ steps at least, so the balances of a stretch that wide get
        // nothing from each other and are walked together, stretch after stretch upwards.
        const std::int64_t start = grid_.at(start_);
        const std::int64_t top = std::max(pass_hi, start + 1);
        if (top + net_max_ - start > kMostSteps) throw Outside();
        bottoms_.reset(start, top + net_max_);
        bottoms_.w[0] = 1.0;
        for (std::int64_t from = start; from < top; from += net_min_) {
            if (poll_) poll_();
            const std::int64_t to = std::min(from + net_min_, top);
            if (bottoms_.sum(from, std::min(to, pass_lo)) != 0.0) throw Outside();
            const std::int64_t lo = std::max(pass_lo, from);
            const std::int64_t hi = std::min(pass_hi, to);
            if (lo >= hi) continue;
            staked_.reset(lo - bottom.down, hi - bottom.down);
            if (bottoms_.add_to(staked_, lo, hi, -bottom.down, 1.0) == 0.0) continue;
            for (std::size_t counter = 0; !staked_.empty(); ++counter) {
                const Rung& r = rungs_[counter];
                // Staked: won, or lost (the stake gone, or half of it back on zero at a la
                // partage table).
                odds_.expected_spins +=
                    staked_.add_to(bottoms_, staked_.origin, staked_.end(), r.won, kWin);
                close_outside(staked_, lost_share, r.plain, plain);
                if (la_partage_)
                    close_outside(staked_, kZero, r.refunded,
                                  Refunded{plain.offset, plain.step, r.refund});
                // The rest sit out spins until their chance comes up (37/18 spins on average),
                // then stake the rung above.
                const std::int64_t plain_lo = std::max(r.plain.keep_lo, staked_.origin);
                const std::int64_t plain_hi = std::min(r.plain.keep_hi, staked_.end());
                std::int64_t refund_lo = 0, refund_hi = 0;
                if (la_partage_) {
                    refund_lo = std::max(r.refunded.keep_lo, staked_.origin);
                    refund_hi = std::min(r.refunded.keep_hi, staked_.end());
                }
                if (plain_lo >= plain_hi && refund_lo >= refund_hi) break;
                if (counter + 1 >= rungs_.size()) throw Outside();  // not reached: see ladder()
                const Rung& up = rungs_[counter + 1];
                const std::int64_t shift = r.refund_cents - up.down;
                std::int64_t lo_above = INT64_MAX, hi_above = INT64_MIN;
                if (plain_lo < plain_hi) {
                    lo_above = plain_lo - up.down;
                    hi_above = plain_hi - up.down;
                }
                if (refund_lo < refund_hi) {
                    lo_above = std::min(lo_above, refund_lo + shift);
                    hi_above = std::max(hi_above, refund_hi + shift);
                }
                above_.reset(lo_above, hi_above);
                double waiting =
                    lost_share * staked_.add_to(above_, plain_lo, plain_hi, -up.down, lost_share);
                if (refund_lo < refund_hi)
                    waiting += kZero * staked_.add_to(above_, refund_lo, refund_hi, shift, kZero);
                if (waiting == 0.0) break;
                odds_.expected_spins += waiting / kWin;
                above_.trim();
                std::swap(staked_, above_);
            }
        }
        // Balances that reached the goal with a win end there.
        close(bottoms_, pass_hi, bottoms_.end(), 1.0, bottom.plain, plain);
    }

    Amounts& a_;
    bool la_partage_;
    const Poll& poll_;
    std::int64_t start_ = 0;                  // the cents of the session's starting balance
    std::int64_t net_min_ = 0, net_max_ = 0;  // how far a won climb moves a balance on
    Grid grid_;
    std::vector<Rung> rungs_;
    Strip bottoms_, staked_, above_;
    LiveRunOdds odds_;
};

}  // namespace

bool walk_cents(Amounts& amounts, bool la_partage, const Poll& poll, LiveRunOdds& odds) {
    Walk walk(amounts, la_partage, poll);
    return walk.run(odds);
}

}  // namespace live
}  // namespace odds
