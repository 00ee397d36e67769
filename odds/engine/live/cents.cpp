// The live session walked densely by cents. Between its stakes a session holds two-decimal
// balances (every stake and win is put to two decimals) or such a balance plus a half-stake
// refund, so its states are kept as arrays of weights indexed by whole cents (strip.h). Where a
// stake provably moves every balance by the same whole number of cents, a rung moves a whole
// array at once: one shifted sum for the wins, one for the lost stakes, one for the refunds;
// the rules' tests cut each array where they turn (cuts.h). States on the bottom rung are
// walked in stretches as wide as the least a won climb adds, upwards: no state of a stretch
// feeds another, and each is walked once, whichever win it follows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "../rules.h"
#include "cuts.h"
#include "session.h"
#include "strip.h"

namespace odds {
namespace live {
namespace {

// The most steps of the grid one array of the walk spans (32 MiB of weights); a session
// spread wider is replayed balance by balance, which holds only the balances it reaches.
constexpr std::int64_t kMostSteps = std::int64_t(1) << 22;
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
    Walk(Session& session, bool la_partage, const Poll& poll)
        : s_(session), b_(session.bounds()), cuts_(b_), la_partage_(la_partage), poll_(poll) {}

    /// The session's odds, or false when it lies outside what the walk can prove.
    bool run(LiveRunOdds& out) {
        try {
            if (!in_range()) return false;
            ladder();
            walk();
        } catch (const Outside&) {
            return false;
        }
        out = totals_.odds();
        return true;
    }

private:
    /// Whether every value of the session stays where the walk's error bounds hold.
    bool in_range() {
        if (!s_.rising()) return false;  // stakes of zero or below go the replay's way
        for (const Num* n : {&b_.initial_balance, &b_.floor, &b_.target}) {
            double v = n->as_double();
            if (!(std::fabs(v) < kLimit)) return false;
        }
        return cents_of(s_.balance(), start_);
    }

    /// Every rung a stake can reach (one that could be lost from below the target without
    /// passing the floor, within the table maximum), with its moves proven and its cuts.
    void ladder() {
        const double room = b_.target.as_double() - b_.floor.as_double() + 1.0;
        std::int64_t climb = 0, refunds = 0;
        for (int k = 0;; ++k) {
            const Num here = s_.rung(k);
            if (k > 0 && !(here.as_double() <= room && rules::live_table_takes(b_, here))) break;
            rungs_.push_back(rung(k, climb, refunds));
            if (k > 64) throw Outside();  // not reached: the room is below 2**30
        }
        to_grid();
    }

    /// Rung `k`: its moves in cents, proven for every balance of the walk and read from the
    /// rules at the starting one, and its cuts. `climb` and `refunds` sum the stakes and the
    /// refunds of the rungs up to it (a won climb on rung k lost every stake below).
    Rung rung(int k, std::int64_t& climb, std::int64_t& refunds) {
        Rung r;
        r.stake = s_.stake(k);
        const double s = r.stake.as_double();
        // Taking the stake off a balance that carries a refund: three roundings at most.
        if (!proven_cents(s, 100.0, 300.0 * kUlp, r.down)) throw Outside();
        // The win pays the stake back twice onto a two-decimal balance: two roundings.
        if (!proven_cents(s, 200.0, 200.0 * kUlp, r.won)) throw Outside();
        // Every won climb must move the level's balance on (the replay's NoEnd else): from
        // the balance it started from, 0 cents away, to `net` cents.
        climb += r.down;
        const std::int64_t net = r.won - climb;
        if (!rules::moves_on(s_.rising(), 0.0, static_cast<double>(net))) throw Outside();
        net_min_ = k == 0 ? net : std::min(net_min_, net);
        net_max_ = k == 0 ? net + refunds : std::max(net_max_, net + refunds);
        const Num here = s_.rung(k), above = s_.rung(k + 1);
        r.plain = cuts_.find(Plain{0.0, 1.0}, r.stake, here, above, 0.0);
        if (la_partage_) {
            const Num refund = rules::live_refund(r.stake);
            if (!cents_of(refund, r.refund_cents)) throw Outside();
            r.refund = refund.as_double();
            r.refunded = cuts_.find(Refunded{0.0, 1.0, r.refund}, r.stake, here, above, r.refund);
            refunds += r.refund_cents;
        }
        check_moves(r);
        return r;
    }

