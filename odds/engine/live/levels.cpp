// The spread of a live session walked by levels. Where no zero gives anything back and every won
// climb moves the balance on by the same whole cents, the balance after j wins is one balance,
// level j's, whose climb stops at one rung. A session's spins are then its climbs' stakes and
// the waits between them: a climb that wins on the k-th rung above where it started made k
// waits, and each wait lasts a spin, and a spin more for each miss (a hit has chance 18/37).
// So the walk goes level by level over the waits made so far, K, and adds the waits' misses to
// every session at once at the end: C climbs and K waits last C + 2K spins and the misses of K
// waits, each wait's misses one geometric convolution, the K of them summed by Horner's scheme
// from the largest K down. Every test is the rules', through the proven ladder (ladder.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../progress.h"
#include "../rules.h"
#include "ladder.h"

namespace odds {
namespace live {
namespace {

// Chances below kNegligible (ladder.h) are not followed: the walk adds them to what it leaves
// out (some 1e-28 in all on the benchmark's sessions, against a tail of 1e-12). Below 1e-250
// their products with the walk's chances would be subnormal doubles, which the processor takes
// some 30 times longer over (measured on Horner's scheme of the benchmark's int session: 433
// ms, against 13 ms); up to 1e-30 they hold waits far beyond those of the counts listed, and
// leaving them out halves the walk of 10,000 levels (1.9 s to 1.0 s, 540 to 190 MB).

/// The most spin counts Horner's scheme walks (512 MiB of chances).
constexpr std::size_t kMostCounts = std::size_t(1) << 25;

/// The session's levels: each one's balance (an index of the grid), the waits its climb makes
/// at most, and the index and word a climb that loses every stake ends on; the level that
/// reaches the goal is the last, `won`, and makes no climb.
struct Levels {
    std::vector<std::int64_t> at, end;
    std::vector<int> waits;
    std::vector<rules::LiveOutcome> word;
    std::size_t won = 0;
};

/// The word a session ending on index `at` takes, by the cut's spans.
rules::LiveOutcome word_at(const Cut& c, std::int64_t at) {
    int j = c.spans - 1;
    while (j > 0 && at < c.from[j]) --j;
    return c.words[j];
}

/// The climb of a level from index `at` on rung `first`, into `lv`: stake after stake, each
/// lost one waiting for its chance where the cut keeps it, until one does not.
void climb(const Ladder& l, std::int64_t at, std::size_t first, Levels& lv) {
    std::int64_t y = at;
    for (std::size_t k = first;; ++k) {
        if (k >= l.rungs.size()) unproven("a wait on the top rung");
        const Cut& c = l.rungs[k].plain;
        y -= l.rungs[k].down;
        if (c.keep_lo <= y && y < c.keep_hi) continue;
        lv.at.push_back(at);
        lv.end.push_back(y);
        lv.waits.push_back(static_cast<int>(k - first));
        lv.word.push_back(word_at(c, y));
        return;
    }
}

/// The levels from the session's first climb, on rung `first`, to the one on the goal.
Levels levels_of(const Ladder& l, std::size_t first) {
    Levels lv;
    const Cut& bottom = l.rungs.front().plain;
    std::int64_t at = l.start_index();
    climb(l, at, first, lv);
    // A won climb from rung `first` lands the stakes below that rung and a net further on.
    at += l.net_min + l.below(first);
    for (; at < bottom.won_from; at += l.net_min) {
        if (at < bottom.goes_from) unproven("a won balance below the loop test");
        climb(l, at, 0, lv);
    }
    lv.won = lv.at.size();
    lv.at.push_back(at);
    return lv;
}

/// The chances of standing at the bottom of levels [lo, lo + w.size()) with K waits made.
struct Slice {
    std::int64_t lo = 0;
    std::vector<double> w;
    std::int64_t hi() const { return lo + static_cast<std::int64_t>(w.size()); }
};

/// The walk over K, one slice per K from the slices below it: a climb from level j - 1 that
/// wins after d waits (chance (19/37)**d * 18/37, d up to the level's waits) comes from slice
/// K - d; the wins without a wait come from this slice's level below, and are added last.
class Waits {
public:
    Waits(const Levels& lv, std::int64_t first_waits) : lv_(lv), first_(first_waits) {
        for (int w : lv.waits) most_ = std::max(most_, w);
        power_.assign(static_cast<std::size_t>(most_) + 2, 1.0);
        for (std::size_t d = 1; d < power_.size(); ++d) power_[d] = power_[d - 1] * kLose;
        mass_.assign(lv.at.size(), 0.0);
    }

