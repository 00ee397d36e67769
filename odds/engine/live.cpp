// The exact odds of a live session when every betting window is open and every spin decided.
// The session is walked one win at a time, as the simulated run is; within a level the rung
// climbs: a stake is placed, lost (or refunded in half on zero), the run sits out spins until
// its chance comes up (a geometric wait with nothing to decide), then stakes the rung above.
// Balances are put to two decimals after every stake and win, so few distinct values live at
// once and every path is replayed balance by balance.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine.h"
#include "live.h"

namespace odds {
namespace {

/// A balance before a stake, with its chance; `last` is the stake placed last (none yet at
/// the start of the session); `origin` the balance the level started from (the furthest on,
/// for merged paths), which the next win must pass for the session to make progress.
struct Waiting {
    Num balance;
    double weight;
    bool has_last;
    Num last;
    Num origin;
};

/// Merges waiting states with the same balance and the same last stake, adding their chances;
/// sorts small keys rather than the states themselves.
void merge(std::vector<Waiting>& states, bool rising) {
    struct Key {
        std::pair<bool, std::uint64_t> balance, last;
        bool has_last;
        std::uint32_t index;
        bool operator<(const Key& o) const {
            if (balance != o.balance) return balance < o.balance;
            if (has_last != o.has_last) return has_last < o.has_last;
            return last < o.last;
        }
        bool same(const Key& o) const {
            return balance == o.balance && has_last == o.has_last && last == o.last;
        }
    };
    std::vector<Key> keys;
    keys.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Waiting& s = states[i];
        keys.push_back({identity(s.balance),
                        s.has_last ? identity(s.last) : std::pair<bool, std::uint64_t>(false, 0),
                        s.has_last, static_cast<std::uint32_t>(i)});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<Waiting> out;
    out.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const Waiting& s = states[keys[k].index];
        if (k > 0 && keys[k].same(keys[k - 1])) {
            out.back().weight += s.weight;
            if (rising ? lt(out.back().origin, s.origin) : lt(s.origin, out.back().origin))
                out.back().origin = s.origin;
        } else {
            out.push_back(s);
        }
    }
    states.swap(out);
}

class Session {
public:
    Session(live::Amounts& amounts, bool la_partage, const Poll& poll)
        : poll_(poll), la_partage_(la_partage), a_(amounts) {}

    LiveRunOdds run() {
        std::vector<Waiting> level{{a_.balance, 1.0, false, Num(), a_.balance}};
        while (!level.empty()) {
            if (poll_) poll_();
            std::vector<Waiting> next;
            play_level(level, next);
            merge(next, a_.rising);
            level.swap(next);
        }
        return odds_;
    }

private:
    /// The outcome word of a session that ended on `balance`, counted with its chance.
    void close(const Num& balance, bool has_last, const Num& last, double weight) {
        if (ge(balance, a_.target))
            odds_.won += weight;
        else if (has_last && lt(sub(balance, last), a_.floor) && !eq(balance, a_.initial_balance))
            odds_.lost += weight;
        else if (eq(balance, a_.initial_balance))
            odds_.tied += weight;
        else
            odds_.table_limit += weight;
        odds_.expected_final_balance += weight * balance.as_double();
    }

    /// Every state of one level, rung after rung, up to the next win or the end.
    void play_level(const std::vector<Waiting>& level, std::vector<Waiting>& next) {
        std::vector<Waiting> waiting = level;
        for (int counter = 0; !waiting.empty(); ++counter) {
            std::vector<Waiting> above;
            for (const Waiting& s : waiting) {
                if (!a_.may_go_on(s.balance, counter)) {
                    close(s.balance, s.has_last, s.last, s.weight);
                    continue;
                }
                // The stake: round(base_unit, 2) on the bottom rung, the unrounded rung
                // above it; the balance put to two decimals after it.
                Num stake = counter == 0 ? a_.bottom : a_.rung(counter);
                Num staked = round2(sub(s.balance, stake));
                odds_.expected_spins += s.weight;
                // Won: the stake back twice, to two decimals.
                Num won = round2(add(staked, twice(stake)));
                const Num& origin = counter == 0 ? s.balance : s.origin;
                if (a_.rising ? !lt(origin, won) : !lt(won, origin)) throw NoEnd(kNoProgress);
                next.push_back({won, s.weight * kWin, true, stake, won});
                // Lost: on zero at a la partage table half the stake comes back, unrounded
                // sum; then the run waits for its chance.
                if (la_partage_) {
                    Num refunded = add(staked, round2(times(stake, 0.5)));
                    lost(refunded, stake, origin, counter, s.weight * kZero, above);
                    lost(staked, stake, origin, counter, s.weight * kOther, above);
                } else {
                    lost(staked, stake, origin, counter, s.weight * kLose, above);
                }
            }
            merge(above, a_.rising);
            waiting.swap(above);
        }
    }

    /// A lost stake: the stop test on the rung above, the loop test, the wait for a hit.
    void lost(const Num& balance, const Num& stake, const Num& origin, int counter, double weight,
              std::vector<Waiting>& above) {
        Num next_stake = a_.rung(counter + 1);
        if (lt(sub(balance, next_stake), a_.floor) || lt(a_.max_color, next_stake) ||
            !a_.may_go_on(balance, counter)) {
            close(balance, true, stake, weight);
            return;
        }
        // Spins sat out until the chance comes up: every miss repeats the same tests on the
        // same numbers, so the wait ends on a hit, after 37/18 spins on average.
        odds_.expected_spins += weight / kWin;
        above.push_back({balance, weight, true, stake, origin});
    }

    const Poll& poll_;
    bool la_partage_;
    live::Amounts& a_;
    LiveRunOdds odds_;
};

}  // namespace

thread_local bool last_live_dense = false;

LiveRunOdds live_run(const Plan& plan, const Num& table_maximum, bool la_partage, const Poll& poll,
                     bool replay_only) {
    live::Amounts amounts(plan, table_maximum);
    LiveRunOdds odds;
    last_live_dense = !replay_only && live::walk_cents(amounts, la_partage, poll, odds);
    if (last_live_dense) return odds;
    Session session(amounts, la_partage, poll);
    return session.run();
}

}  // namespace odds
