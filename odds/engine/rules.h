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

// ---------------------------------------------------------------------------------------------
// The live session
// ---------------------------------------------------------------------------------------------

}  // namespace rules
}  // namespace odds