    /// Every slice up to the last that holds a chance, and each level's chance over every K.
    /// The poll's share: the slices against twice `waits`, an estimate of the mean waits.
    void run(const Poll& poll, double waits) {
        std::int64_t empty = 0;  // empty slices in a row: `most_` of them end the walk
        for (std::int64_t k = 0; k <= first_ || empty < std::max(most_, 1); ++k) {
            if (poll) poll(share_of(static_cast<double>(k), 2.0 * waits));
            slices_.push_back(next(k));
            const Slice& s = slices_.back();
            empty = s.w.empty() ? empty + 1 : 0;
            held_ += s.w.size();
            for (std::size_t i = 0; i < s.w.size(); ++i)
                mass_[static_cast<std::size_t>(s.lo) + i] += s.w[i];
        }
        while (!slices_.empty() && slices_.back().w.empty()) slices_.pop_back();
    }

    const std::vector<Slice>& slices() const { return slices_; }
    /// The chance of the sessions not followed (kNegligible).
    double dropped() const { return dropped_; }
    /// Each level's chance over every K.
    const std::vector<double>& mass() const { return mass_; }
    /// (19/37)**d.
    double power(int d) const { return power_[static_cast<std::size_t>(d)]; }
    int most() const { return most_; }
    std::size_t held() const { return held_; }

private:
    /// Slice K, without the zeros at its ends.
    Slice next(std::int64_t k) {
        const auto top = static_cast<std::int64_t>(lv_.won);  // the goal's level makes no climb
        // 1. Where the wins after d >= 1 waits land: a level above the slices below.
        std::int64_t lo = k == first_ ? 0 : INT64_MAX, hi = k == first_ ? 1 : INT64_MIN;
        for (int d = 1; d <= most_ && d <= k; ++d) {
            const Slice& s = slices_[static_cast<std::size_t>(k - d)];
            if (s.w.empty() || s.lo >= top) continue;
            lo = std::min(lo, s.lo + 1);
            hi = std::max(hi, std::min(s.hi(), top) + 1);
        }
        Slice out;
        if (lo >= hi) return out;
        out.lo = lo;
        out.w.assign(static_cast<std::size_t>(hi - lo), 0.0);
        if (k == first_) out.w[0] = 1.0;  // the first state, on level 0
        for (int d = 1; d <= most_ && d <= k; ++d) {
            const Slice& s = slices_[static_cast<std::size_t>(k - d)];
            const double share = power_[static_cast<std::size_t>(d)] * kWin;
            const std::int64_t a = s.lo, b = std::min(s.hi(), top);
            for (std::int64_t j = a; j < b; ++j) {
                const double f = lv_.waits[static_cast<std::size_t>(j)] >= d ? share : 0.0;
                out.w[static_cast<std::size_t>(j + 1 - lo)] +=
                    f * s.w[static_cast<std::size_t>(j - a)];
            }
        }
        // 2. The wins without a wait, level after level, on up while they leave a chance, each
        // chance below kNegligible left out.
        for (std::size_t i = 0; i < out.w.size(); ++i) {
            if (i > 0) out.w[i] += kWin * out.w[i - 1];
            if (out.w[i] < kNegligible) dropped_ += std::exchange(out.w[i], 0.0);
        }
        for (std::int64_t j = hi; j <= top; ++j) {
            const double up = kWin * out.w.back();
            if (up < kNegligible) {
                dropped_ += up;
                break;
            }
            out.w.push_back(up);
        }
        trim(out);
        return out;
    }

    static void trim(Slice& s) {
        std::size_t a = 0, b = s.w.size();
        while (a < b && s.w[a] == 0.0) ++a;
        while (b > a && s.w[b - 1] == 0.0) --b;
        s.w.erase(s.w.begin() + static_cast<std::ptrdiff_t>(b), s.w.end());
        s.w.erase(s.w.begin(), s.w.begin() + static_cast<std::ptrdiff_t>(a));
        s.lo += static_cast<std::int64_t>(a);
    }

