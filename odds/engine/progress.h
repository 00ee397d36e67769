// How far a walk is, for the poll (engine.h's Poll): each walk estimates the share of its work
// done, a figure below 1 until the walk ends.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine.h"

namespace odds {

/// The most an estimate says before the walk's end.
constexpr double kMostShare = 0.99;

/// `done` of an estimated `total`, as a share.
inline double share_of(double done, double total) {
    return total > 0.0 ? std::min(done / total, kMostShare) : 0.0;
}

/// How far a walk of spins is that stops once the chance still going (`going`) is at most
/// `tail`: half by the spins walked against the mean count (`mean`), half by the chance
/// settled on a log scale from all of it to the tail. Most of a long walk's spins come before
/// the mean, when almost nothing has settled; after it, the chance going falls by about the
/// same factor a spin.
inline double spin_share(double spins, double mean, double going, double tail) {
    const double by_spins = mean > 0.0 ? std::min(spins / mean, 1.0) : 1.0;
    const double settled = going >= 1.0    ? 0.0
                           : going <= tail ? 1.0
                                           : std::log(going) / std::log(tail);
    return std::min(0.5 * by_spins + 0.5 * settled, kMostShare);
}

/// The poll of one phase of a walk that takes the shares from `from` to `from + width` of the
/// whole: the phase's own shares, from 0 to 1, told to `poll` as the whole's.
inline Poll phase(const Poll& poll, double from, double width) {
    if (!poll) return Poll();
    return [&poll, from, width](double done) { poll(from + width * done); };
}

}  // namespace odds
