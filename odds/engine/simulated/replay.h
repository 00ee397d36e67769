// The model of the simulated run: its levels replayed balance by balance in the run's own
// numbers, which every fast path must equal.
#pragma once

#include "../engine.h"

namespace odds {
namespace simulated {

/// The odds of a run whose bottom stake is zero: it makes no spin.
SimulatedRunOdds no_spin(const Plan& plan);

/// The odds of `plan` replayed level by level, each balance on its own in the run's numbers
/// (no doubles, no windows), equal balances merged.
SimulatedRunOdds replay_run(const Plan& plan, const Poll& poll);

}  // namespace simulated
}  // namespace odds
