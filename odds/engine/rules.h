// The ladder's rules, each written once: every walk of a run (the plain replay and each fast
// path) asks these functions rather than restating a test. They are templates on the number
// type where a fast path works in plain doubles; the exact numbers (`Num`) and doubles give
// the same answer wherever a fast path is allowed to use doubles.
#pragma once

#include <type_traits>

#include "number.h"

namespace odds {
namespace rules {

// The fast paths' numbers: a double, and two or four doubles in lanes (a comparison true as a
// lane of all ones). Each rule below is written once for them all, beside its exact form on
// `Num`; the four lanes' operations must be inlined into the code compiled for AVX2 that asks
// them (number.h), so the rules for them are too.
template <class D>
struct fast : std::false_type {};
template <>
struct fast<double> : std::true_type {};
#ifdef AMBER_LANES
template <>
struct fast<Lanes> : std::true_type {};
#endif
#ifdef AMBER_AVX2
template <>
struct fast<Quad> : std::true_type {};
#endif
template <class D>
using if_fast = std::enable_if_t<fast<D>::value, int>;

/// a < b on the run's numbers: exact for `Num`, plain for doubles, lane by lane in lanes.
inline bool less(const Num& a, const Num& b) { return lt(a, b); }
template <class D, if_fast<D> = 0>
[[gnu::always_inline]] inline auto less(const D& a, const D& b) {
    return a < b;
}

// ---------------------------------------------------------------------------------------------
// Both runs
// ---------------------------------------------------------------------------------------------

/// Whether a won climb moved the balance on: the balance after the win lies beyond `from`, the
/// balance the climb started from, in the direction the run's stakes move it (`rising` when the
/// bottom stake is positive). Only such paths are summed: one that does not move on could come
/// back to a balance it held, and its run is refused (NoEnd).
template <class N>
auto moves_on(bool rising, const N& from, const N& won) {
    return rising ? less(from, won) : less(won, from);
}

/// What a won stake pays onto the balance it left: the stake back twice (both runs).
inline Num payout(const Num& stake) { return twice(stake); }
inline double payout(double stake) { return stake * 2.0; }

/// The run's floor: a stake must leave the balance at or above it.
inline Num floor_of(const Num& initial_balance, const Num& max_loss) {
    return sub(initial_balance, max_loss);
}

/// The run's target: reaching it is success.
inline Num target_of(const Num& initial_balance, const Num& goal) {
    return add(initial_balance, goal);
}

// ---------------------------------------------------------------------------------------------
// The simulated run
// ---------------------------------------------------------------------------------------------

/// a >= b on the run's numbers.
inline bool at_least(const Num& a, const Num& b) { return ge(a, b); }
template <class D, if_fast<D> = 0>
[[gnu::always_inline]] inline auto at_least(const D& a, const D& b) {
    return a >= b;
}

/// The stake of rung 0, where every climb starts: the base unit rounded to two decimals.
inline Num bottom_stake(const Num& base_unit) { return round2(base_unit); }

/// The stake of rung k + 1, taken after the stake of rung k is lost: twice that stake.
inline Num stake_above(const Num& stake) { return twice(stake); }

/// Whether the run makes no spin at all: a bottom stake of zero never moves the balance, and
/// the run ends where it started.
inline bool never_spins(const Num& bottom) { return eq(bottom, Num::integer(0)); }

/// What taking a stake leaves of the balance.
inline Num staked(const Num& balance, const Num& stake) { return sub(balance, stake); }
template <class D, if_fast<D> = 0>
[[gnu::always_inline]] inline D staked(const D& balance, double stake) {
    return balance - stake;
}

/// The loop test, before each spin: the run stakes on `balance`, leaving `after`, while
/// `after` stays at or above the floor and the target is not yet reached.
template <class N>
auto keeps_playing(const N& balance, const N& after, const N& floor, const N& target) {
    return at_least(after, floor) && less(balance, target);
}

/// The balance after `stake` wins, out of what taking it left: (balance - stake) + the payout.
inline Num won(const Num& after, const Num& stake) { return add(after, payout(stake)); }
template <class D, if_fast<D> = 0>
[[gnu::always_inline]] inline D won(const D& after, double stake) {
    return after + payout(stake);
}

/// Whether a run that stopped with `balance` succeeded: it reached the target.
template <class N>
auto reached(const N& balance, const N& target) {
    return at_least(balance, target);
}

// ---------------------------------------------------------------------------------------------
// The live session
// ---------------------------------------------------------------------------------------------
// The session's numbers are exact (`Num`) in both of its walks. Its tests are written as
// the tests they are built from (the goal, the floor, the table), each monotone in the balance,
// so that the walk by cents can cut arrays of balances where each of them turns; the composite
// tests below are the only statement of how they combine.

/// The numbers a live session compares its balances with, fixed for the whole session.
struct LiveBounds {
    Num initial_balance;  // the rounded initial balance: ending on it is "Tied"
    Num floor;            // initial_balance - max_loss: a stake must be losable down to it
    Num target;           // initial_balance + goal: reaching it is "Won"
    Num table_maximum;    // the largest stake the table takes
};

/// The session's bounds, fixed for the whole session: its three amounts each put to two
/// decimals, in the session's order (the initial balance, the goal, the loss limit), then the
/// target and the floor from the rounded initial balance.
inline LiveBounds live_bounds(const Num& initial_balance, const Num& goal, const Num& max_loss,
                              const Num& table_maximum) {
    const Num initial = round2(initial_balance);
    const Num rounded_goal = round2(goal);
    const Num rounded_loss = round2(max_loss);
    return {initial, floor_of(initial, rounded_loss), target_of(initial, rounded_goal),
            table_maximum};
}

/// How a live session ended.
enum class LiveOutcome { won, lost, tied, table_limit };

/// The stake of rung `counter` as the loop and stop tests see it: 2 ** counter * base_unit,
/// unrounded (on the bottom rung too).
inline Num live_rung(int counter, const Num& base_unit) { return pow2_times(counter, base_unit); }

/// The stake placed on rung `counter`: round(base_unit, 2) on the bottom rung, the unrounded
/// rung above it.
inline Num live_stake(int counter, const Num& base_unit) {
    return counter == 0 ? round2(base_unit) : live_rung(counter, base_unit);
}

/// The balance once `stake` is placed, to two decimals.
inline Num live_staked(const Num& balance, const Num& stake) { return round2(sub(balance, stake)); }

/// The balance after a win: the stake back twice onto the staked balance, to two decimals.
inline Num live_won(const Num& staked, const Num& stake) {
    return round2(add(staked, payout(stake)));
}

/// The half stake a zero gives back at a la partage table, to two decimals.
inline Num live_refund(const Num& stake) { return round2(times(stake, 0.5)); }

/// The staked balance with the refund added (the sum is not rounded again).
inline Num live_refunded(const Num& staked, const Num& stake) {
    return add(staked, live_refund(stake));
}

/// The goal is reached.
inline bool live_reaches_goal(const LiveBounds& b, const Num& balance) {
    return ge(balance, b.target);
}

/// `stake` can be lost without the balance going below the floor (equality passes).
inline bool live_can_lose(const LiveBounds& b, const Num& balance, const Num& stake) {
    return ge(sub(balance, stake), b.floor);
}

/// The balance is the initial one.
inline bool live_ties(const LiveBounds& b, const Num& balance) {
    return eq(balance, b.initial_balance);
}

/// The table takes `stake`.
inline bool live_table_takes(const LiveBounds& b, const Num& stake) {
    return le(stake, b.table_maximum);
}

/// The loop test before a pass on the rung whose stake is `rung` (see live_rung).
inline bool live_goes_on(const LiveBounds& b, const Num& balance, const Num& rung) {
    return live_can_lose(b, balance, rung) && !live_reaches_goal(b, balance) &&
           live_table_takes(b, rung);
}

/// The stop test after a lost stake, on the rung above (`above`): that stake could not be
/// lost within the floor, or the table would not take it.
inline bool live_stops_after_loss(const LiveBounds& b, const Num& balance, const Num& above) {
    return !live_can_lose(b, balance, above) || !live_table_takes(b, above);
}

/// After a stake lost on the rung `rung`: whether the session waits for its chance (to stake
/// the rung above), rather than ending. The stop test, then the loop test once more.
inline bool live_waits_after_loss(const LiveBounds& b, const Num& balance, const Num& rung,
                                  const Num& above) {
    return !live_stops_after_loss(b, balance, above) && live_goes_on(b, balance, rung);
}

/// The flat baseline's loop test: the bottom stake `stake`, placed on every spin, can be lost
/// within the floor and the goal is not reached.
inline bool flat_goes_on(const LiveBounds& b, const Num& balance, const Num& stake) {
    return live_can_lose(b, balance, stake) && !live_reaches_goal(b, balance);
}

/// The outcome word of a session that ended on `balance`, its last stake `last` (none when
/// `has_last` is false: it ended before a stake): "Won" on the goal, "Tied" on the initial
/// balance, "Lost" when the last stake could no longer be lost within the floor, else "Table
/// Limit".
inline LiveOutcome live_outcome(const LiveBounds& b, const Num& balance, bool has_last,
                                const Num& last) {
    if (live_reaches_goal(b, balance)) return LiveOutcome::won;
    if (live_ties(b, balance)) return LiveOutcome::tied;
    if (has_last && !live_can_lose(b, balance, last)) return LiveOutcome::lost;
    return LiveOutcome::table_limit;
}

}  // namespace rules
}  // namespace odds
