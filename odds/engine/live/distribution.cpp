// The spread of a live session: its final balances and spin counts (all, and those of the
// sessions that end "Won"), by a walk one decided spin at a time over the session's states
// (balance, rung, sitting out or not, last stake), states that are the same numbers merged;
// every session that ends is reported to one sink with its final balance, outcome word and
// spins. Every test is the rules' (rules.h).
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../engine.h"
#include "../progress.h"
#include "../rules.h"
#include "ladder.h"
#include "session.h"

namespace odds {
namespace {

/// A session at a loop test, with its chance.
struct State {
    Num balance;
    int counter;
    bool waiting;
    bool has_last;
    Num last;
    double weight;
};

/// The sessions that ended: the one sink of the walk, by final balance (the number as the
/// session holds it), by spin count, and by spin count among those that end "Won".
class Ends {
public:
    /// A session that ended on `balance` with the word `word` after `spins` spins, with chance
    /// `weight`.
    void end(rules::LiveOutcome word, const Num& balance, long spins, double weight) {
        words_[static_cast<int>(word)] += weight;
        auto found = balances_.try_emplace(identity(balance), balance, 0.0).first;
        found->second.second += weight;
        const auto at = static_cast<std::size_t>(spins);
        if (spins_.size() <= at) {
            spins_.resize(at + 1, 0.0);
            won_.resize(at + 1, 0.0);
        }
        spins_[at] += weight;
        if (word == rules::LiveOutcome::won) won_[at] += weight;
    }

    /// The final balances ascending, equal numbers of two kinds (99 and 99.0) as one value
    /// (the int), and the spin counts from the smallest reached on.
    void fill(LiveDistribution& out) const {
        std::vector<std::pair<Num, double>> all;
        all.reserve(balances_.size());
        for (const auto& kv : balances_) all.push_back(kv.second);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            const int c = compare(a.first, b.first);
            return c != 0 ? c < 0 : (!a.first.is_float && b.first.is_float);
        });
        for (const auto& [balance, weight] : all) {
            if (!out.balances.empty() && eq(out.balances.back(), balance)) {
                out.balance_weights.back() += weight;
                continue;
            }
            out.balances.push_back(balance);
            out.balance_weights.push_back(weight);
        }
        live::list_spins(spins_, won_, words_, out);
    }

private:
    std::unordered_map<std::pair<bool, std::uint64_t>, std::pair<Num, double>, IdentityHash>
        balances_;
    std::vector<double> spins_, won_;  // by spin count: every end, the "Won" ones
    double words_[4] = {0, 0, 0, 0};   // by LiveOutcome
};

/// Merges the states with the same numbers (of the same kinds), adding their chances.
void merge(std::vector<State>& states) {
    using Id = std::pair<bool, std::uint64_t>;
    const auto key = [](const State& s) {
        return std::make_tuple(identity(s.balance), s.counter, s.waiting, s.has_last,
                               s.has_last ? identity(s.last) : Id(false, 0));
    };
    std::sort(states.begin(), states.end(),
              [&](const State& a, const State& b) { return key(a) < key(b); });
    std::size_t n = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (n > 0 && key(states[n - 1]) == key(states[i])) {
            states[n - 1].weight += states[i].weight;
        } else {
            states[n++] = states[i];
        }
    }
    states.resize(n);
}

/// The walk of one session, spin after spin.
class SpinWalk {
public:
    SpinWalk(live::Session& session, bool la_partage, const Poll& poll)
        : s_(session), b_(session.bounds()), la_partage_(la_partage), poll_(poll) {}

    double run(LiveDistribution& out) {
        const LiveState& st = s_.start();
        std::vector<State> now{{st.balance, st.counter, st.waiting, st.has_last, st.last, 1.0}};
        std::vector<State> next;
        double alive = 1.0;
        for (long spins = 0; alive > kTail; ++spins) {
            if (poll_)
                poll_(
                    spin_share(static_cast<double>(spins), out.odds.expected_spins, alive, kTail));
            next.clear();
            for (const State& x : now) spin(x, spins, next);
            merge(next);
            now.swap(next);
            out.walked.peak = std::max(out.walked.peak, now.size());
            alive = 0.0;
            for (const State& x : now) alive += x.weight;
        }
        ends_.fill(out);
        return alive;
    }

private:
    /// The session `x` after `spins` spins: its loop test, then one decided spin.
    void spin(const State& x, long spins, std::vector<State>& next) {
        if (!s_.goes_on(x.balance, x.counter)) {
            end(x.balance, x.has_last, x.last, spins, x.weight);
            return;
        }
        if (x.waiting) {
            // Sitting out: a hit moves it to the rung above, a miss leaves it as it was.
            next.push_back({x.balance, x.counter + 1, false, x.has_last, x.last, x.weight * kWin});
            lost(x.balance, x.counter, x.last, spins, x.weight * kLose, next);
            return;
        }
        const Num stake = s_.stake(x.counter);
        const Num staked = rules::live_staked(x.balance, stake);
        next.push_back({rules::live_won(staked, stake), 0, false, true, stake, x.weight * kWin});
        if (la_partage_) {
            lost(rules::live_refunded(staked, stake), x.counter, stake, spins, x.weight * kZero,
                 next);
            lost(staked, x.counter, stake, spins, x.weight * kOther, next);
        } else {
            lost(staked, x.counter, stake, spins, x.weight * kLose, next);
        }
    }

