// The spread of the simulated run: its paths walked one spin at a time, so that every run that
// ends is counted with its final balance and its number of spins.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../engine.h"
#include "../rules.h"
#include "../wheel.h"
#include "state.h"

namespace odds {

thread_local std::size_t last_peak_states = 0;

namespace simulated {
namespace {

/// The key of a balance's identity (kind and bits) in a hash map.
struct IdentityHash {
    std::size_t operator()(const std::pair<bool, std::uint64_t>& key) const {
        // The bits of nearby doubles differ in their low bits: a multiplicative mix spreads them.
        const std::uint64_t mixed =
            (key.second ^ (key.first ? 0x9e3779b97f4a7c15ULL : 0)) * 0xbf58476d1ce4e5b9ULL;
        return static_cast<std::size_t>(mixed ^ (mixed >> 31));
    }
};

/// A climb from a balance at rung 0, as the rules play it: the balance each won rung leads
/// to, and the rung whose loop test ends the run (with the balance it ends on). It is the same
/// at every spin the balance is met on, so it is worked out once per balance.
struct Climb {
    std::uint32_t won_at = 0;  // the first of its won balances in Walk::won_
    std::uint32_t end = 0;     // the rung at which the run stops
    std::uint32_t end_id = 0;  // the balance it stops on
};

/// A path at rung 0 of a climb, `weight` its chance: one state of the walk.
struct Path {
    std::uint32_t id;  // the balance the climb started from
    double weight;     // its chance so far, the losses of the rungs climbed included
};

/// The paths whose climbs started at one spin: after k more spins each of those still going
/// has lost k times and stands at rung k.
struct Generation {
    std::size_t spin;
    std::vector<Path> paths;
};

/// The walk's storage: the balances met (interned by identity), their climbs, and the
/// finished runs' chances by final balance and by spin count.
class Walk {
public:
    Walk(const Plan& plan, const Poll& poll) : plan_(plan) {
        bottom_ = rules::bottom_stake(plan.base_unit);
        limits_.reset(plan, bottom_);
        stakes_.reset(bottom_);
        poller_.reset(poll);
    }

    /// Walks every path until the chance still going is at most `tail`.
    void run(double tail, SimulatedRunSpread& out) {
        std::vector<Generation> alive;  // oldest first
        alive.push_back({0, {{intern(plan_.initial_balance), 1.0}}});
        std::vector<std::uint32_t> touched;  // the balances the next generation holds
        std::size_t peak = 1, first_end = SIZE_MAX, spin = 0;
        double going = 1.0;
        for (;; ++spin) {
            if (going <= tail) break;
            double next_going = 0.0, ended = 0.0;
            std::size_t states = 0;
            for (Generation& g : alive) {
                const std::uint32_t k = static_cast<std::uint32_t>(spin - g.spin);
                std::size_t kept = 0;
                for (const Path& p : g.paths) {
                    const std::uint32_t c = climb_of(p.id);
                    const Climb& climb = climbs_[c];
                    if (climb.end == k) {  // the loop test stops it: a finished run
                        balance_chance_[climb.end_id] += p.weight;
                        if (!ended_once_[climb.end_id]) {
                            ended_once_[climb.end_id] = 1;
                            ended_ids_.push_back(climb.end_id);
                        }
                        ended += p.weight;
                        continue;
                    }
                    // One spin: a win goes back to rung 0 on the won balance, a loss climbs on.
                    const std::uint32_t won = won_[climb.won_at + k];
                    const double win = p.weight * kWin, loss = p.weight * kLose;
                    if (next_[won] == 0.0 && win != 0.0) touched.push_back(won);
                    next_[won] += win;
                    next_going += win + loss;
                    if (loss != 0.0) g.paths[kept++] = {p.id, loss};
                }
                g.paths.resize(kept);
                states += kept;
            }
            if (ended != 0.0 || first_end != SIZE_MAX) {
                if (first_end == SIZE_MAX) first_end = spin;
                out.spin_chances.resize(spin - first_end + 1, 0.0);
                out.spin_chances.back() = ended;
            }
            alive.erase(std::remove_if(alive.begin(), alive.end(),
                                       [](const Generation& g) { return g.paths.empty(); }),
                        alive.end());
            if (!touched.empty()) {
                Generation g{spin + 1, {}};
                g.paths.reserve(touched.size());
                for (std::uint32_t id : touched) {
                    g.paths.push_back({id, next_[id]});
                    next_[id] = 0.0;
                }
                touched.clear();
                states += g.paths.size();
                alive.push_back(std::move(g));
            }
            peak = std::max(peak, states);
            poller_.tick(states);
            going = next_going;
        }
        // The spins after the last end that ended none are the tail's.
        while (!out.spin_chances.empty() && out.spin_chances.back() == 0.0)
            out.spin_chances.pop_back();
        out.first_spins = first_end == SIZE_MAX ? spin : first_end;
        out.tail = going;
        last_peak_states = peak;
        finish(out);
    }

private:
    /// The id of a balance, by its identity: a new one the first time it is met.
    std::uint32_t intern(const Num& balance) {
        auto [it, added] =
            ids_.emplace(identity(balance), static_cast<std::uint32_t>(values_.size()));
        if (added) {
            values_.push_back(balance);
            climb_.push_back(kNone);
            next_.push_back(0.0);
            balance_chance_.push_back(0.0);
            ended_once_.push_back(0);
        }
        return it->second;
    }

