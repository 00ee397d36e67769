// The simulated run's ends by levels: each balance of a level climbs once, as the run plays it
// (the one chain walker), its wins making the next level and its stop a final balance.
#include "level_ends.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "../progress.h"
#include "chain.h"
#include "level.h"
#include "state.h"

namespace odds {
namespace simulated {
namespace {

/// What both walks climb with: the rules' inputs, the chances, the poller, a climb's scratch.
struct Climber {
    Climber(const Plan& plan, const Poll& poll) {
        const Num bottom = set_up(plan, stakes_, limits_);
        poller_.reset(poll);
        levels_ = limits_.levels_from(plan.initial_balance, bottom);
    }

    /// How far the walk is at level `level`, of the share `width` of the poll's it takes.
    double walked(std::size_t level, double width) const {
        return width * share_of(static_cast<double>(level), levels_);
    }

    Limits limits_;
    Stakes stakes_;
    Chances chances_;
    Poller poller_;
    Chain chain_;
    double levels_ = 1.0;  // about how many levels the run walks
};

/// The walk by levels: the two levels and their builder.
class LevelWalk : Climber {
public:
    using Climber::Climber;

    /// The levels from the initial balance, into `out`.
    void run(const Num& initial_balance, LevelEnds& out) {
        builder_.add(initial_balance, 1.0);
        builder_.build(level_);
        Endings ended;
        for (std::size_t at = 0; !level_.empty(); ++at) {
            const std::size_t held = level_.held();
            out.peak = std::max(out.peak, held);
            poller_.tick(held, [&] { return walked(at, 1.0); });
            by_end_.assign(by_end_.size(), 0.0);
            builder_.clear();
            for (const Entry& e : level_.entries) climb(e.balance, e.weight, ended);
            for (const auto& [binade, block] : level_.blocks)
                for (std::size_t i = 0; i < block.weight.size(); ++i)
                    if (block.weight[i] != 0.0)
                        climb(Num::real(value_at(binade, block.origin + std::int64_t(i))),
                              block.weight[i], ended);
            // The level's rung: where most of its chance stops; the rest stops elsewhere
            // (summed apart: as the difference of two sums it could round away).
            const auto most = std::max_element(by_end_.begin(), by_end_.end());
            double elsewhere = 0.0;
            for (auto w = by_end_.begin(); w != by_end_.end(); ++w)
                if (w != most) elsewhere += *w;
            out.end.push_back(static_cast<std::uint32_t>(most - by_end_.begin()));
            out.elsewhere.push_back(elsewhere);
            builder_.build(following_);
            std::swap(level_, following_);
        }
        out.end.push_back(0);
        out.elsewhere.push_back(0.0);
        list_final_balances(ended, out.final_balances, out.balance_chances);
    }

private:
    /// One balance's climb with chance `weight`: its wins into the next level, its stop into
    /// `ended` and into the level's chance by rung.
    void climb(const Num& balance, double weight, Endings& ended) {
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
        if (stops != 0.0) ended.add(chain_.final, stops);
        if (by_end_.size() <= spins) by_end_.resize(spins + 1, 0.0);
        by_end_[spins] += weight;
    }