    /// Whether the rung's moves in cents are the rules' stake, win and refund at the starting
    /// balance (the proof above shows that they are the same at every other).
    void check_moves(const Rung& r) {
        const Num staked = rules::live_staked(s_.balance(), r.stake);
        std::int64_t at = 0, won = 0;
        if (!cents_of(staked, at) || at != start_ - r.down) throw Outside();
        if (!cents_of(rules::live_won(staked, r.stake), won) || won != at + r.won) throw Outside();
        if (la_partage_ && rules::live_refunded(staked, r.stake).as_double() !=
                               Refunded{0.0, 1.0, r.refund}(static_cast<double>(at)))
            throw Outside();
    }

    /// The grid: the largest step that every move is a multiple of (100 cents for whole
    /// amounts without refunds, 1 cent for 0.35), through the starting balance; then every
    /// move and cut in its steps.
    void to_grid() {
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
                for (std::int64_t* n : {&c->goes_from, &c->won_from, &c->keep_lo, &c->keep_hi})
                    *n = grid_.from(*n);
                for (int j = 1; j < c->spans; ++j) c->from[j] = grid_.from(c->from[j]);
            }
        }
        net_min_ /= step;
        net_max_ /= step;
        plain_ = Plain{static_cast<double>(grid_.offset), static_cast<double>(grid_.step)};
    }

    /// Ends the states of `from` over the indices [lo, hi) (weights times `factor`), each with
    /// the word of its span in the cut, its balance `value(n)`.
    template <class Value>
    void end(const Strip& from, std::int64_t lo, std::int64_t hi, double factor, const Cut& c,
             const Value& value) {
        lo = std::max(lo, from.origin);
        hi = std::min(hi, from.end());
        if (lo >= hi) return;
        int j = 1;
        while (c.from[j] <= lo) ++j;  // the span after the one that holds lo (a sentinel ends)
        for (std::int64_t a = lo; a < hi; a = c.from[j++]) {
            const std::int64_t b = std::min(hi, c.from[j]);
            totals_.end_each(c.words[j - 1], from.w.data() + (a - from.origin),
                             static_cast<std::size_t>(b - a), static_cast<double>(a), factor,
                             value);
        }
    }

    /// Ends the states after a lost stake that its tests stop: below and above the cut.
    template <class Value>
    void end_outside(const Strip& from, double factor, const Cut& c, const Value& value) {
        if (c.keep_lo >= c.keep_hi) return end(from, from.origin, from.end(), factor, c, value);
        end(from, from.origin, c.keep_lo, factor, c, value);
        end(from, c.keep_hi, from.end(), factor, c, value);
    }

    /// The whole session, level after level.
    void walk() {
        // 1. The first state: a wait it starts in, then the loop test of its first pass.
        const LiveState& st = s_.start();
        const auto ended = [&](int spins) {
            totals_.spun(spins);
            const rules::LiveOutcome word =
                rules::live_outcome(b_, st.balance, st.has_last, st.last);
            totals_.end(word, st.balance.as_double(), 1.0);
        };
        std::size_t first = static_cast<std::size_t>(st.counter);
        if (st.waiting) {
            if (!sit_out(s_, ended)) return;
            totals_.spun(1.0 / kWin);
            ++first;
        }
        if (!s_.goes_on(st.balance, static_cast<int>(first))) return ended(0);
        if (first >= rungs_.size()) throw Outside();  // not reached: the loop test passed
        // 2. Where the loop test cuts a level's balances (after a win, on the bottom rung):
        // from a won climb the balance lies above a balance that passed, so only the goal
        // stops it.
        const Rung& bottom = rungs_.front();
        pass_lo_ = bottom.plain.goes_from;
        pass_hi_ = bottom.plain.won_from;
        // 3. Every balance on the bottom rung, whichever win it follows: a won climb moves a
        // balance on by net_min_ steps at least, so the balances of a stretch that wide get
        // nothing from each other and are walked together, stretch after stretch upwards.
        // A first state above the bottom rung climbs from there: its wins land on the bottom
        // rung above it (each won climb nets at least what a climb from the bottom nets), at
        // most the stakes of the rungs below it further than a climb from the bottom reaches.
        const std::int64_t start = grid_.at(start_);
        const std::int64_t top = std::max(pass_hi_, start + 1);
        std::int64_t below = 0;
        for (std::size_t k = 0; k < first; ++k) below += rungs_[k].down;
        if (top + net_max_ + below - start > kMostSteps) throw Outside();
        bottoms_.reset(start, top + net_max_ + below);
        if (first == 0) {
            bottoms_.w[0] = 1.0;
        } else {
            staked_.reset(start - rungs_[first].down, start - rungs_[first].down + 1);
            staked_.w[0] = 1.0;
            for (std::size_t counter = first; climb(counter); ++counter) {
            }
        }
        for (std::int64_t from = start; from < top; from += net_min_) {
            if (poll_) poll_();
            stretch(from, std::min(from + net_min_, top));
        }
        // 4. Balances that reached the goal with a win end there.
        end(bottoms_, pass_hi_, bottoms_.end(), 1.0, bottom.plain, plain_);
    }