    /// The climb from balance `id`, worked out the first time it is asked for: each rung asks
    /// the loop test, the stake above, the win and whether the win moves the balance on.
    std::uint32_t climb_of(std::uint32_t id) {
        if (climb_[id] != kNone) return climb_[id];
        Climb climb;
        climb.won_at = static_cast<std::uint32_t>(won_.size());
        const Num start = values_[id];
        Num balance = start;
        for (std::size_t k = 0;; ++k) {
            const Num stake = stakes_[k];
            const Num after = rules::staked(balance, stake);
            if (!rules::keeps_playing(balance, after, limits_.floor, limits_.target)) {
                climb.end = static_cast<std::uint32_t>(k);
                break;
            }
            const Num won = rules::won(after, stakes_[k + 1]);
            if (!rules::moves_on(limits_.rising, start, won)) throw NoEnd(kNoProgress);
            won_.push_back(intern(won));
            balance = after;
        }
        climb.end_id = intern(balance);
        climb_[id] = static_cast<std::uint32_t>(climbs_.size());
        climbs_.push_back(climb);
        return climb_[id];
    }

    /// The finished runs' final balances, ascending; equal values of two kinds (an int and a
    /// float) are one value, listed as the float.
    void finish(SimulatedRunSpread& out) {
        std::sort(ended_ids_.begin(), ended_ids_.end(), [this](std::uint32_t a, std::uint32_t b) {
            const int c = compare(values_[a], values_[b]);
            return c != 0 ? c < 0 : !values_[a].is_float && values_[b].is_float;
        });
        for (std::uint32_t id : ended_ids_) {
            const Num& v = values_[id];
            if (!out.final_balances.empty() && eq(out.final_balances.back(), v)) {
                if (v.is_float) out.final_balances.back() = v;
                out.balance_chances.back() += balance_chance_[id];
                continue;
            }
            out.final_balances.push_back(v);
            out.balance_chances.push_back(balance_chance_[id]);
        }
    }

    static constexpr std::uint32_t kNone = UINT32_MAX;

    const Plan& plan_;
    Num bottom_;
    Limits limits_;
    Stakes stakes_;
    Poller poller_;
    std::unordered_map<std::pair<bool, std::uint64_t>, std::uint32_t, IdentityHash> ids_;
    std::vector<Num> values_;                // by id
    std::vector<std::uint32_t> climb_;       // by id: its climb, or kNone
    std::vector<double> next_;               // by id: its chance at rung 0 after this spin
    std::vector<double> balance_chance_;     // by id: the chance of ending on it
    std::vector<unsigned char> ended_once_;  // by id: whether a run ended on it
    std::vector<std::uint32_t> ended_ids_;   // the balances runs ended on
    std::vector<Climb> climbs_;
    std::vector<std::uint32_t> won_;  // each climb's won balances, rung by rung
};

}  // namespace
}  // namespace simulated

SimulatedRunSpread simulated_distribution(const Plan& plan, const Poll& poll, double tail) {
    SimulatedRunSpread out;
    // The success and the means over every path, the tail's included; NoEnd as the run raises
    // it.
    out.odds = simulated_run(plan, poll);
    if (rules::never_spins(rules::bottom_stake(plan.base_unit))) {
        out.final_balances.push_back(plan.initial_balance);
        out.balance_chances.push_back(1.0);
        out.first_spins = 0;
        out.spin_chances.push_back(1.0);
        out.tail = 0.0;
        last_peak_states = 1;
        return out;
    }
    simulated::Walk walk(plan, poll);
    walk.run(tail, out);
    return out;
}

}  // namespace odds