    /// A spin without a win on rung `counter`, leaving `balance`: the stop test on the rung
    /// above ends the session at once, else it sits out.
    void lost(const Num& balance, int counter, const Num& last, long spins, double weight,
              std::vector<State>& next) {
        if (rules::live_stops_after_loss(b_, balance, s_.rung(counter + 1))) {
            end(balance, true, last, spins + 1, weight);
            return;
        }
        next.push_back({balance, counter, true, true, last, weight});
    }

    void end(const Num& balance, bool has_last, const Num& last, long spins, double weight) {
        ends_.end(rules::live_outcome(b_, balance, has_last, last), balance, spins, weight);
    }

    live::Session& s_;
    const rules::LiveBounds& b_;
    bool la_partage_;
    const Poll& poll_;
    Ends ends_;
};

/// The rung of the first stake: the state's, or the one above when it starts sitting out.
std::size_t first_rung(live::Session& session) {
    const LiveState& st = session.start();
    return static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);
}

/// Whether the session's balances are ints until a zero gives half a stake back, floats after.
bool int_refunds(live::Session& session, bool la_partage, const live::Ladder& ladder) {
    return la_partage && !session.start().balance.is_float && !ladder.rungs.front().stake.is_float;
}

/// Whether an int session with refunds can list the balances its paths end on without one
/// (live::level_ends): by the levels of its ladder without refunds (into `plain`), whose won
/// climbs must then all move the balance on by the same cents.
bool plain_levels(live::Session& session, live::Ladder& plain) {
    return live::prove_ladder(session, false, plain) && plain.net_min == plain.net_max;
}

/// The walk live_distribution takes, from the plan alone (the one test that picks it): states
/// when asked; where the session's ladder is proven on whole cents (into `ladder`), by levels
/// when no zero gives anything back, every won climb moves the balance on by the same cents and
/// the goal lies at most kMostLevels levels away; else by cents where the rows hold at most
/// kMostCells weights (for an int session with refunds, where its ladder without them is walked
/// by levels: into `plain`); else states.
Walk spread_walk(live::Session& session, bool la_partage, bool general_only, live::Ladder& ladder,
                 live::Ladder& plain) {
    if (general_only || !live::prove_ladder(session, la_partage, ladder)) return Walk::states;
    const LiveState& st = session.start();
    const std::size_t first = first_rung(session);
    if (!la_partage && ladder.net_min == ladder.net_max &&
        live::levels_to_goal(ladder, first) <= live::kMostLevels)
        return Walk::levels;
    const bool fits =
        live::spread_cells(ladder, static_cast<std::size_t>(st.counter)) <= live::kMostCells;
    if (fits && int_refunds(session, la_partage, ladder) && !plain_levels(session, plain))
        return Walk::states;
    return fits ? Walk::cents : Walk::states;
}

}  // namespace

LiveDistribution live_distribution(const Plan& plan, const Num& table_maximum, bool la_partage,
                                   const Poll& poll, const LiveState* state, bool general_only) {
    LiveDistribution out;
    live::Session session(plan, table_maximum, state);
    live::Ladder ladder, plain;
    const Walk walk = spread_walk(session, la_partage, general_only, ladder, plain);
    // The shares and means over every path, the tail's included (and the session's NoEnd):
    // the walk by cents takes them beside it, the others first (the poll's first twentieth),
    // as the walk by levels sizes its counts by their mean spin count and the one by states
    // reads it for its share.
    const live::OddsOf odds = [&](const Poll& told) {
        return live_run(plan, table_maximum, la_partage, told, false, state);
    };
    if (walk != Walk::cents) out.odds = odds(phase(poll, 0.0, 0.05));
    const Poll rest = phase(poll, 0.05, 0.95);
    switch (walk) {
        case Walk::levels:
            live::spread_levels(session, ladder, rest, out);
            out.walked.walk = Walk::levels;
            return out;  // its final balances over every session followed: its own balance_tail
        case Walk::cents:
            if (!int_refunds(session, la_partage, ladder)) {
                live::spread_cents(session, ladder, poll, odds, out);
            } else {
                // Its paths' balances stay ints until a zero gives half a stake back: those end
                // where the same session without refunds does, level by level (`plain`).
                const std::vector<double> ints = live::level_ends(plain, first_rung(session));
                live::spread_cents(session, ladder, poll, odds, out, &ints);
            }
            out.walked.walk = Walk::cents;
            break;
        default: {
            SpinWalk states(session, la_partage, rest);
            out.tail = states.run(out);
            out.walked.walk = Walk::states;
        }
    }
    out.balance_tail = out.tail;
    return out;
}

}  // namespace odds
