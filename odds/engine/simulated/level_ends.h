// The simulated run's ends, walked level by level (a level: the balances after so many wins):
// every final balance with its chance over every run, and the rung each level's climbs stop at,
// for the walk of spin counts by levels.
#pragma once

#include <cstdint>
#include <vector>

#include "../engine.h"

namespace odds {
namespace simulated {

/// What the walk by levels gives the spread.
struct LevelEnds {
    /// By level: the rung at which the climbs of most of its chance stop (the loop test fails
    /// there), followed by one level that nothing reaches, stopping at rung 0.
    std::vector<std::uint32_t> end;
    /// The chance of reaching a balance whose climb stops at another rung than its level's: the
    /// walk of spin counts by levels plays such a climb as its level's, so that the chances it
    /// gives differ from the run's by at most this much in all.
    double misplaced = 0.0;
    /// The final balances, ascending (an int and a float of one value are one, listed as the
    /// int), with their chances over every run.
    std::vector<Num> final_balances;
    std::vector<double> balance_chances;
    std::size_t peak = 1;  // the most balances one level held
};

/// Walks `plan`'s levels into `out`, every balance's climb asked of the rules. Stops early,
/// returning false, once the misplaced chance passes `allowance`; raises NoEnd as the run does.
bool level_ends(const Plan& plan, const Poll& poll, double allowance, LevelEnds& out);

/// Lists the finished runs' (balance, chance) pairs, in any order, as `final_balances` and
/// `balance_chances` list them: ascending, equal values merged.
void list_final_balances(std::vector<std::pair<Num, double>>& ended, std::vector<Num>& values,
                         std::vector<double>& chances);

}  // namespace simulated
}  // namespace odds
