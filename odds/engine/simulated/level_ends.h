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
    /// By level (and the one nothing reaches): the chance of reaching its balances whose climb
    /// stops at another rung. The walk of spin counts by levels plays such a climb as its
    /// level's, so that the chances it gives differ from the run's by at most the sum of those
    /// of the levels it walks so.
    std::vector<double> elsewhere;
    /// The final balances, ascending (an int and a float of one value are one, listed as the
    /// int), with their chances over every run.
    std::vector<Num> final_balances;
    std::vector<double> balance_chances;
    std::size_t peak = 1;  // the most balances one level held
};

/// Walks `plan`'s levels into `out`, every balance's climb asked of the rules; raises NoEnd as
/// the run does.
void level_ends(const Plan& plan, const Poll& poll, LevelEnds& out);

/// The lowest level from which the walk of spin counts may play every level's climbs as its
/// rung's, the chance of reaching those that stop elsewhere from there on at most `allowance`
/// (that chance into `misplaced`); the levels below it go by classes.
std::size_t levels_by_rung(const LevelEnds& ends, double allowance, double& misplaced);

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
    std::size_t balances = 0;           // the distinct balances of the levels gathered
};

/// Walks `plan`'s levels below `below` into `out`, every balance and each of its wins kept
/// (chance 0 included), then gathers them into classes from the last level down; every level
/// of `ends` from `below` on is then one class. Returns false, with `out` incomplete, when
/// those levels hold more than `most` balances in all.
bool level_classes(const Plan& plan, const Poll& poll, std::size_t most, const LevelEnds& ends,
                   std::size_t below, LevelClasses& out);

/// The finished runs' (balance, chance) pairs, in any order: a float's by its double apart
/// from the other numbers' (16 bytes a pair, not 32: a long float plan ends on millions of
/// balances).
struct Endings {
    std::vector<std::pair<double, double>> floats;
    std::vector<std::pair<Num, double>> others;
    void add(const Num& balance, double chance) {
        if (balance.is_float)
            floats.push_back({balance.f, chance});
        else
            others.push_back({balance, chance});
    }
};

/// Lists the finished runs' pairs as `final_balances` and `balance_chances` list them:
/// ascending, equal values merged (an int and an equal float as the int); `ended` is emptied.
void list_final_balances(Endings& ended, std::vector<Num>& values, std::vector<double>& chances);

}  // namespace simulated
}  // namespace odds
