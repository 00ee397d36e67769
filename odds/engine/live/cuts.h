// Where the rules' tests cut an array of balances of the walk by cents: each test the session
// makes is monotone in the balance, so it turns at one index, found by search on the exact
// numbers; the composite tests and the outcome words are then read from the rules (rules.h) at
// the turns and checked on their neighbours: a test that does not turn there leaves the
// session to another walk.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "../rules.h"
#include "strip.h"

namespace odds {
namespace live {

// The sanitizer build checks every balance within 256 cents of each end, not only its
// neighbours: some hundred thousand tests of the rules per session, a few milliseconds there.
#ifdef AMBER_SANITIZE
constexpr bool kCheckEveryBalance = true;
#else
constexpr bool kCheckEveryBalance = false;
#endif
constexpr std::int64_t kCheckMargin = 256;
// The cents beyond the floor and beyond the target with a win where the checks end: a balance
// after a lost stake lies at most half a cent of rounding below the floor.
constexpr std::int64_t kBeyond = 2;

/// The first n at which a test monotone in n (false, then true) holds, searched from a guess
/// into `first`: false when it lies beyond 2**40 cents (no balance of a walk does).
template <class Test>
bool first_true(const Test& test, std::int64_t guess, std::int64_t& first) {
    constexpr std::int64_t kFar = std::int64_t(1) << 40;
    std::int64_t lo, hi, step = 1;  // test(lo) fails, test(hi) holds
    if (test(guess)) {
        hi = guess;
        lo = guess - 1;
        while (test(lo)) {
            hi = lo;
            lo -= step;
            step *= 2;
            if (lo < -kFar) return false;
        }
    } else {
        lo = guess;
        hi = guess + 1;
        while (!test(hi)) {
            lo = hi;
            hi += step;
            step *= 2;
            if (hi > kFar) return false;
        }
    }
    while (hi - lo > 1) {
        std::int64_t mid = lo + (hi - lo) / 2;
        (test(mid) ? hi : lo) = mid;
    }
    first = hi;
    return true;
}

/// The cents nearest a double (a guess for first_true), or false beyond the walk's range.
inline bool guess_cents(double v, std::int64_t& cents) {
    if (!(std::fabs(v) < 2 * kLimit)) return false;
    cents = std::llround(v * 100.0);
    return true;
}

/// Where the rules' tests cut an array of balances, by their cents n (then by their index on
/// the grid): each test holds on one interval, each outcome word on one span.
struct Cut {
    // The loop test on this rung holds on [goes_from, won_from) (when the table takes it).
    std::int64_t goes_from = 0, won_from = 0;
    // After a stake lost on this rung the session waits for its chance on [keep_lo, keep_hi).
    std::int64_t keep_lo = 0, keep_hi = 0;
    // An ending balance takes words[j] on [from[j], from[j + 1]) (the last span has no end):
    // the goal, the floor and both sides of the initial balance split the balances in five.
    // from[spans] is INT64_MAX, past every index.
    static constexpr int kMostSpans = 5;
    int spans = 0;
    std::int64_t from[kMostSpans + 1] = {};
    rules::LiveOutcome words[kMostSpans] = {};
};

/// Finds the cuts of a session's balances, one rung at a time.
class Cuts {
public:
    explicit Cuts(const rules::LiveBounds& bounds) : b_(bounds) {}

