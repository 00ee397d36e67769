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

/// The simulated run's balances gathered into classes, for the walk of spin counts by
/// classes: two balances of a level are of one class when their climbs stop at one rung and
/// each rung's win leads to balances of one class. Paths that meet one class end alike,
/// whichever of its balances they hold: the class is all the spin counts need. Classes are
/// numbered level after level, ascending.
struct LevelClasses {
    std::vector<std::uint32_t> end;     // by class: the rung its climbs stop at
    std::vector<std::uint32_t> won_at;  // by class: its first entry in `won`
    std::vector<std::uint32_t> won;     // by class and rung below its end: the class won into
    std::uint32_t start = 0;            // the initial balance's class
    std::vector<Num> final_balances;    // as LevelEnds lists them
    std::vector<double> balance_chances;
    std::size_t balances = 0;  // the distinct balances of all levels
};

/// Walks `plan`'s levels into `out`, every balance and each of its wins kept (chance 0
/// included), then gathers them into classes from the last level down. Returns false, with
/// `out` incomplete, when the levels hold more than `most` balances in all.
bool level_classes(const Plan& plan, const Poll& poll, std::size_t most, LevelClasses& out);

/// Lists the finished runs' (balance, chance) pairs, in any order, as `final_balances` and
/// `balance_chances` list them: ascending, equal values merged.
void list_final_balances(std::vector<std::pair<Num, double>>& ended, std::vector<Num>& values,
                         std::vector<double>& chances);

}  // namespace simulated
}  // namespace odds
