// The simulated run's odds: the entry, the storage kept per thread, and the walk of its
// levels that hands each level to the fastest path that applies (the split form, dense
// windows, balances replayed alone), or to the plain replay when asked.
#include <memory>

#include "../wheel.h"
#include "replay.h"
#include "split_level.h"
#include "windows.h"

namespace odds {
namespace simulated {

void step_balance(Shared& s, Chain& chain, const Num& balance, double weight, Builder& next) {
    s.poller.replayed();
    trace(s.limits, s.stakes, balance, chain);
    const std::size_t spins = chain.spins;
    const double* lose_power = s.chances.powers(spins);
    if (chain.real) {
        next.add_wins(chain.won.data(), lose_power, spins, weight, s.totals);
    } else {
        double spun = 0.0;  // the chain's few terms summed plainly, then into the total
        for (std::size_t k = 0; k < spins; ++k) {
            const double reach = weight * lose_power[k];
            spun += reach;
            next.add(chain.won_n[k], reach * kWin);
        }
        s.totals.spin(spun);
    }
    s.totals.end(chain.final.as_double(), weight * s.chances.losses(spins), chain.success);
    s.totals.placed(weight * s.stakes.placed(spins, s.chances));
}

namespace {

/// The whole computation for one plan: the shared state, the two levels, and each path's
/// own scratch.
class SimulatedWalk {
public:
    /// Sets up a run of `plan`, keeping the storage of earlier runs: a short run is then
    /// spent computing rather than allocating.
    void reset(const Plan& plan, const Poll& poll) {
        shared_.reset(plan, poll);
        windows_.reset();
        split_.reset();
    }

    /// The most balances one level of the last run held.
    std::size_t peak() const { return shared_.peak; }

    SimulatedRunOdds run(const Num& initial_balance) {
        // Two levels at a time: the one read and the one built from it, whose storage swaps.
        Builder& next = builder_;
        Level& level = level_;
        next.clear();
        next.recycle(level);
        next.add(initial_balance, 1.0);
        next.build(level);
        std::size_t held = 1;  // the balances of the level read
        while (!level.empty()) {
            ++shared_.levels;
            shared_.poller.tick(held, [this] { return shared_.share(); });
            if (split_.ready(level, windows_.split_parity) && split_.walk(level, next)) {
                next.clear();
                next.thin(level);
                held = level.entries.size();
                continue;  // a level of its own, walked from the top
            }
            next.clear();
            for (const Entry& e : level.entries) windows_.replay(e.balance, e.weight, next);
            for (auto& b : level.blocks) windows_.walk_block(b.first, b.second, next);
            next.build(following_);
            std::swap(level, following_);
            held = level.held();
            shared_.peak = std::max(shared_.peak, held);
        }
        return shared_.totals.odds();
    }

private:
    Shared shared_;
    Builder builder_;          // the level being built
    Level level_, following_;  // the level read, and the storage of the next one
    Windows windows_{shared_};
    SplitLevels split_{shared_};
};

/// The odds of `plan` by the fast paths, in `walk`.
SimulatedRunOdds fast_run(SimulatedWalk& walk, const Plan& plan, const Poll& poll) {
    walk.reset(plan, poll);
    SimulatedRunOdds odds = walk.run(plan.initial_balance);
    odds.walked.walk = Walk::windows;
    odds.walked.peak = walk.peak();
    return odds;
}

/// Storage kept between runs only up to this many balances a level: what a run of many
/// balances grew is let go rather than kept for small ones.
constexpr std::size_t kKeptPeak = std::size_t(1) << 14;

}  // namespace
}  // namespace simulated

SimulatedRunOdds simulated_run(const Plan& plan, const Poll& poll, bool replay_only) {
    using simulated::SimulatedWalk;
    // A run that makes no spin is the same for every path.
    if (rules::never_spins(rules::bottom_stake(plan.base_unit))) return simulated::no_spin(plan);
    if (replay_only) return simulated::replay_run(plan, poll);
    // Each thread keeps one computation's storage from run to run (on the heap: reached through
    // a plain pointer, not the thread's storage, in the hot loops); a run started while that
    // one is going (from the poll) gets its own.
    thread_local std::unique_ptr<SimulatedWalk> kept;
    thread_local bool busy = false;
    if (busy) {
        SimulatedWalk own;
        return simulated::fast_run(own, plan, poll);
    }
    if (!kept) kept.reset(new SimulatedWalk());
    struct Busy {
        Busy() { busy = true; }
        ~Busy() {
            busy = false;
            if (kept->peak() > simulated::kKeptPeak) kept.reset();
        }
    } mark;
    return simulated::fast_run(*kept, plan, poll);
}

}  // namespace odds
