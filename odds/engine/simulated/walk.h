// What every walk of a simulated run's levels shares: the rules' inputs (limits and stakes),
// the chances, the totals and the poller; and the general step, one balance replayed alone.
#pragma once

#include <cstddef>

#include "../progress.h"
#include "chain.h"
#include "level.h"
#include "state.h"

namespace odds {
namespace simulated {

/// The state one run's walks share, each concern in its own member.
struct Shared {
    Limits limits;
    Stakes stakes;
    Chances chances;
    Totals totals;
    Poller poller;
    std::size_t peak = 1;      // the most balances one level held
    std::size_t levels = 0;    // the levels walked
    double goal_levels = 1.0;  // about how many the run walks (Limits::levels_from)

    void reset(const Plan& plan, const Poll& poll) {
        const Num bottom = set_up(plan, stakes, limits);
        totals.reset();
        poller.reset(poll);
        peak = 1;
        levels = 0;
        goal_levels = limits.levels_from(plan.initial_balance, bottom);
    }

    /// How far the walk is: the levels walked against the goal's (see progress.h).
    double share() const { return share_of(static_cast<double>(levels), goal_levels); }
};

/// The general step: one balance of a level replayed on its own, its wins into `next`, its
/// end into the totals. `chain` is scratch.
void step_balance(Shared& s, Chain& chain, const Num& balance, double weight, Builder& next);

}  // namespace simulated
}  // namespace odds
