// The amounts of a live session as the session puts them, shared by the engine's two walks of
// it: the dense walk over cents and the balance-by-balance replay.
#pragma once

#include <vector>

#include "engine.h"

namespace odds {
namespace live {

/// The session's numbers before its first pass, and the rungs of its ladder.
struct Amounts {
    Amounts(const Plan& plan, const Num& table_maximum)
        : base_unit(plan.base_unit), max_color(table_maximum) {
        // The three amounts to two decimals, in the session's order; the balance from the
        // rounded initial balance.
        initial_balance = round2(plan.initial_balance);
        balance = round2(initial_balance);
        goal = round2(plan.goal);
        max_loss = round2(plan.max_loss);
        bottom = round2(base_unit);
        floor = sub(initial_balance, max_loss);
        target = add(initial_balance, goal);
        rising = compare(bottom, Num::integer(0)) > 0;
    }

    /// `2 ** counter * base_unit`, the unrounded stake of a rung (computed once per rung).
    const Num& rung(int counter) {
        while (rungs.size() <= static_cast<std::size_t>(counter))
            rungs.push_back(pow2_times(static_cast<int>(rungs.size()), base_unit));
        return rungs[static_cast<std::size_t>(counter)];
    }

    /// The loop test before a pass at rung `counter`.
    bool may_go_on(const Num& x, int counter) {
        Num next_stake = rung(counter);
        return ge(sub(x, next_stake), floor) && lt(x, target) && le(next_stake, max_color);
    }

    Num base_unit, max_color;
    Num initial_balance, balance, goal, max_loss, bottom;
    // `initial_balance - max_loss` and `initial_balance + goal`: the same numbers at every
    // test, so computed once.
    Num floor, target;
    bool rising = true;
    std::vector<Num> rungs;
};

/// The dense walk over cents: true with `odds` filled in, or false when the plan lies outside
/// what the walk can prove (the replay then computes it).
bool walk_cents(Amounts& amounts, bool la_partage, const Poll& poll, LiveRunOdds& odds);

}  // namespace live
}  // namespace odds
