// A live session's ladder proven on whole cents: every stake, win and refund moves a balance by
// the same whole number of cents wherever a dense walk takes it, and each of the session's
// tests turns at one place of an array of balances (cuts.h). The walks by cents and by levels
// move their weights by it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "cuts.h"
#include "session.h"
#include "strip.h"

namespace odds {
namespace live {

/// The most steps of the grid the walk by cents' strip of bottom balances spans (32 MiB of
/// weights); a session spread wider is replayed balance by balance, which holds only the
/// balances it reaches.
constexpr std::int64_t kMostSteps = std::int64_t(1) << 22;

/// Chances below this are not followed by the walks by levels and (on long rows) by cents spin
/// by spin: each adds them to the chance it leaves out, its tail.
constexpr double kNegligible = 1e-30;

/// The most bytes the rows of the walk by cents spin by spin take, and so the most weights
/// they hold: a budget, not a count of rows, so that a session spread wide over few rungs and
/// one spread narrow over many are held alike. With what else a walk holds (its ends, the
/// odds before it, the interpreter) a session within it stays under a gibibyte: measured,
/// (0.05, 10000, 100, 5000) at a la partage table, 138 rows of 673,848 cents (709 MiB), peaks
/// at 763 MiB. Beyond it, a session is walked state by state.
constexpr std::int64_t kMostRowBytes = std::int64_t(768) << 20;
constexpr std::int64_t kMostCells = kMostRowBytes / static_cast<std::int64_t>(sizeof(double));

/// One rung of the ladder as the dense walks use it.
struct Rung {
    // The moves in cents while the ladder is worked out, then in steps of the grid.
    Num stake;                      // the stake placed: round(base_unit, 2) on the bottom rung
    std::int64_t down = 0;          // what it takes off the balance
    std::int64_t won = 0;           // what a win adds to the staked balance
    double refund = 0.0;            // round(stake * 0.5, 2), given back on zero at la partage
    std::int64_t refund_cents = 0;  // what the refund adds
    Cut plain, refunded;            // after a lost stake, without and with the refund
};

/// A session's ladder in steps of its grid: every rung a stake can reach (one that could be
/// lost from below the target without passing the floor, within the table maximum), its moves
/// and its cuts, proven for every balance a dense walk holds.
struct Ladder {
    std::vector<Rung> rungs;
    Grid grid;
    Plain plain{0.0, 1.0};                  // a plain balance of the grid
    std::int64_t start = 0;                 // the cents of the session's starting balance
    std::int64_t net_min = 0, net_max = 0;  // how far a won climb moves a balance on
    std::int64_t floor_index = 0;           // below every balance a walk holds
    bool la_partage = false;

    /// The grid index of the starting balance.
    std::int64_t start_index() const { return grid.at(start); }
    /// The stakes of the rungs below `first`, in steps: how far a climb from rung `first`
    /// started below a climb from the bottom.
    std::int64_t below(std::size_t first) const {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < first && k < rungs.size(); ++k) sum += rungs[k].down;
        return sum;
    }
    /// The steps the walk by cents' strip of bottom balances spans, from the start on rung
    /// `first` to beyond the goal by a won climb.
    std::int64_t run_span(std::size_t first) const {
        const std::int64_t s = start_index();
        return std::max(rungs.front().plain.won_from, s + 1) + net_max + below(first) - s;
    }
    /// The rows of the walk by cents spin by spin, from the start on rung `first`: the indices
    /// [spread_base(), spread_top(first)), from the floor to beyond the goal by a won climb,
    /// and a margin of two each side.
    std::int64_t spread_base() const { return std::min(start_index(), floor_index) - 2; }
    std::int64_t spread_top(std::size_t first) const {
        return std::max(rungs.front().plain.won_from, start_index() + 1) + net_max + below(first) +
               2;
    }
};

/// Whether the session's ladder is proven on whole cents: true with `ladder` filled in, false
/// where a value lies beyond the proofs' error bounds, a stake, win or refund is not a whole
/// number of cents at every balance, a won climb does not move the balance on, or a test does
/// not turn where the searches found it.
bool prove_ladder(Session& session, bool la_partage, Ladder& ladder);

/// The session's odds by the dense walk over cents, on its proven ladder. The poll's share:
/// the bottom balances walked against their span.
LiveRunOdds walk_cents(Session& session, const Ladder& ladder, const Poll& poll);

/// The cells of the rows the walk by cents spin by spin holds for a session starting on rung
/// `first`: a row of the span per rung and waiting, three spins of them, and the ends.
std::int64_t spread_cells(const Ladder& ladder, std::size_t first);

/// The most levels the walk by levels takes: its chances by level and waits grow about as the
/// levels to the power 1.5 (some 600 MB at 10,000 levels).
constexpr std::int64_t kMostLevels = std::int64_t(1) << 14;

/// The levels of a session starting on rung `first` whose won climbs all move it on by the
/// same whole cents: the levels up to the goal.
inline std::int64_t levels_to_goal(const Ladder& ladder, std::size_t first) {
    const std::int64_t from = ladder.start_index() + ladder.net_min + ladder.below(first);
    return 2 +
           std::max<std::int64_t>(0, ladder.rungs.front().plain.won_from - from) / ladder.net_min;
}

/// The session's spread walked by levels (see live_distribution), on its proven ladder, where
/// no zero gives anything back and every won climb moves the balance on by the same whole
/// cents: into `out` (but its odds and walk, which the caller sets; the walk reads
/// out.odds.expected_spins for the poll's share), its final balances over every session.
void spread_levels(Session& session, const Ladder& ladder, const Poll& poll, LiveDistribution& out);

/// The balances a session walked by levels (see spread_levels) from rung `first` can end on,
/// ascending, without the first state's own: every level's climb that loses every stake, and
/// the goal's level.
std::vector<double> level_ends(const Ladder& ladder, std::size_t first);

/// The session's odds as live_run gives them, told to the poll given.
using OddsOf = std::function<LiveRunOdds(const Poll& poll)>;

/// The session's spread (final balances and spin counts, all and those of "Won") walked
/// densely by cents, one spin at a time, on its proven ladder, into `out` (but its walk, which
/// the caller sets), with its odds from `odds`: called once, on one of the walk's threads
/// beside the walk where it takes more than one (the poll is then the walk's, which stops the
/// odds when it stops), else first. The walk's share of the poll reads their mean spin count
/// once they are in. `ints`, for an int session with refunds, whose paths hold ints until a
/// zero gives half a stake back and floats after: the balances (ascending) its paths end on
/// without a refund, listed as ints (the same number reached as an int and as a float is one
/// value, the int).
void spread_cents(Session& session, const Ladder& ladder, const Poll& poll, const OddsOf& odds,
                  LiveDistribution& out, const std::vector<double>* ints = nullptr);

}  // namespace live
}  // namespace odds