    /// The balances of the bottom rung over [from, to): staked, then the ladder climbed until
    /// none of them is left.
    void stretch(std::int64_t from, std::int64_t to) {
        if (bottoms_.sum(from, std::min(to, pass_lo_)) != 0.0) throw Outside();
        const std::int64_t lo = std::max(pass_lo_, from);
        const std::int64_t hi = std::min(pass_hi_, to);
        if (lo >= hi) return;
        const Rung& bottom = rungs_.front();
        staked_.reset(lo - bottom.down, hi - bottom.down);
        if (bottoms_.add_to(staked_, lo, hi, -bottom.down, 1.0) == 0.0) return;
        for (std::size_t counter = 0; !staked_.empty(); ++counter)
            if (!climb(counter)) return;
    }

    /// The balances staked on rung `counter`: won (onto the bottom rung of a later stretch), or
    /// lost (the stake gone, or half of it back on zero at a la partage table), and then ended
    /// or left to wait for their chance and stake the rung above. False when none waits.
    bool climb(std::size_t counter) {
        const Rung& r = rungs_[counter];
        const double lost_share = la_partage_ ? kOther : kLose;
        totals_.spun(staked_.add_to(bottoms_, staked_.origin, staked_.end(), r.won, kWin));
        end_outside(staked_, lost_share, r.plain, plain_);
        if (la_partage_)
            end_outside(staked_, kZero, r.refunded, Refunded{plain_.offset, plain_.step, r.refund});
        // The rest sit out spins until their chance comes up (37/18 spins on average), then
        // stake the rung above.
        const std::int64_t plain_lo = std::max(r.plain.keep_lo, staked_.origin);
        const std::int64_t plain_hi = std::min(r.plain.keep_hi, staked_.end());
        std::int64_t refund_lo = 0, refund_hi = 0;
        if (la_partage_) {
            refund_lo = std::max(r.refunded.keep_lo, staked_.origin);
            refund_hi = std::min(r.refunded.keep_hi, staked_.end());
        }
        if (plain_lo >= plain_hi && refund_lo >= refund_hi) return false;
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
        if (waiting == 0.0) return false;
        totals_.spun(waiting / kWin);
        above_.trim();
        std::swap(staked_, above_);
        return true;
    }

    Session& s_;
    const rules::LiveBounds& b_;
    const Cuts cuts_;
    bool la_partage_;
    const Poll& poll_;
    std::int64_t start_ = 0;                  // the cents of the session's starting balance
    std::int64_t net_min_ = 0, net_max_ = 0;  // how far a won climb moves a balance on
    std::int64_t pass_lo_ = 0, pass_hi_ = 0;  // where the loop test holds on the bottom rung
    Grid grid_;
    Plain plain_{0.0, 1.0};  // a plain balance of the grid
    std::vector<Rung> rungs_;
    Strip bottoms_, staked_, above_;
    Totals totals_;
};

}  // namespace

bool walk_cents(Session& session, bool la_partage, const Poll& poll, LiveRunOdds& odds) {
    Walk walk(session, la_partage, poll);
    return walk.run(odds);
}

}  // namespace live
}  // namespace odds
