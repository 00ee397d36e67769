// The ladder's rules, each written once: every walk of a run (the plain replay and each fast
// path) asks these functions rather than restating a test. They are templates on the number
// type where a fast path works in plain doubles; the exact numbers (`Num`) and doubles give
// the same answer wherever a fast path is allowed to use doubles.
#pragma once

#include "number.h"

namespace odds {
namespace rules {

/// a < b on the run's numbers: exact for `Num`, plain for doubles.
inline bool less(const Num& a, const Num& b) { return lt(a, b); }
inline bool less(double a, double b) { return a < b; }

// ---------------------------------------------------------------------------------------------
// Both runs
// ---------------------------------------------------------------------------------------------

/// Whether a won climb moved the balance on: the balance after the win lies beyond `from`, the
/// balance the climb started from, in the direction the run's stakes move it (`rising` when the
/// bottom stake is positive). Only such paths are summed: one that does not move on could come
/// back to a balance it held, and its run is refused (NoEnd).
template <class N>
bool moves_on(bool rising, const N& from, const N& won) {
    return rising ? less(from, won) : less(won, from);
}

// ---------------------------------------------------------------------------------------------
// The simulated run
// ---------------------------------------------------------------------------------------------

/// a >= b on the run's numbers.
inline bool at_least(const Num& a, const Num& b) { return ge(a, b); }
inline bool at_least(double a, double b) { return a >= b; }

/// The stake of rung 0, where every climb starts: the base unit rounded to two decimals.
inline Num bottom_stake(const Num& base_unit) { return round2(base_unit); }

/// The stake of rung k + 1, taken after the stake of rung k is lost: twice that stake.
inline Num stake_above(const Num& stake) { return twice(stake); }

/// Whether the run makes no spin at all: a bottom stake of zero never moves the balance, and
/// the run ends where it started.
inline bool never_spins(const Num& bottom) { return eq(bottom, Num::integer(0)); }

/// What taking a stake leaves of the balance.
inline Num staked(const Num& balance, const Num& stake) { return sub(balance, stake); }
inline double staked(double balance, double stake) { return balance - stake; }

/// The loop test, before each spin: the run stakes on `balance`, leaving `after`, while
/// `after` stays at or above the floor and the target is not yet reached.
template <class N>
bool keeps_playing(const N& balance, const N& after, const N& floor, const N& target) {
    return at_least(after, floor) && less(balance, target);
}

/// The balance after the stake of rung k wins, out of what taking it left: the stake paid back
/// twice, (balance - stake) + stake * 2, and stake * 2 is the stake of rung k + 1.
inline Num won(const Num& after, const Num& stake_above) { return add(after, stake_above); }
inline double won(double after, double stake_above) { return after + stake_above; }

/// Whether a run that stopped with `balance` succeeded: it reached the target.
template <class N>
bool reached(const N& balance, const N& target) {
    return at_least(balance, target);
}

// ---------------------------------------------------------------------------------------------
// The live session
// ---------------------------------------------------------------------------------------------

}  // namespace rules
}  // namespace odds
