// The live session replayed balance by balance: the model every faster walk must equal. The
// session is walked one win at a time, as the simulated run is; within a level the rung climbs:
// a stake is placed, lost (or refunded in half on zero), the run sits out spins until its
// chance comes up (a geometric wait with nothing to decide), then stakes the rung above.
// Balances are put to two decimals after every stake and win, so few distinct values live at
// once and every path is replayed balance by balance; each test is the rules' (rules.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "../progress.h"
#include "../rules.h"
#include "session.h"

namespace odds {
namespace live {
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
            // The furthest on of the two origins.
            if (rules::moves_on(rising, out.back().origin, s.origin)) out.back().origin = s.origin;
        } else {
            out.push_back(s);
        }
    }
    states.swap(out);
}

/// The replay of one session, level after level: a level holds the balances waiting for a
/// win, rung after rung.
class Replay {
public:
    Replay(Session& session, bool la_partage, const Poll& poll)
        : poll_(poll), la_partage_(la_partage), s_(session) {}

    LiveRunOdds run() {
        // The first level from the session's first state: on its rung, or on the rung above
        // once a wait it starts in is over.
        const LiveState& st = s_.start();
        int counter = st.counter;
        if (st.waiting) {
            const auto ended = [&](int spins) {
                totals_.spun(spins);
                end(st.balance, st.has_last, st.last, 1.0);
            };
            if (!sit_out(s_, ended)) {
                LiveRunOdds odds = totals_.odds();
                odds.walked = {Walk::replay, 1, 0.0, 0};
                return odds;
            }
            totals_.spun(1.0 / kWin);
            ++counter;
        }
        std::vector<Waiting> level{{st.balance, 1.0, st.has_last, st.last, st.balance}};
        // The levels to the goal, for the poll: each won climb moves a balance on by about
        // the bottom stake.
        const double levels =
            (s_.bounds().target.as_double() - st.balance.as_double()) / s_.stake(0).as_double();
        std::size_t peak = 1;
        for (std::size_t walked = 0; !level.empty(); ++walked) {
            if (poll_) poll_(share_of(static_cast<double>(walked), levels));
            peak = std::max(peak, level.size());
            std::vector<Waiting> next;
            play_level(level, next, counter);
            merge(next, s_.rising());
            level.swap(next);
            counter = 0;
        }
        LiveRunOdds odds = totals_.odds();
        odds.walked = {Walk::replay, peak, 0.0, 0};
        return odds;
    }

private:
    /// A session that ended on `balance`, with the word the rules give it.
    void end(const Num& balance, bool has_last, const Num& last, double weight) {
        const rules::LiveOutcome word = rules::live_outcome(s_.bounds(), balance, has_last, last);
        totals_.end(word, balance.as_double(), weight);
    }

    /// Every state of one level, rung after rung from `first`, up to the next win or the end.
    void play_level(const std::vector<Waiting>& level, std::vector<Waiting>& next, int first) {
        std::vector<Waiting> waiting = level;
        for (int counter = first; !waiting.empty(); ++counter) {
            std::vector<Waiting> above;
            for (const Waiting& w : waiting) {
                if (!s_.goes_on(w.balance, counter)) {
                    end(w.balance, w.has_last, w.last, w.weight);
                    continue;
                }
                stake(w, counter, next, above);
            }
            merge(above, s_.rising());
            waiting.swap(above);
        }
    }

    /// One stake of the state `w` on rung `counter`: the win goes to the next level, the
    /// loss (and the refund on zero at a la partage table) to the rung above.
    void stake(const Waiting& w, int counter, std::vector<Waiting>& next,
               std::vector<Waiting>& above) {
        const Num stake = s_.stake(counter);
        const Num staked = rules::live_staked(w.balance, stake);
        totals_.spun(w.weight);
        totals_.placed(w.weight, stake.as_double());
        const Num won = rules::live_won(staked, stake);
        const Num& origin = counter == 0 ? w.balance : w.origin;
        if (!rules::moves_on(s_.rising(), origin, won)) throw NoEnd(kNoProgress);
        next.push_back({won, w.weight * kWin, true, stake, won});
        if (la_partage_) {
            const Num refunded = rules::live_refunded(staked, stake);
            lost(refunded, stake, origin, counter, w.weight * kZero, above);
            lost(staked, stake, origin, counter, w.weight * kOther, above);
        } else {
            lost(staked, stake, origin, counter, w.weight * kLose, above);
        }
    }

    /// A lost stake: the session ends, or waits for a hit to stake the rung above.
    void lost(const Num& balance, const Num& stake, const Num& origin, int counter, double weight,
              std::vector<Waiting>& above) {
        const Num rung = s_.rung(counter), next = s_.rung(counter + 1);
        if (!rules::live_waits_after_loss(s_.bounds(), balance, rung, next)) {
            end(balance, true, stake, weight);
            return;
        }
        // Spins sat out until the chance comes up: every miss repeats the same tests on the
        // same numbers, so the wait ends on a hit, after 37/18 spins on average.
        totals_.spun(weight / kWin);
        above.push_back({balance, weight, true, stake, origin});
    }

    const Poll& poll_;
    bool la_partage_;
    Session& s_;
    Totals totals_;
};

}  // namespace

LiveRunOdds replay(Session& session, bool la_partage, const Poll& poll) {
    Replay walk(session, la_partage, poll);
    return walk.run();
}

}  // namespace live
}  // namespace odds
