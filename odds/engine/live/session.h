// The set-up of a live session shared by its two walks (the replay balance by balance, the walk
// by cents): its amounts as the session puts them, its rungs, and the totals that every
// finished session ends in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "../engine.h"
#include "../rules.h"

namespace odds {
namespace live {

/// A live session before its first pass (from its start or from a given state): the numbers its
/// tests compare with, the state it starts from and its rungs (each computed once, by the
/// rules).
class Session {
public:
    Session(const Plan& plan, const Num& table_maximum, const LiveState* state = nullptr)
        : base_unit_(plan.base_unit) {
        // The bounds (the rules' rounding of the three amounts); the balance from the rounded
        // initial balance.
        bounds_ = rules::live_bounds(plan.initial_balance, plan.goal, plan.max_loss, table_maximum);
        start_.balance = round2(bounds_.initial_balance);
        if (state != nullptr) start_ = *state;
        rising_ = compare(stake(0), Num::integer(0)) > 0;
    }

    const rules::LiveBounds& bounds() const { return bounds_; }
    /// The balance of the first pass.
    const Num& balance() const { return start_.balance; }
    /// The state of the first loop test: the start (rung 0, no stake yet) or the one given.
    const LiveState& start() const { return start_; }
    /// Whether the session starts at a loop test on rung 0, not sitting out.
    bool starts_at_bottom() const { return start_.counter == 0 && !start_.waiting; }
    /// Whether a won climb moves the balance up (the bottom stake is positive).
    bool rising() const { return rising_; }

    /// The unrounded stake of rung `counter`, which the loop and stop tests see.
    Num rung(int counter) { return cached(rungs_, counter, rules::live_rung); }
    /// The stake placed on rung `counter`.
    Num stake(int counter) { return cached(stakes_, counter, rules::live_stake); }

    /// The loop test before a pass on rung `counter`.
    bool goes_on(const Num& balance, int counter) {
        return rules::live_goes_on(bounds_, balance, rung(counter));
    }

private:
    /// `list[counter]`, computed by `rule` from the base unit the first time it is asked for.
    Num cached(std::vector<Num>& list, int counter, Num (*rule)(int, const Num&)) {
        while (list.size() <= static_cast<std::size_t>(counter))
            list.push_back(rule(static_cast<int>(list.size()), base_unit_));
        return list[static_cast<std::size_t>(counter)];
    }

    Num base_unit_;
    LiveState start_;
    rules::LiveBounds bounds_;
    bool rising_ = true;
    std::vector<Num> rungs_, stakes_;
};

/// The odds being summed over the finished sessions: every walk reports each session that ends
/// to end() (or, for many balances with one word at once, to end_each()), the one place a
/// consumer of the sessions' final balances plugs in. Neither walk follows a single path's
/// spins or stakes: they are summed apart, in spun() and placed().
class Totals {
public:
    /// A session that ended on `balance` with the outcome `word`, with chance `weight`.
    void end(rules::LiveOutcome word, double balance, double weight) {
        share(word) += weight;
        odds_.expected_final_balance += weight * balance;
    }

    /// The same as end(word, balance(first + i), factor * weights[i]) for every i below
    /// `count`, summed in two running sums each (one would wait on its own last addition at
    /// every weight).
    template <class Balance>
    void end_each(rules::LiveOutcome word, const double* weights, std::size_t count, double first,
                  double factor, const Balance& balance) {
        // The indices as doubles, counted up exactly (they stay far below 2**53).
        double n = first;
        double t0 = 0.0, t1 = 0.0, m0 = 0.0, m1 = 0.0;
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2, n += 2.0) {
            t0 += weights[i];
            t1 += weights[i + 1];
            m0 += weights[i] * balance(n);
            m1 += weights[i + 1] * balance(n + 1.0);
        }
        if (i < count) {
            t0 += weights[i];
            m0 += weights[i] * balance(n);
        }
        share(word) += factor * (t0 + t1);
        odds_.expected_final_balance += factor * (m0 + m1);
    }

    /// Spins decided with chance `weight` in all.
    void spun(double weight) { odds_.expected_spins += weight; }

