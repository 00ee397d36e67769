// The simulated run's ends by levels: each balance of a level climbs once, as the run plays it
// (the one chain walker), its wins making the next level and its stop a final balance.
#include "level_ends.h"

#include <algorithm>
#include <utility>

#include "chain.h"
#include "level.h"
#include "state.h"

namespace odds {
namespace simulated {
namespace {

/// The walk: the rules' inputs, the two levels and the climb's scratch.
class LevelWalk {
public:
    LevelWalk(const Plan& plan, const Poll& poll) {
        const Num bottom = rules::bottom_stake(plan.base_unit);
        stakes_.reset(bottom);
        limits_.reset(plan, bottom);
        poller_.reset(poll);
    }

    bool run(const Num& initial_balance, double allowance, LevelEnds& out) {
        builder_.add(initial_balance, 1.0);
        builder_.build(level_);
        std::vector<std::pair<Num, double>> ended;
        while (!level_.empty()) {
            const std::size_t held = level_.held();
            out.peak = std::max(out.peak, held);
            poller_.tick(held);
            by_end_.assign(by_end_.size(), 0.0);
            builder_.clear();
            for (const Entry& e : level_.entries) climb(e.balance, e.weight, ended);
            for (const auto& [binade, block] : level_.blocks)
                for (std::size_t i = 0; i < block.weight.size(); ++i)
                    if (block.weight[i] != 0.0)
                        climb(Num::real(value_at(binade, block.origin + std::int64_t(i))),
                              block.weight[i], ended);
            // The level's rung: where most of its chance stops; the rest is misplaced (summed
            // apart: as the difference of two sums it could round away).
            const auto most = std::max_element(by_end_.begin(), by_end_.end());
            for (auto w = by_end_.begin(); w != by_end_.end(); ++w)
                if (w != most) out.misplaced += *w;
            if (!(out.misplaced <= allowance)) return false;
            out.end.push_back(static_cast<std::uint32_t>(most - by_end_.begin()));
            builder_.build(following_);
            std::swap(level_, following_);
        }
        out.end.push_back(0);
        list_final_balances(ended, out.final_balances, out.balance_chances);
        return true;
    }

private:
    /// One balance's climb with chance `weight`: its wins into the next level, its stop into
    /// `ended` and into the level's chance by rung.
    void climb(const Num& balance, double weight, std::vector<std::pair<Num, double>>& ended) {
        poller_.replayed();
        trace(limits_, stakes_, balance, chain_);
        const std::size_t spins = chain_.spins;
        const double* lose_power = chances_.powers(spins);
        if (chain_.real) {
            builder_.add_wins(chain_.won.data(), lose_power, spins, weight, scratch_);
        } else {
            for (std::size_t k = 0; k < spins; ++k)
                builder_.add(chain_.won_n[k], weight * lose_power[k] * kWin);
        }
        const double stops = weight * chances_.losses(spins);
        if (stops != 0.0) ended.push_back({chain_.final, stops});
        if (by_end_.size() <= spins) by_end_.resize(spins + 1, 0.0);
        by_end_[spins] += weight;
    }

    Limits limits_;
    Stakes stakes_;
    Chances chances_;
    Poller poller_;
    Chain chain_;
    Totals scratch_;  // the spins add_wins counts, not read
    Builder builder_;
    Level level_, following_;
    std::vector<double> by_end_;  // the level's chance by the rung its climbs stop at
};

}  // namespace

bool level_ends(const Plan& plan, const Poll& poll, double allowance, LevelEnds& out) {
    out = LevelEnds();
    LevelWalk walk(plan, poll);
    return walk.run(plan.initial_balance, allowance, out);
}

void list_final_balances(std::vector<std::pair<Num, double>>& ended, std::vector<Num>& values,
                         std::vector<double>& chances) {
    // Floats by their doubles; an int and an equal float sort the int first.
    std::sort(ended.begin(), ended.end(), [](const auto& x, const auto& y) {
        const Num &a = x.first, &b = y.first;
        if (a.is_float && b.is_float) return a.f < b.f;
        const int c = compare(a, b);
        return c != 0 ? c < 0 : !a.is_float && b.is_float;
    });
    for (const auto& [v, chance] : ended) {
        if (!values.empty() && eq(values.back(), v)) {
            chances.back() += chance;
            continue;
        }
        values.push_back(v);
        chances.push_back(chance);
    }
}

}  // namespace simulated
}  // namespace odds
