// The simulated run's state, split by concern: the limits and the stake table the rules are
// asked with, the chances of losing streaks, the totals with the one sink of finished runs, and
// the poller.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../engine.h"
#include "../rules.h"
#include "../sum.h"

namespace odds {
namespace simulated {

/// The largest integer magnitude a double holds exactly along with every integer below it.
constexpr std::int64_t kExactInt = std::int64_t(1) << 53;

/// Whether a number converts to a double and compares with doubles exactly.
inline bool double_exact(const Num& n) {
    return n.is_float || (n.i <= kExactInt && n.i >= -kExactInt);
}

/// The run's limits, as numbers and (where `doubles`) as the doubles that compare alike.
struct Limits {
    Num floor, target;
    bool rising = true;  // the bottom stake is positive: a loss lowers the balance
    // Float balances can be traced in plain doubles when both limits are doubles or integers
    // that a double holds exactly (every comparison is then exact).
    bool doubles = false;
    double floor_d = 0.0, target_d = 0.0;

    void reset(const Plan& plan, const Num& bottom) {
        floor = rules::floor_of(plan.initial_balance, plan.max_loss);
        target = rules::target_of(plan.initial_balance, plan.goal);
        rising = compare(bottom, Num::integer(0)) > 0;
        doubles = double_exact(floor) && double_exact(target);
        floor_d = floor.as_double();
        target_d = target.as_double();
    }