    /// Stakes of `stake` placed with chance `weight` in all (a refund on zero is not taken off:
    /// the stake was placed).
    void placed(double weight, double stake) { odds_.expected_staked += weight * stake; }

    const LiveRunOdds& odds() const { return odds_; }

private:
    double& share(rules::LiveOutcome word) {
        switch (word) {
            case rules::LiveOutcome::won:
                return odds_.won;
            case rules::LiveOutcome::lost:
                return odds_.lost;
            case rules::LiveOutcome::tied:
                return odds_.tied;
            case rules::LiveOutcome::table_limit:
                break;
        }
        return odds_.table_limit;
    }

    LiveRunOdds odds_;
};

/// The session replayed balance by balance: the model every faster walk must equal (its walk
/// `replay`, with the most balances one level held). The poll's share: the levels walked
/// against the goal's.
LiveRunOdds replay(Session& session, bool la_partage, const Poll& poll);

/// The walk's first step when the session starts sitting out on rung `counter` (state
/// `waiting`): the loop test, then the stop test on the rung above, as after the stake it lost.
/// True when the wait goes on to its end (a hit, after 37/18 spins on average) and the session
/// stakes the rung above; false when the session ends, reported to `end(spins)`.
template <class End>
bool sit_out(Session& s, const End& end) {
    const LiveState& st = s.start();
    if (!s.goes_on(st.balance, st.counter)) {
        end(0);
        return false;
    }
    // Sitting out stakes nothing: every spin repeats the same tests on the same numbers, so a
    // session the stop test ends after the first miss ends just as well after the first hit,
    // at the loop test on the rung above.
    if (rules::live_stops_after_loss(s.bounds(), st.balance, s.rung(st.counter + 1))) {
        end(1);
        return false;
    }
    return true;
}

/// The first state, as every walk takes it: a wait it starts in (sit_out), else the loop test
/// of its first pass, on its own numbers. True when the session goes on to stake (the rung
/// above its counter after a wait); false when it ends there, reported to `end(spins)`.
template <class End>
bool first_pass(Session& s, const End& end) {
    const LiveState& st = s.start();
    if (st.waiting) return sit_out(s, end);
    if (s.goes_on(st.balance, st.counter)) return true;
    end(0);
    return false;
}

/// Lists a final balance after those listed in `out` (ascending): its chance onto the last value
/// listed where `value` is the same double, else the number `make()` gives as a new one.
template <class Make>
void list_final(LiveDistribution& out, double value, double chance, const Make& make) {
    if (!out.balances.empty() && out.balances.back().as_double() == value) {
        out.balance_weights.back() += chance;
        return;
    }
    out.balances.push_back(make());
    out.balance_weights.push_back(chance);
}

/// The spin counts of the sessions that ended (`spins` by count, those that end "Won" in
/// `won`) from the smallest reached on, and the shares of the words, into `out`.
inline void list_spins(const std::vector<double>& spins, const std::vector<double>& won,
                       const double words[4], LiveDistribution& out) {
    std::size_t first = 0;
    while (first < spins.size() && spins[first] == 0.0) ++first;
    out.first_spins = static_cast<long>(first);
    out.spin_weights.assign(spins.begin() + static_cast<std::ptrdiff_t>(first), spins.end());
    out.won_weights.assign(won.begin() + static_cast<std::ptrdiff_t>(first), won.end());
    std::copy(words, words + 4, out.words);
}

/// The spread of a session that ends at its first state after `spins` spins (0, or 1 when a
/// wait it starts in ends it): its own balance and word, with chance 1.
inline void ended_at_start(Session& s, long spins, LiveDistribution& out) {
    const LiveState& st = s.start();
    const rules::LiveOutcome word =
        rules::live_outcome(s.bounds(), st.balance, st.has_last, st.last);
    out.words[static_cast<int>(word)] = 1.0;
    out.first_spins = spins;
    out.spin_weights = {1.0};
    out.won_weights = {word == rules::LiveOutcome::won ? 1.0 : 0.0};
    out.balances = {st.balance};
    out.balance_weights = {1.0};
}

}  // namespace live
}  // namespace odds
