// The exact odds of a run of the ladder on a uniform 37-pocket wheel: the interface of the
// engine, plain C++ with no interpreter in it.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "number.h"
#include "wheel.h"

namespace odds {

/// A plan whose stake does not move the balance on after a won climb (too small a stake for
/// the balance's precision, or a bottom stake rounded up to the rung above): its paths could
/// come back to a balance they held, and the engine sums only paths that move on. For the
/// simulated run of a float balance this is the run that would play for ever.
struct NoEnd : std::domain_error {
    using std::domain_error::domain_error;
};

/// The text of NoEnd.
constexpr char kNoProgress[] =
    "a won climb does not move the balance on (the stake is too small for the balance's "
    "arithmetic, or the bottom stake rounds up to the stake above it): the run's paths could "
    "come back to a balance they held, and the engine sums only paths that move on";

/// Called now and then during a long computation with how far it is: an estimate of the share
/// of its work done, from 0 on and below 1 (each walk says what it estimates). It may throw to
/// stop the computation (Ctrl-C).
using Poll = std::function<void(double done)>;

/// The walks that compute the engine's results. Each result names the one that ran, for
/// benchmarks and tests; which walks an entry point takes, and when, its comment says.
enum class Walk {
    none,      // the plan makes no spin: every path is the same
    replay,    // simulated_run, live_run: balance by balance, the model the others equal
    windows,   // simulated_run: levels of balances, dense windows moved whole
    cents,     // live_run, live_distribution: densely by cents
    cells,     // simulated_distribution: whole stakes on a grid of cells
    levels,    // simulated_distribution, live_distribution: spins by level
    classes,   // simulated_distribution: spins by classes of balances that end alike
    balances,  // simulated_distribution: balance by balance, spin by spin
    states,    // live_distribution: state by state, spin by spin
};

/// The walk's name: "none", "replay", "windows", "cents", "cells", "levels", "classes",
/// "balances" or "states".
inline const char* walk_name(Walk walk) {
    switch (walk) {
        case Walk::none:
            return "none";
        case Walk::replay:
            return "replay";
        case Walk::windows:
            return "windows";
        case Walk::cents:
            return "cents";
        case Walk::cells:
            return "cells";
        case Walk::levels:
            return "levels";
        case Walk::classes:
            return "classes";
        case Walk::balances:
            return "balances";
        case Walk::states:
            break;
    }
    return "states";
}

/// Which walk computed a result, and what it held at most.
struct Walked {
    Walk walk = Walk::none;
    std::size_t peak = 0;     // the most balances, paths, cells or states held at once
    double misplaced = 0.0;   // simulated spins by levels: the chance misplaced (see below)
    std::size_t classes = 0;  // spins by classes: their number
};

/// The amounts of a run, as the caller passed them.
struct Plan {
    Num base_unit, initial_balance, goal, max_loss;
};

/// What a simulated run with these amounts does, over every sequence of spins.
struct SimulatedRunOdds {
    double success = 0.0;                 // the chance it returns "yes"
    double expected_spins = 0.0;          // the mean number of spins it makes
    double expected_final_balance = 0.0;  // the mean balance it ends with
    double expected_staked = 0.0;         // the mean total of the stakes it places
    Walked walked;                        // windows (most balances one level held) or replay
};

/// What a live session does, over every sequence of spins, when every window is open and
/// every spin is decided.
struct LiveRunOdds {
    double won = 0.0, lost = 0.0, tied = 0.0, table_limit = 0.0;
    double expected_spins = 0.0;  // decided spins, skipped ones included
    double expected_final_balance = 0.0;
    double expected_staked = 0.0;  // the mean total of the stakes placed, refunds not taken off
    Walked walked;                 // cents or replay
};

/// The odds of the simulated run: every stake, win and loss replayed in the run's own
/// arithmetic, paths merged where their balances are the same number. By the walk of levels
/// with dense windows (`windows`; its poll's share: the levels walked against the goal's), or
/// with `replay_only` by the plain replay of each balance alone (`replay`, the model the fast
/// paths are checked against); `none` where the stake is zero.
SimulatedRunOdds simulated_run(const Plan& plan, const Poll& poll, bool replay_only = false);

/// The spread of a simulated run: the success and means of simulated_run, and the chances of
/// every final balance and every spin count of the runs that end within the walk.
struct SimulatedRunSpread {
    SimulatedRunOdds odds;                // over every path, the tail's included
    std::vector<Num> final_balances;      // ascending; an int and a float of one value are one
    std::vector<double> balance_chances;  // parallel to final_balances
    std::size_t first_spins = 0;          // the smallest spin count a run ends with
    std::vector<double> spin_chances;     // of first_spins, first_spins + 1, ...
    double tail = 0.0;                    // the chance of the paths still going when it stopped
    double balance_tail = 0.0;            // the chance the final balances leave out
    Walked walked;                        // cells, levels, classes, balances or none
};

/// The share of the tail that the walk by levels may misplace by default: half of it, the
/// other half at least left for the runs still going when the walk stops.
constexpr double kMisplacedShare = 0.5;

/// The spread of the simulated run, walked one spin at a time (every rule asked of rules.h)
/// until the chance of the paths still going is at most `tail`. A whole positive stake goes
/// on a grid of cells where the rules allow it (`cells`). Other plans go by levels, their
/// final balances over every run (balance_tail 0): from the lowest level on whose climbs that
/// stop at another rung than their level's are reached with a chance `m` of at most
/// `allowance` (by default tail * kMisplacedShare), a cell per level and rung, those climbs
/// played as their level's, the spins walked until the paths still going hold at most tail - m
/// (m of the spin counts' chances may sit at other counts than the run's: no sum of them is
/// more than `tail` from the run's); below that level by classes of balances that end alike,
/// where those levels hold few enough balances (`levels`, or `classes` where m is 0 and the
/// spins are exact). Else balance by balance, as always with `by_balances` (`balances`, the
/// walk the others are held to). Which one starts is one test of the plan (first_spread_walk
/// in distribution.cpp); the walk by levels declines at one place of its own. The poll's
/// share: the spins walked against the run's mean, and the chance settled (progress.h).
SimulatedRunSpread simulated_distribution(const Plan& plan, const Poll& poll, double tail,
                                          bool by_balances = false,
                                          std::optional<double> allowance = std::nullopt);

/// A live session at a loop test: its balance, its rung, whether it sits out spins after a
/// lost stake of that rung, and the stake it placed last (none when `has_last` is false).
struct LiveState {
    Num balance;
    int counter = 0;
    bool waiting = false;
    bool has_last = false;
    Num last;
};

/// The odds of a live session at a table whose largest stake is `table_maximum`, with the
/// half-stake refund on zero when `la_partage`, from its start or from `state`. The stake must
/// not round to zero. Balances put to two decimals are walked densely by cents where every
/// stake provably moves them by whole cents (`cents`), else (or with `replay_only`) replayed
/// balance by balance (`replay`): one test of the plan, live::run_walk. The poll's share: the
/// balances walked against the span from the start to the goal.
LiveRunOdds live_run(const Plan& plan, const Num& table_maximum, bool la_partage, const Poll& poll,
                     bool replay_only = false, const LiveState* state = nullptr);

/// What the flat baseline does: a live session's goal and loss floor played by staking the
/// bottom stake, round(base_unit, 2), on every spin while that stake can be lost within the
/// floor and the goal is not reached (balances to two decimals, half the stake back on zero
/// when `la_partage`), over every sequence of spins.
struct FlatRunOdds {
    double won = 0.0;                     // the chance it ends on the goal
    double expected_spins = 0.0;          // the mean number of spins (every one staked)
    double expected_final_balance = 0.0;  // the mean balance it ends with
    double expected_staked = 0.0;         // the mean total of its stakes
};

/// The flat baseline's odds, solved over the staked balances it can reach (not walked spin by
/// spin). The stake must not round to zero. Throws NoEnd for a stake that does not move the
/// balance, std::length_error for a plan whose balances are too many to solve at once.
FlatRunOdds flat_run(const Plan& plan, bool la_partage, const Poll& poll);

/// The chance a distribution may leave out: the walk stops once the sessions still going hold
/// at most this.
constexpr double kTail = 1e-12;

/// The spread of a live session: its final balances (ascending; the same number held as an
/// int and as a float is one value, the int), its decided spins (skipped ones included), and
/// the joint of the two: the chance of each spin count among the sessions that end "Won".
struct LiveDistribution {
    LiveRunOdds odds;                     // live_run's shares and means, over every path
    double words[4] = {0, 0, 0, 0};       // the shares of won, lost, tied, table limit listed
    std::vector<Num> balances;            // every final balance, ascending
    std::vector<double> balance_weights;  // parallel to balances
    long first_spins = 0;                 // the smallest spin count listed
    std::vector<double> spin_weights;     // of first_spins, first_spins + 1, ...
    std::vector<double> won_weights;      // parallel to spin_weights: those of the "Won" ends
    double tail = 0.0;                    // the chance of the sessions not followed to their end
    double balance_tail = 0.0;            // the chance the final balances leave out
    Walked walked;                        // levels, cents or states
};

/// The spread of a live session (as live_run, from its start or from `state`), until at most
/// kTail of the chance is still going. Three walks, chosen by one test of the plan
/// (live::spread_walk): by levels where every won climb moves the balance on by the same whole
/// cents and no zero gives anything back (each level is then one balance: its climbs' rungs
/// are walked level by level and the waits between them summed at the end; the final balances
/// and words over every session but chances below 1e-30, left to balance_tail); densely by cents,
/// spin by spin, where the walk by cents' proofs hold (rows by cents per rung); else (or with
/// `general_only`) state by state in the session's numbers, spin by spin. The poll's share: the
/// levels or spins walked against an estimate, and the chance settled.
LiveDistribution live_distribution(const Plan& plan, const Num& table_maximum, bool la_partage,
                                   const Poll& poll, const LiveState* state = nullptr,
                                   bool general_only = false);

/// The central interval [low, high] of the count of successes in `runs` runs of chance
/// `success` that holds at least `level` of the probability (exact binomial quantiles).
std::pair<long, long> binomial_band(double success, long runs, double level);

/// For candidates whose `runs`-run estimates succeed with these chances (0 for one that does
/// not fit), the chance that each is the first with the highest count: the host's pick.
std::vector<double> search_pick_odds(const std::vector<double>& successes, long runs,
                                     const Poll& poll);

}  // namespace odds
