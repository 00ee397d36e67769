// The model of the simulated run: level after level, every balance's chain to its next win
// played stake by stake in the run's numbers, asking the rules at each step, and equal
// balances merged. Plain and slow; the fast paths are checked against it.
#include "replay.h"

#include <algorithm>
#include <map>
#include <utility>

#include "../progress.h"
#include "../rules.h"
#include "../wheel.h"
#include "state.h"

namespace odds {
namespace simulated {
namespace {

/// A level: each balance (by its kind and bits: 1000 and 1000.0 apart) with its chance.
using Balances = std::map<std::pair<bool, std::uint64_t>, std::pair<Num, double>>;

/// The run's limits in numbers, as the run computes them.
struct Bounds {
    Num floor, target;
    explicit Bounds(const Plan& plan)
        : floor(rules::floor_of(plan.initial_balance, plan.max_loss)),
          target(rules::target_of(plan.initial_balance, plan.goal)) {}
};

/// One balance of a level with chance `weight`, replayed to its end: each win into `next`,
/// the spins, the stakes and the end into `totals`. The chance of k losses in a row is q**k from
/// `chances`, as the fast paths take it.
void replay_balance(const Num& start, double weight, const Num& bottom, const Bounds& limits,
                    bool rising, Chances& chances, Balances& next, Totals& totals) {
    Num balance = start, stake = bottom;
    std::size_t k = 0;
    for (;; ++k) {
        const Num after = rules::staked(balance, stake);
        if (!rules::keeps_playing(balance, after, limits.floor, limits.target)) break;
        const Num above = rules::stake_above(stake);
        const Num won = rules::won(after, stake);
        if (!rules::moves_on(rising, start, won)) throw NoEnd(kNoProgress);
        const double reach = weight * chances.losses(k);
        totals.spin(reach);
        totals.placed(reach * stake.as_double());
        const double w = reach * kWin;
        if (w != 0.0) {
            auto& slot = next.emplace(identity(won), std::make_pair(won, 0.0)).first->second;
            slot.second += w;
        }
        balance = after;
        stake = above;
    }
    totals.end(balance.as_double(), weight * chances.losses(k),
               rules::reached(balance, limits.target));
}

}  // namespace

SimulatedRunOdds no_spin(const Plan& plan) {
    const Bounds limits(plan);
    SimulatedRunOdds odds;
    odds.success = rules::reached(plan.initial_balance, limits.target) ? 1.0 : 0.0;
    odds.expected_final_balance = plan.initial_balance.as_double();
    odds.walked = {Walk::none, 1, 0.0, 0};
    return odds;
}

SimulatedRunOdds replay_run(const Plan& plan, const Poll& poll) {
    const Num bottom = rules::bottom_stake(plan.base_unit);
    const Bounds limits(plan);
    const bool rising = compare(bottom, Num::integer(0)) > 0;
    Totals totals;
    Chances chances;
    Poller poller;
    poller.reset(poll);
    Limits shares;  // for the poll's share only
    shares.reset(plan, bottom);
    const double levels = shares.levels_from(plan.initial_balance, bottom);
    std::size_t walked = 0;
    Balances level, next;
    level.emplace(identity(plan.initial_balance), std::make_pair(plan.initial_balance, 1.0));
    std::size_t peak = 1;
    while (!level.empty()) {
        peak = std::max(peak, level.size());
        poller.at(share_of(static_cast<double>(++walked), levels));  // the model: left plain
        for (const auto& one : level) {
            poller.replayed();
            replay_balance(one.second.first, one.second.second, bottom, limits, rising, chances,
                           next, totals);
        }
        level.swap(next);
        next.clear();
    }
    SimulatedRunOdds odds = totals.odds();
    odds.walked = {Walk::replay, peak, 0.0, 0};
    return odds;
}

}  // namespace simulated
}  // namespace odds
