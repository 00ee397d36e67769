// What every walk of a simulated run's levels shares: the rules' inputs (limits and stakes),
// the chances, the totals and the poller; and the general step, one balance replayed alone.
#pragma once

#include <cstddef>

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
    std::size_t peak = 1;  // the most balances one level held

    void reset(const Plan& plan, const Poll& poll) {
        const Num bottom = rules::bottom_stake(plan.base_unit);
        stakes.reset(bottom);
        limits.reset(plan, bottom);
        totals.reset();
        poller.reset(poll);
        peak = 1;
    }
};

/// The general step: one balance of a level replayed on its own, its wins into `next`, its
/// end into the totals. `chain` is scratch.
void step_balance(Shared& s, Chain& chain, const Num& balance, double weight, Builder& next);

}  // namespace simulated
}  // namespace odds
