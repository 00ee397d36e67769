// The live session walked densely by cents. Between its stakes a session holds two-decimal
// balances (every stake and win is put to two decimals) or such a balance plus a half-stake
// refund, so its states are kept as arrays of weights indexed by whole cents (strip.h). Where a
// stake provably moves every balance by the same whole number of cents, a rung moves a whole
// array at once: one shifted sum for the wins, one for the lost stakes, one for the refunds;
// the rules' tests cut each array where they turn (cuts.h). States on the bottom rung are
// walked in stretches as wide as the least a won climb adds, upwards: no state of a stretch
// feeds another, and each is walked once, whichever win it follows.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "../progress.h"
#include "../rules.h"
#include "ladder.h"

namespace odds {
namespace live {
namespace {

/// The walk of one session by cents, on its proven ladder.
class Walk {
public:
    Walk(Session& session, const Ladder& ladder, const Poll& poll)
        : s_(session), b_(session.bounds()), la_partage_(ladder.la_partage), poll_(poll),
          start_(ladder.start), net_min_(ladder.net_min), grid_(ladder.grid), plain_(ladder.plain),
          rungs_(ladder.rungs), l_(ladder) {}

    /// The session's odds.
    LiveRunOdds run() {
        walk();
        return totals_.odds();
    }

private:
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
        // 1. The first state (first_pass): the wait it starts in, its 37/18 spins on average.
        const LiveState& st = s_.start();
        const auto ended = [&](int spins) {
            totals_.spun(spins);
            const rules::LiveOutcome word =
                rules::live_outcome(b_, st.balance, st.has_last, st.last);
            totals_.end(word, st.balance.as_double(), 1.0);
        };
        if (!first_pass(s_, ended)) return;
        if (st.waiting) totals_.spun(1.0 / kWin);
        const std::size_t first = static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);
        if (first >= rungs_.size()) unproven("a first rung off the ladder");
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
        bottoms_.reset(start, start + l_.run_span(first));
        if (first == 0) {
            bottoms_.w[0] = 1.0;
        } else {
            staked_.reset(start - rungs_[first].down, start - rungs_[first].down + 1);
            staked_.w[0] = 1.0;
            for (std::size_t counter = first; climb(counter); ++counter) {
            }
        }
        for (std::int64_t from = start; from < top; from += net_min_) {
            if (poll_)
                poll_(
                    share_of(static_cast<double>(from - start), static_cast<double>(top - start)));
            stretch(from, std::min(from + net_min_, top));
        }
        // 4. Balances that reached the goal with a win end there.
        end(bottoms_, pass_hi_, bottoms_.end(), 1.0, bottom.plain, plain_);
    }

    /// The balances of the bottom rung over [from, to): staked, then the ladder climbed until
    /// none of them is left.
    void stretch(std::int64_t from, std::int64_t to) {
        if (bottoms_.sum(from, std::min(to, pass_lo_)) != 0.0)
            unproven("a won balance below the loop test");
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
    // Inlined by force into the stretch's loop: left to itself, g++ 12 keeps it a call of its
    // own once this file holds only the session's odds, and live_run of (1, 1000, 100, 500)
    // at a table of 2000 took 30 us a call against 23 us inlined.
    [[gnu::always_inline]] inline bool climb(std::size_t counter) {
        const Rung& r = rungs_[counter];
        const double lost_share = la_partage_ ? kOther : kLose;
        const double placed = staked_.add_to(bottoms_, staked_.origin, staked_.end(), r.won, kWin);
        totals_.spun(placed);
        totals_.placed(placed, r.stake.as_double());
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
        if (counter + 1 >= rungs_.size()) unproven("a wait on the top rung");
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
    const bool la_partage_;
    const Poll& poll_;
    // The proven ladder (see ladder.h).
    const std::int64_t start_, net_min_;
    const Grid grid_;
    const Plain plain_;
    const std::vector<Rung>& rungs_;
    const Ladder& l_;
    std::int64_t pass_lo_ = 0, pass_hi_ = 0;  // where the loop test holds on the bottom rung
    Strip bottoms_, staked_, above_;
    Totals totals_;
};

}  // namespace

LiveRunOdds walk_cents(Session& session, const Ladder& ladder, const Poll& poll) {
    Walk walk(session, ladder, poll);
    return walk.run();
}

}  // namespace live
}  // namespace odds