    Totals scratch_;  // the spins add_wins counts, not read
    Builder builder_;
    Level level_, following_;
    std::vector<double> by_end_;  // the level's chance by the rung its climbs stop at
};

/// A balance of the level graph.
struct Node {
    double reach;          // the chance of reaching it at rung 0
    std::uint32_t end;     // the rung its climb stops at
    std::uint32_t won_at;  // its first won balance in the graph's `won`
};

/// The key of a class's signature (its rung, then the classes its wins lead to) in a hash map.
struct SignatureHash {
    std::size_t operator()(const std::vector<std::uint32_t>& key) const {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (std::uint32_t v : key) h = (h ^ v) * 0x100000001b3ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

/// The walk into classes: every balance of every level with each of its wins, then the
/// classes from the last level down.
class ClassWalk : Climber {
public:
    using Climber::Climber;

    /// Step 1: the levels below `levels`, level by level; false past `most` balances.
    bool graph(const Num& initial_balance, std::size_t most, std::size_t levels,
               LevelClasses& out) {
        std::vector<Num> values{initial_balance}, next_values;
        std::vector<double> reach{1.0}, next_reach;
        std::unordered_map<std::pair<bool, std::uint64_t>, std::uint32_t, IdentityHash> ids;
        first_.assign(1, 0);
        for (std::size_t at = 0; !values.empty() && at < levels; ++at) {
            // The classes after the levels take the rest of the poll's shares.
            poller_.tick(values.size(), [&] { return walked(at, 0.7); });
            const std::size_t next_first = first_.back() + values.size();
            ids.clear();
            next_values.clear();
            next_reach.clear();
            for (std::size_t i = 0; i < values.size(); ++i) {
                poller_.replayed();
                trace(limits_, stakes_, values[i], chain_);
                const std::size_t spins = chain_.spins;
                const double* lose_power = chances_.powers(spins);
                nodes_.push_back({reach[i], static_cast<std::uint32_t>(spins),
                                  static_cast<std::uint32_t>(won_.size())});
                for (std::size_t k = 0; k < spins; ++k) {
                    const Num won = chain_.real ? Num::real(chain_.won[k]) : chain_.won_n[k];
                    const auto [at, added] =
                        ids.emplace(identity(won), static_cast<std::uint32_t>(next_values.size()));
                    if (added) {
                        next_values.push_back(won);
                        next_reach.push_back(0.0);
                    }
                    next_reach[at->second] += reach[i] * lose_power[k] * kWin;
                    won_.push_back(static_cast<std::uint32_t>(next_first + at->second));
                }
            }
            first_.push_back(next_first);
            if (next_first + next_values.size() > most) return false;
            values.swap(next_values);
            reach.swap(next_reach);
        }
        out.balances = nodes_.size();
        above_ = values.size();  // the balances of the level above the last one walked
        return true;
    }

    /// Step 2: the classes, from the last level down: a balance's signature is its rung and
    /// the classes of its wins, already known a level up. The balances of the level above
    /// the last one walked, if any, are one class, numbered after every class below.
    void classes(LevelClasses& out) {
        const std::size_t levels = first_.size() - 1;
        std::vector<std::uint32_t> cls(nodes_.size() + above_);  // by balance: its class
        std::vector<std::vector<std::uint32_t>> ends(levels), won_at(levels), won(levels);
        std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, SignatureHash> signatures;
        std::vector<std::uint32_t> key;
        for (std::size_t l = levels; l-- > 0;) {
            poller_.tick(first_[l + 1] - first_[l], [&] {
                return 0.7 +
                       0.3 * share_of(static_cast<double>(levels - l), static_cast<double>(levels));
            });
            signatures.clear();
            for (std::size_t n = first_[l]; n < first_[l + 1]; ++n) {
                const Node& node = nodes_[n];
                key.assign(1, node.end);
                for (std::uint32_t k = 0; k < node.end; ++k)
                    key.push_back(cls[won_[node.won_at + k]]);
                const auto [at, added] =
                    signatures.emplace(key, static_cast<std::uint32_t>(ends[l].size()));
                if (added) {  // a new class, numbered as first met
                    ends[l].push_back(node.end);
                    won_at[l].push_back(static_cast<std::uint32_t>(won[l].size()));
                    won[l].insert(won[l].end(), key.begin() + 1, key.end());
                }
                cls[n] = at->second;
            }
        }
        // Numbered level after level: a class's wins lead to the next level's.
        std::vector<std::uint32_t> class_first(levels + 1, 0);
        for (std::size_t l = 0; l < levels; ++l)
            class_first[l + 1] = class_first[l] + static_cast<std::uint32_t>(ends[l].size());
        for (std::size_t l = 0; l < levels; ++l) {
            for (std::size_t c = 0; c < ends[l].size(); ++c) {
                out.end.push_back(ends[l][c]);
                out.won_at.push_back(static_cast<std::uint32_t>(out.won.size()));
                const std::uint32_t from = won_at[l][c];
                for (std::uint32_t k = 0; k < ends[l][c]; ++k)
                    out.won.push_back(class_first[l + 1] + won[l][from + k]);
            }
        }
        out.start = cls[0];
    }

private:
    std::vector<Node> nodes_;         // level after level
    std::vector<std::size_t> first_;  // by level: its first balance; then their count
    std::vector<std::uint32_t> won_;  // by balance and rung below its end: the balance won
    std::size_t above_ = 0;           // the balances of the level above the last one walked
};

}  // namespace

bool level_classes(const Plan& plan, const Poll& poll, std::size_t most, const LevelEnds& ends,
                   std::size_t below, LevelClasses& out) {
    out = LevelClasses();
    ClassWalk walk(plan, poll);
    if (!walk.graph(plan.initial_balance, most, below, out)) return false;
    walk.classes(out);
    // Each level from `below` on, one class: its wins lead to the next level's, and the level
    // nothing reaches (the last of `ends`) stops at rung 0.
    const auto first = static_cast<std::uint32_t>(out.end.size());
    for (std::size_t l = below; l < ends.end.size(); ++l) {
        out.end.push_back(ends.end[l]);
        out.won_at.push_back(static_cast<std::uint32_t>(out.won.size()));
        for (std::uint32_t k = 0; k < ends.end[l]; ++k)
            out.won.push_back(first + static_cast<std::uint32_t>(l + 1 - below));
    }
    return true;
}

void level_ends(const Plan& plan, const Poll& poll, LevelEnds& out) {
    out = LevelEnds();
    LevelWalk walk(plan, poll);
    walk.run(plan.initial_balance, out);
}

std::size_t levels_by_rung(const LevelEnds& ends, double allowance, double& misplaced) {
    misplaced = 0.0;
    std::size_t l = ends.elsewhere.size();
    while (l > 0 && misplaced + ends.elsewhere[l - 1] <= allowance)
        misplaced += ends.elsewhere[--l];
    return l;
}

void list_final_balances(Endings& ended, std::vector<Num>& values, std::vector<double>& chances) {
    // Each kind ascending (an int and an equal float sort the int first), then the two merged.
    std::sort(ended.floats.begin(), ended.floats.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::sort(ended.others.begin(), ended.others.end(), [](const auto& x, const auto& y) {
        const int c = compare(x.first, y.first);
        return c != 0 ? c < 0 : !x.first.is_float && y.first.is_float;
    });
    values.reserve(values.size() + ended.floats.size() + ended.others.size());
    chances.reserve(values.capacity());
    const auto put = [&](const Num& v, double chance) {
        if (!values.empty() && eq(values.back(), v)) {
            chances.back() += chance;
            return;
        }
        values.push_back(v);
        chances.push_back(chance);
    };
    std::size_t f = 0, o = 0;
    while (f < ended.floats.size() || o < ended.others.size()) {
        const bool other = o < ended.others.size() &&
                           (f == ended.floats.size() ||
                            compare(ended.others[o].first, Num::real(ended.floats[f].first)) <= 0);
        if (other) {
            put(ended.others[o].first, ended.others[o].second);
            ++o;
        } else {
            put(Num::real(ended.floats[f].first), ended.floats[f].second);
            ++f;
        }
    }
    ended = Endings();
}

}  // namespace simulated
}  // namespace odds
