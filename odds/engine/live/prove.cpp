// The proof that a live session's ladder stays on whole cents: every rung's stake, win and
// refund moves every balance a dense walk holds by the same whole number of cents (bounded
// roundings), each of the session's tests turns where the searches found it (cuts.h), and the
// grid of the walks is the largest step every move is a multiple of.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "../rules.h"
#include "ladder.h"

namespace odds {
namespace live {
namespace {

/// The proof of a session's ladder on whole cents (see ladder.h), rung by rung.
class Prover {
public:
    Prover(Session& session, bool la_partage, Ladder& ladder)
        : s_(session), b_(session.bounds()), cuts_(b_), l_(ladder) {
        l_ = Ladder();
        l_.la_partage = la_partage;
    }

    /// Whether every value of the session stays where the walk's error bounds hold, and then
    /// whether every rung's moves and cuts are proven.
    bool run() {
        if (!s_.rising()) return false;  // stakes of zero or below go the replay's way
        for (const Num* n : {&b_.initial_balance, &b_.floor, &b_.target}) {
            double v = n->as_double();
            if (!(std::fabs(v) < kLimit)) return false;
        }
        return cents_of(s_.balance(), l_.start) && ladder();
    }

private:
    /// Every rung a stake can reach (one that could be lost from below the target without
    /// passing the floor, within the table maximum), with its moves proven and its cuts.
    bool ladder() {
        const double room = b_.target.as_double() - b_.floor.as_double() + 1.0;
        std::int64_t climb = 0, refunds = 0;
        // The room lies below 2**30 (in_range), so the stakes pass it within 64 rungs.
        for (int k = 0; k <= 64; ++k) {
            const Num here = s_.rung(k);
            if (k > 0 && !(here.as_double() <= room && rules::live_table_takes(b_, here))) {
                to_grid();
                return true;
            }
            Rung r;
            if (!rung(k, climb, refunds, r)) return false;
            l_.rungs.push_back(r);
        }
        return false;
    }

    /// Rung `k` into `r`: its moves in cents, proven for every balance of the walk and read
    /// from the rules at the starting one, and its cuts. `climb` and `refunds` sum the stakes
    /// and the refunds of the rungs up to it (a won climb on rung k lost every stake below).
    bool rung(int k, std::int64_t& climb, std::int64_t& refunds, Rung& r) {
        r.stake = s_.stake(k);
        const double s = r.stake.as_double();
        // Taking the stake off a balance that carries a refund: three roundings at most.
        if (!proven_cents(s, 100.0, 300.0 * kUlp, r.down)) return false;
        // The win pays the rules' payout onto a two-decimal balance: two roundings. The payout
        // is a multiple of the stake, its cents the payout of one unit times 100 (200 for the
        // stake back twice, so that s * 200 is rounded once, as the session's sum is).
        const double payout_cents = rules::payout(1.0) * 100.0;
        if (!proven_cents(s, payout_cents, 200.0 * kUlp, r.won)) return false;
        // Every won climb must move the level's balance on (the replay's NoEnd else): from
        // the balance it started from, 0 cents away, to `net` cents.
        climb += r.down;
        const std::int64_t net = r.won - climb;
        if (!rules::moves_on(s_.rising(), 0.0, static_cast<double>(net))) return false;
        l_.net_min = k == 0 ? net : std::min(l_.net_min, net);
        l_.net_max = k == 0 ? net + refunds : std::max(l_.net_max, net + refunds);
        const Num here = s_.rung(k), above = s_.rung(k + 1);
        if (!cuts_.find(Plain{0.0, 1.0}, r.stake, here, above, 0.0, r.plain)) return false;
        if (l_.la_partage) {
            const Num refund = rules::live_refund(r.stake);
            if (!cents_of(refund, r.refund_cents)) return false;
            r.refund = refund.as_double();
            if (!cuts_.find(Refunded{0.0, 1.0, r.refund}, r.stake, here, above, r.refund,
                            r.refunded))
                return false;
            refunds += r.refund_cents;
        }
        return moves_hold(r);
    }

    /// Whether the rung's moves in cents are the rules' stake, win and refund at the starting
    /// balance (the proof above shows that they are the same at every other).
    bool moves_hold(const Rung& r) {
        const Num staked = rules::live_staked(s_.balance(), r.stake);
        std::int64_t at = 0, won = 0;
        if (!cents_of(staked, at) || at != l_.start - r.down) return false;
        if (!cents_of(rules::live_won(staked, r.stake), won) || won != at + r.won) return false;
        return !l_.la_partage || rules::live_refunded(staked, r.stake).as_double() ==
                                     Refunded{0.0, 1.0, r.refund}(static_cast<double>(at));
    }

    /// The grid: the largest step that every move is a multiple of (100 cents for whole
    /// amounts without refunds, 1 cent for 0.35), through the starting balance; then every
    /// move and cut in its steps.
    void to_grid() {
        std::int64_t step = 0;
        for (const Rung& r : l_.rungs)
            step = std::gcd(std::gcd(step, r.down), std::gcd(r.won, r.refund_cents));
        Grid& grid = l_.grid;
        grid.step = step;
        grid.offset = ((l_.start % step) + step) % step;
        for (Rung& r : l_.rungs) {
            r.down /= step;
            r.won /= step;
            r.refund_cents /= step;
            for (Cut* c : {&r.plain, &r.refunded}) {
                for (std::int64_t* n : {&c->goes_from, &c->won_from, &c->keep_lo, &c->keep_hi})
                    *n = grid.from(*n);
                for (int j = 1; j < c->spans; ++j) c->from[j] = grid.from(c->from[j]);
            }
        }
        l_.net_min /= step;
        l_.net_max /= step;
        l_.plain = Plain{static_cast<double>(grid.offset), static_cast<double>(grid.step)};
        // The floor's cents, rounded down, and a cent below: no balance of the walk lies lower.
        l_.floor_index =
            grid.from(static_cast<std::int64_t>(std::floor(b_.floor.as_double() * 100.0)) - 1);
    }

    Session& s_;
    const rules::LiveBounds& b_;
    const Cuts cuts_;
    Ladder& l_;
};

}  // namespace

bool prove_ladder(Session& session, bool la_partage, Ladder& ladder) {
    Prover prover(session, la_partage, ladder);
    return prover.run();
}

}  // namespace live
}  // namespace odds