    /// Where the rules' tests cut the balances `value(n)` after a stake `stake` lost on the
    /// rung whose unrounded stake is `here`, below `above`, into `c`; `offset` is what `value`
    /// adds to the cents (a guess for the searches). False where a test does not turn where
    /// the searches found it (it is not monotone there) or lies beyond the walk's range.
    template <class Value>
    bool find(const Value& value, const Num& stake, const Num& here, const Num& above,
              double offset, Cut& c) const {
        auto balance = [&value](std::int64_t n) {
            return Num::real(value(static_cast<double>(n)));
        };
        auto can_lose = [&](const Num& s) {
            return [&, s](std::int64_t n) { return rules::live_can_lose(b_, balance(n), s); };
        };
        auto reaches_goal = [&](std::int64_t n) {
            return rules::live_reaches_goal(b_, balance(n));
        };
        const double floor = b_.floor.as_double(), target = b_.target.as_double();
        std::int64_t g_target, g_stake, g_here, g_above, near, lowest, highest;
        if (!guess_cents(target - offset, g_target) ||
            !guess_cents(floor + stake.as_double() - offset, g_stake) ||
            !guess_cents(floor + here.as_double() - offset, g_here) ||
            !guess_cents(floor + above.as_double() - offset, g_above) ||
            !guess_cents(b_.initial_balance.as_double() - offset, near) ||
            !guess_cents(floor - offset, lowest) ||
            !guess_cents(target + rules::payout(above.as_double()) - offset, highest))
            return false;
        // 1. Where each test the composite ones are made of turns.
        c = Cut();
        std::int64_t lost_below = 0;
        if (!first_true(reaches_goal, g_target, c.won_from) ||
            !first_true(can_lose(stake), g_stake, lost_below) ||
            !first_true(can_lose(here), g_here, c.goes_from))
            return false;
        if (rules::live_table_takes(b_, above) && rules::live_table_takes(b_, here)) {
            if (!first_true(can_lose(above), g_above, c.keep_lo)) return false;
            c.keep_lo = std::max(c.keep_lo, c.goes_from);
            c.keep_hi = std::max(c.keep_lo, c.won_from);
        }
        std::int64_t tie = INT64_MIN;
        for (std::int64_t n = near - 1; n <= near + 1; ++n)
            if (rules::live_ties(b_, balance(n))) tie = n;
        // 2. The outcome word between the turns, as the rules give it.
        std::array<std::int64_t, 4> turns{c.won_from, lost_below, tie, tie + 1};
        spans(c, balance, stake, turns, tie == INT64_MIN ? 2 : 4);
        // 3. The tests hold where the cuts say they do, up to the lowest balance that can
        // end (a stake lost from the floor, less a cent of rounding) and the highest (the
        // target with a win of the stake above).
        return check(c, balance, stake, here, above, lowest - kBeyond, highest + kBeyond);
    }

private:
    /// The spans that the first `count` of `turns` split the balances in, with their words
    /// (neighbours with the same word make one span).
    template <class Balance>
    void spans(Cut& c, const Balance& balance, const Num& stake, std::array<std::int64_t, 4> turns,
               int count) const {
        std::sort(turns.begin(), turns.begin() + count);
        auto word = [&](std::int64_t n) {
            return rules::live_outcome(b_, balance(n), true, stake);
        };
        c.spans = 1;
        c.from[0] = INT64_MIN;
        c.words[0] = word(turns[0] - 1);
        for (int j = 0; j < count; ++j) {
            const rules::LiveOutcome next = word(turns[j]);
            if (next == c.words[c.spans - 1]) continue;
            c.from[c.spans] = turns[j];
            c.words[c.spans++] = next;
        }
        c.from[c.spans] = INT64_MAX;
    }

    /// Whether the loop test on this rung and the wait after a stake lost on it hold exactly
    /// on the cut's intervals, and each word on its span: at both ends of each interval and
    /// span, their neighbours, and the balances `lowest` and `highest` that bound what can end;
    /// in the sanitizer build at every balance around them too. The cuts stand for whole
    /// arrays only where every test is monotone in the balance; a test that is not sends the
    /// session to the replay.
    template <class Balance>
    bool check(const Cut& c, const Balance& balance, const Num& stake, const Num& here,
               const Num& above, std::int64_t lowest, std::int64_t highest) const {
        const bool table = rules::live_table_takes(b_, here);
        auto agrees = [&](std::int64_t n) {
            const Num x = balance(n);
            const bool goes = table && c.goes_from <= n && n < c.won_from;
            const bool waits = c.keep_lo <= n && n < c.keep_hi;
            int j = c.spans - 1;
            while (j > 0 && n < c.from[j]) --j;
            return rules::live_goes_on(b_, x, here) == goes &&
                   rules::live_waits_after_loss(b_, x, here, above) == waits &&
                   rules::live_outcome(b_, x, true, stake) == c.words[j];
        };
        // Each balance once: the ends often fall together (the goal ends the loop test, the
        // wait and the last word's span).
        std::array<std::int64_t, 2 + 2 * (4 + Cut::kMostSpans)> at{lowest, highest};
        std::size_t count = 2;
        for (std::int64_t n : {c.goes_from, c.won_from, c.keep_lo, c.keep_hi}) {
            at[count++] = n - 1;
            at[count++] = n;
        }
        for (int j = 1; j < c.spans; ++j) {
            at[count++] = c.from[j] - 1;
            at[count++] = c.from[j];
        }
        std::sort(at.begin(), at.begin() + count);
        const auto last = std::unique(at.begin(), at.begin() + count);
        for (auto n = at.begin(); n != last; ++n)
            if (!agrees(*n)) return false;
        if (!kCheckEveryBalance) return true;
        for (auto n = at.begin(); n != last; ++n)
            for (std::int64_t m = *n - kCheckMargin; m <= *n + kCheckMargin; ++m)
                if (!agrees(m)) return false;
        return true;
    }

    const rules::LiveBounds& b_;
};

}  // namespace live
}  // namespace odds