    const Levels& lv_;
    std::int64_t first_;  // the waits of the first state: 1 when it starts sitting out
    int most_ = 0;        // the most waits one level's climb makes
    std::vector<double> power_, mass_;
    std::vector<Slice> slices_;
    std::size_t held_ = 0;  // the chances the slices hold
    double dropped_ = 0.0;  // the chance left out
};

/// The chances of each spin count, from 0, of the sessions that end after a lost stake and of
/// those that end "Won", and the chance of the counts beyond the last.
struct Counts {
    std::vector<double> lost, won;
    double beyond = 0.0;
};

/// A count's chance after a wait's misses, `carry`: below kNegligible it is left out, with what
/// it would carry on to the counts after it (the misses to come: 1 / kWin times it in all),
/// into `dropped`.
inline double kept(double carry, double& dropped) {
    if (carry >= kNegligible) return carry;
    if (carry != 0.0) dropped += carry / kWin;
    return 0.0;
}

/// One wait's misses added to the counts [lo, hi) (none hold a chance above them): each
/// count's chance moves on by a spin a miss, kLose each, until the hit (kWin), as far as a
/// chance is left. What moves past the last count is added to `beyond`, where every later
/// wait only moves it further. Returns the new end of the counts holding a chance.
std::size_t miss(Counts& c, std::size_t lo, std::size_t hi) {
    double lost = 0.0, won = 0.0, dropped = 0.0;
    std::size_t n = lo;
    for (; n < c.lost.size() && (n < hi || lost != 0.0 || won != 0.0); ++n) {
        lost = kept(kWin * c.lost[n] + kLose * lost, dropped);
        won = kept(kWin * c.won[n] + kLose * won, dropped);
        c.lost[n] = lost;
        c.won[n] = won;
    }
    c.beyond += dropped + (lost + won) * (kLose / kWin);
    return n;
}

/// The sessions' spin counts by Horner's scheme: from the largest K down, the counts so far
/// take one wait's misses and the sessions that end with K waits are added, at C + 2K spins
/// (C climbs), less the wait of a first state sitting out; `size` counts at most.
Counts spin_counts(const Levels& lv, const Waits& w, std::int64_t first_waits, std::size_t size,
                   const Poll& poll) {
    Counts c;
    c.beyond = w.dropped();  // the sessions the walk over K did not follow
    c.lost.assign(size, 0.0);
    c.won.assign(size, 0.0);
    const std::vector<Slice>& slices = w.slices();
    const auto count = static_cast<std::int64_t>(slices.size());
    const auto won = static_cast<std::int64_t>(lv.won);
    std::vector<int> waits(lv.waits.begin(), lv.waits.end());  // each distinct count once
    std::sort(waits.begin(), waits.end());
    waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
    std::size_t lo = size, hi = 0;  // no chance below lo, nor from hi on
    const auto add = [&](std::vector<double>& row, std::int64_t n, double chance) {
        if (n >= static_cast<std::int64_t>(size)) {
            c.beyond += chance;
            return;
        }
        row[static_cast<std::size_t>(n)] += chance;
        lo = std::min(lo, static_cast<std::size_t>(n));
        hi = std::max(hi, static_cast<std::size_t>(n) + 1);
    };
    const std::int64_t top = count - 1 + w.most();
    for (std::int64_t k = top; k >= 0; --k) {
        if (poll) poll(share_of(static_cast<double>(top - k), static_cast<double>(top + 1)));
        if (lo < hi) hi = miss(c, lo, hi);
        // The climbs that lose every stake, of the levels whose climbs make d waits at most.
        for (int d : waits) {
            if (k - d < 0 || k - d >= count) continue;
            const Slice& s = slices[static_cast<std::size_t>(k - d)];
            const double share = w.power(d + 1);
            for (std::int64_t j = s.lo; j < std::min(s.hi(), won); ++j)
                if (lv.waits[static_cast<std::size_t>(j)] == d)
                    add(c.lost, j + 1 + 2 * k - first_waits,
                        share * s.w[static_cast<std::size_t>(j - s.lo)]);
        }
        // The sessions on the goal's level, at its loop test.
        if (k >= count) continue;
        const Slice& s = slices[static_cast<std::size_t>(k)];
        if (won >= s.lo && won < s.hi())
            add(c.won, won + 2 * k - first_waits, s.w[static_cast<std::size_t>(won - s.lo)]);
    }
    return c;
}

/// The spin counts as the walks spin by spin list them, into `out`: they stop after the first
/// spin s after which at most kTail of the chance still goes, having counted the sessions that
/// a stake lost on spin s + 1 ends at once (a lost stake counts on its own spin, a goal on the
/// spin after its win); what still goes is the tail. False when `c` holds too few counts,
/// unless `last`: its counts are then listed but the last two, whatever still goes.
bool list_spins(const Counts& c, bool last, LiveDistribution& out) {
    const std::size_t size = c.lost.size();
    std::vector<double> from(size + 1);  // the chance of the counts n and on, beyond included
    from[size] = c.beyond;
    for (std::size_t n = size; n-- > 0;) from[n] = (c.lost[n] + c.won[n]) + from[n + 1];
    std::size_t s = 0;
    while (s + 3 < size && from[s + 2] + c.won[s + 1] > kTail) ++s;
    if (from[s + 2] + c.won[s + 1] > kTail && !last) return false;
    std::size_t first = 0;
    while (first <= s && c.lost[first] + c.won[first] == 0.0) ++first;
    out.first_spins = static_cast<long>(first);
    for (std::size_t n = first; n <= s; ++n) {
        out.spin_weights.push_back(c.lost[n] + c.won[n]);
        out.won_weights.push_back(c.won[n]);
    }
    if (c.lost[s + 1] != 0.0) {
        out.spin_weights.push_back(c.lost[s + 1]);
        out.won_weights.push_back(0.0);
    }
    out.tail = from[s + 2] + c.won[s + 1];
    return true;
}

/// The final balances over every session, ascending, and the shares of the words, into `out`:
/// each level's climb that loses every stake, and the goal's level.
void list_balances(const Ladder& l, const Levels& lv, const Waits& w, bool ints,
                   LiveDistribution& out) {
    std::vector<std::pair<std::int64_t, double>> ends;
    const auto end = [&](std::int64_t at, rules::LiveOutcome word, double chance) {
        if (chance == 0.0) return;
        ends.push_back({at, chance});
        out.words[static_cast<int>(word)] += chance;
    };
    for (std::size_t j = 0; j < lv.won; ++j)
        end(lv.end[j], lv.word[j], w.mass()[j] * w.power(lv.waits[j] + 1));
    end(lv.at[lv.won], rules::LiveOutcome::won, w.mass()[lv.won]);
    std::sort(ends.begin(), ends.end());
    for (const auto& [at, chance] : ends) {
        const double value = l.plain(static_cast<double>(at));
        list_final(out, value, chance,
                   [&] { return ints ? Num::integer(std::llround(value)) : Num::real(value); });
    }
}

/// A first guess of the counts the listing needs: it ends some 20 to 40 standard deviations of
/// a count past the mean (measured), about the square root of the mean each; the walk doubles
/// it while it is short. Chances at counts beyond it only add to the tail.
std::size_t counts_needed(double mean_spins) {
    return static_cast<std::size_t>(mean_spins + 48.0 * std::sqrt(mean_spins)) + 64;
}

}  // namespace

std::vector<double> level_ends(const Ladder& ladder, std::size_t first) {
    const Levels lv = levels_of(ladder, first);
    std::vector<double> values;
    for (std::size_t j = 0; j < lv.won; ++j)
        values.push_back(ladder.plain(static_cast<double>(lv.end[j])));
    values.push_back(ladder.plain(static_cast<double>(lv.at[lv.won])));
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

void spread_levels(Session& session, const Ladder& ladder, const Poll& poll,
                   LiveDistribution& out) {
    // 1. The first state, as the other walks take it: a wait it starts in, then the loop test
    // of its first pass, on its own numbers.
    const LiveState& st = session.start();
    const auto ended = [&](int spins) { ended_at_start(session, spins, out); };
    if (!first_pass(session, ended)) return;
    const std::size_t first = static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);
    // 2. The levels, their chances by the waits made, then the waits' misses: each a half of
    // the poll's shares. The mean waits, for the first half's: the mean spins less a climb a
    // level, over the 3 spins or so a wait adds with its stake.
    const Levels lv = levels_of(ladder, first);
    const std::int64_t first_waits = st.waiting ? 1 : 0;
    Waits w(lv, first_waits);
    w.run(phase(poll, 0.0, 0.5),
          std::max(1.0, (out.odds.expected_spins - static_cast<double>(lv.won)) / 3.0));
    // The counts doubled while they are short; at kMostCounts, a tail held up by chances not
    // followed (which, below kNegligible each, would take some 1e17 of them) is listed as it is.
    for (std::size_t size = counts_needed(out.odds.expected_spins);; size *= 2) {
        const Counts c = spin_counts(lv, w, first_waits, size, phase(poll, 0.5, 0.5));
        if (list_spins(c, size >= kMostCounts, out)) break;
    }
    // 3. The final balances: every balance after the first stake is a float, or every one an
    // int (as is the first stake).
    const bool ints = !st.balance.is_float && !ladder.rungs.front().stake.is_float;
    list_balances(ladder, lv, w, ints, out);
    out.balance_tail = w.dropped();
    out.walked.peak = w.held();
}

}  // namespace live
}  // namespace odds