    /// About how many levels a run from `initial` walks (for the poll's share): each won climb
    /// moves it on by about the bottom stake, towards the target (the floor, for a negative
    /// stake).
    double levels_from(const Num& initial, const Num& bottom) const {
        const double way = rising ? target_d - initial.as_double() : initial.as_double() - floor_d;
        return std::max(1.0, way / std::fabs(bottom.as_double()));
    }
};

/// The chances of losing streaks: q**k for k losses in a row, and their sums.
class Chances {
public:
    /// q**k, the chance of k losses in a row.
    double losses(std::size_t k) {
        while (lose_power_.size() <= k) lose_power_.push_back(lose_power_.back() * kLose);
        return lose_power_[k];
    }
    /// q**0 .. q**k, valid until the next call for a longer streak.
    const double* powers(std::size_t k) {
        losses(k);
        return lose_power_.data();
    }
    /// The sum of q**k for k below n: the spins a balance makes that loses n times.
    double reaches(std::size_t n) {
        losses(n);
        while (reach_sum_.size() <= n)
            reach_sum_.push_back(reach_sum_.back() + lose_power_[reach_sum_.size() - 1]);
        return reach_sum_[n];
    }

private:
    std::vector<double> lose_power_{1.0};
    std::vector<double> reach_sum_{0.0};
};

/// The one stake table: the stake of each rung as the rules give it, and the same stakes as
/// doubles for the chains walked in doubles (each when the interpreter would use that double
/// against a float balance, NaN from the first integer stake that no double holds exactly).
class Stakes {
public:
    void reset(const Num& bottom) {
        rungs_.assign(1, bottom);
        doubles_.clear();
        exact_ = SIZE_MAX;
        placed_.assign(1, 0.0);
    }
    /// The stake of rung k (after k lost spins).
    const Num& operator[](std::size_t k) {
        while (rungs_.size() <= k) rungs_.push_back(rules::stake_above(rungs_.back()));
        return rungs_[k];
    }
    /// The stakes as doubles: rung k and k + 1 both usable for k below pairs().
    const double* doubles() const { return doubles_.data(); }
    std::size_t pairs() const {
        const std::size_t known = std::min(doubles_.size(), exact_);
        return known ? known - 1 : 0;
    }
    /// The sum of q**k * stake k for k below n: the stakes a balance places that loses n times
    /// (its k-th stake is reached with chance q**k), each as the double nearest it. The climb
    /// read every stake below rung n already: none is computed here (none can overflow).
    double placed(std::size_t n, Chances& chances) {
        while (placed_.size() <= n) {
            const std::size_t k = placed_.size() - 1;
            placed_.push_back(placed_.back() + chances.losses(k) * (*this)[k].as_double());
        }
        return placed_[n];
    }
    /// The stakes as doubles up to rung k + 1: false when one is an integer beyond doubles.
    bool more_doubles(std::size_t k) {
        if (k + 1 >= exact_) return false;
        while (doubles_.size() <= k + 1) {
            const Num& n = (*this)[doubles_.size()];
            const bool exact = double_exact(n);
            if (!exact) exact_ = std::min(exact_, doubles_.size());
            doubles_.push_back(exact ? n.as_double() : std::nan(""));
        }
        return true;
    }

private:
    std::vector<Num> rungs_;
    std::vector<double> doubles_;
    std::size_t exact_ = SIZE_MAX;     // the first rung in doubles_ that is NaN
    std::vector<double> placed_{0.0};  // placed(n) for each n reached
};

/// A run's rules set up from its plan, as every walk takes them: the stake table from the
/// bottom stake, then the limits; the bottom stake returned.
inline Num set_up(const Plan& plan, Stakes& stakes, Limits& limits) {
    const Num bottom = rules::bottom_stake(plan.base_unit);
    stakes.reset(bottom);
    limits.reset(plan, bottom);
    return bottom;
}

/// What the run's paths add up to. Every path reports each finished run through end(): a
/// consumer of more than the means (a distribution of final balances) plugs in there. The spin
/// count of a finished run is not known here: paths that merged on a balance forget theirs.
class Totals {
public:
    void reset() { success_ = spins_ = balance_sum_ = staked_ = Sum(); }
    /// Spins made with the chance `reach`.
    void spin(double reach) { spins_ += reach; }
    /// Stakes placed, each amount times the chance of placing it, `amount` in all.
    void placed(double amount) { staked_ += amount; }
    /// A finished run: its final balance, its chance, and whether it reached the target.
    void end(double final_balance, double weight, bool reached) {
        if (reached) success_ += weight;
        balance_sum_ += weight * final_balance;
    }
    /// Finished runs alike, `total` weight in all, that each reached the target or not: the
    /// i-th ends at `first + i * shift` with weight w_i, `moment` is the sum of w_i * i, and
    /// each weight is to be taken `chance` times.
    void end(double first, double shift, double total, double moment, double chance, bool reached) {
        if (reached) success_ += total * chance;
        balance_sum_ += chance * (total * first + shift * moment);
    }
    SimulatedRunOdds odds() const {
        SimulatedRunOdds o;
        o.success = success_.value();
        o.expected_spins = spins_.value();
        o.expected_final_balance = balance_sum_.value();
        o.expected_staked = staked_.value();
        return o;
    }

private:
    // Compensated: a run adds a term per balance and level (per spin, replayed), and a plain
    // running sum drifts by a rounding of the sum a term, which grows with the terms (measured
    // with the stake after a lost one tripled: 1.2e-11 of a figure between the replay and the
    // fast paths, which add them in different orders; 5e-11 off the exact sum).
    Sum success_, spins_, balance_sum_, staked_;
};

/// Lets a pending interrupt in now and then, telling the poll how far the walk is (the share
/// its walk last set): a poll costs about what a short level does, and the interrupt need only
/// come in within milliseconds.
class Poller {
public:
    /// Balances walked between two polls.
    static constexpr std::size_t kWork = std::size_t(1) << 12;

    void reset(const Poll& poll) {
        poll_ = &poll;
        work_ = kWork;  // the first level polls
        replays_ = 0;
        share_ = 0.0;
    }
    /// How far the walk is now (see progress.h).
    void at(double share) { share_ = share; }
    /// Counts work done, `units` balances walked, and polls once enough has been, with how far
    /// the walk is then, `share()` (asked only then: a share costs a division or a logarithm,
    /// which a short level would feel).
    template <class Share>
    void tick(std::size_t units, const Share& share) {
        work_ += units + 1;
        if (work_ < kWork) return;
        work_ = 0;
        share_ = share();
        now();
    }
    void tick(std::size_t units) {
        tick(units, [this] { return share_; });
    }
    /// One balance replayed on its own: a level can hold many.
    void replayed() {
        if ((++replays_ & (kWork - 1)) == 0) now();
    }
    void now() {
        if (*poll_) (*poll_)(share_);
    }

private:
    const Poll* poll_ = nullptr;
    double share_ = 0.0;
    std::size_t work_ = 0;  // balances walked since the last poll
    std::size_t replays_ = 0;
};

}  // namespace simulated
}  // namespace odds
