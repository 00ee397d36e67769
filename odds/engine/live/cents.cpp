// The live session walked densely by cents. Between its stakes a session holds two-decimal
// balances (every stake and win is put to two decimals) or such a balance plus a half-stake
// refund, so its states are kept as arrays of weights indexed by whole cents (strip.h). Where a
// stake provably moves every balance by the same whole number of cents, a rung moves a whole
// array at once: one shifted sum for the wins, one for the lost stakes, one for the refunds;
// the rules' tests cut each array where they turn (cuts.h). States on the bottom rung are
// walked in stretches as wide as the least a won climb adds, upwards: no state of a stretch
// feeds another, and each is walked once, whichever win it follows.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "../progress.h"
#include "../rules.h"
#include "../wide.h"
#include "ladder.h"

// A pass's spans are compiled for the baseline and for AVX2 (wide.h; measured: 8 % off the
// benchmark's la partage session). Their shared body is forced inline into both.
#ifdef AMBER_AVX2
#define AMBER_INLINE __attribute__((always_inline)) inline
#define AMBER_INLINE_LAMBDA __attribute__((always_inline))
#else
#define AMBER_INLINE inline
#define AMBER_INLINE_LAMBDA
#endif

namespace odds {

std::atomic<bool> wide_passes{true};

namespace live {
namespace {

/// The proof of a session's ladder on whole cents (see ladder.h), rung by rung.
class Prover {
public:
    Prover(Session& session, bool la_partage, Ladder& ladder)
        : s_(session), b_(session.bounds()), cuts_(b_), l_(ladder) {
        l_ = Ladder();
        l_.la_partage = la_partage;
    }

    /// Whether every value of the session stays where the walk's error bounds hold, and then
    /// whether every rung's moves and cuts are proven.
    bool run() {
        if (!s_.rising()) return false;  // stakes of zero or below go the replay's way
        for (const Num* n : {&b_.initial_balance, &b_.floor, &b_.target}) {
            double v = n->as_double();
            if (!(std::fabs(v) < kLimit)) return false;
        }
        return cents_of(s_.balance(), l_.start) && ladder();
    }

private:
    /// Every rung a stake can reach (one that could be lost from below the target without
    /// passing the floor, within the table maximum), with its moves proven and its cuts.
    bool ladder() {
        const double room = b_.target.as_double() - b_.floor.as_double() + 1.0;
        std::int64_t climb = 0, refunds = 0;
        // The room lies below 2**30 (in_range), so the stakes pass it within 64 rungs.
        for (int k = 0; k <= 64; ++k) {
            const Num here = s_.rung(k);
            if (k > 0 && !(here.as_double() <= room && rules::live_table_takes(b_, here))) {
                to_grid();
                return true;
            }
            Rung r;
            if (!rung(k, climb, refunds, r)) return false;
            l_.rungs.push_back(r);
        }
        return false;
    }

    /// Rung `k` into `r`: its moves in cents, proven for every balance of the walk and read
    /// from the rules at the starting one, and its cuts. `climb` and `refunds` sum the stakes
    /// and the refunds of the rungs up to it (a won climb on rung k lost every stake below).
    bool rung(int k, std::int64_t& climb, std::int64_t& refunds, Rung& r) {
        r.stake = s_.stake(k);
        const double s = r.stake.as_double();
        // Taking the stake off a balance that carries a refund: three roundings at most.
        if (!proven_cents(s, 100.0, 300.0 * kUlp, r.down)) return false;
        // The win pays the stake back twice onto a two-decimal balance: two roundings.
        if (!proven_cents(s, 200.0, 200.0 * kUlp, r.won)) return false;
        // Every won climb must move the level's balance on (the replay's NoEnd else): from
        // the balance it started from, 0 cents away, to `net` cents.
        climb += r.down;
        const std::int64_t net = r.won - climb;
        if (!rules::moves_on(s_.rising(), 0.0, static_cast<double>(net))) return false;
        l_.net_min = k == 0 ? net : std::min(l_.net_min, net);
        l_.net_max = k == 0 ? net + refunds : std::max(l_.net_max, net + refunds);
        const Num here = s_.rung(k), above = s_.rung(k + 1);
        if (!cuts_.find(Plain{0.0, 1.0}, r.stake, here, above, 0.0, r.plain)) return false;
        if (l_.la_partage) {
            const Num refund = rules::live_refund(r.stake);
            if (!cents_of(refund, r.refund_cents)) return false;
            r.refund = refund.as_double();
            if (!cuts_.find(Refunded{0.0, 1.0, r.refund}, r.stake, here, above, r.refund,
                            r.refunded))
                return false;
            refunds += r.refund_cents;
        }
        return moves_hold(r);
    }

    /// Whether the rung's moves in cents are the rules' stake, win and refund at the starting
    /// balance (the proof above shows that they are the same at every other).
    bool moves_hold(const Rung& r) {
        const Num staked = rules::live_staked(s_.balance(), r.stake);
        std::int64_t at = 0, won = 0;
        if (!cents_of(staked, at) || at != l_.start - r.down) return false;
        if (!cents_of(rules::live_won(staked, r.stake), won) || won != at + r.won) return false;
        return !l_.la_partage || rules::live_refunded(staked, r.stake).as_double() ==
                                     Refunded{0.0, 1.0, r.refund}(static_cast<double>(at));
    }

    /// The grid: the largest step that every move is a multiple of (100 cents for whole
    /// amounts without refunds, 1 cent for 0.35), through the starting balance; then every
    /// move and cut in its steps.
    void to_grid() {
        std::int64_t step = 0;
        for (const Rung& r : l_.rungs)
            step = std::gcd(std::gcd(step, r.down), std::gcd(r.won, r.refund_cents));
        Grid& grid = l_.grid;
        grid.step = step;
        grid.offset = ((l_.start % step) + step) % step;
        for (Rung& r : l_.rungs) {
            r.down /= step;
            r.won /= step;
            r.refund_cents /= step;
            for (Cut* c : {&r.plain, &r.refunded}) {
                for (std::int64_t* n : {&c->goes_from, &c->won_from, &c->keep_lo, &c->keep_hi})
                    *n = grid.from(*n);
                for (int j = 1; j < c->spans; ++j) c->from[j] = grid.from(c->from[j]);
            }
        }
        l_.net_min /= step;
        l_.net_max /= step;
        l_.plain = Plain{static_cast<double>(grid.offset), static_cast<double>(grid.step)};
        // The floor's cents, rounded down, and a cent below: no balance of the walk lies lower.
        l_.floor_index =
            grid.from(static_cast<std::int64_t>(std::floor(b_.floor.as_double() * 100.0)) - 1);
    }

    Session& s_;
    const rules::LiveBounds& b_;
    const Cuts cuts_;
    Ladder& l_;
};

/// The walk of one session by cents, on its proven ladder.
class Walk {
public:
    Walk(Session& session, const Ladder& ladder, const Poll& poll)
        : s_(session), b_(session.bounds()), la_partage_(ladder.la_partage), poll_(poll),
          start_(ladder.start), net_min_(ladder.net_min), grid_(ladder.grid), plain_(ladder.plain),
          rungs_(ladder.rungs), l_(ladder) {}

    /// The session's odds.
    LiveRunOdds run() {
        walk();
        return totals_.odds();
    }

private:
    /// One array of the spread's walk: weights over the walk's indices [base_, base_ + size),
    /// with the range [lo, hi) outside which every weight is zero.
    struct Row {
        std::vector<double> w;
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        bool empty() const { return lo >= hi; }
        void widen(std::int64_t a, std::int64_t b) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    };

    /// A ready row as the walk reads it: the weights of `row` times `scale`. A wait readies
    /// the rung above with kWin times its weights, so that row is the wait's own row of the
    /// spin before, read with kWin (rather than stored twice); every other ready row is read
    /// with 1, which changes no weight.
    struct Ready {
        const Row* row = nullptr;
        double scale = 1.0;
        bool empty() const { return row == nullptr || row->empty(); }
        double at(std::size_t i) const { return scale * row->w[i]; }
    };

    /// The waiting rows after a number of spins: a pair per rung (v = 0 plain, v = 1 carrying
    /// the refund of the rung).
    using Waits = std::vector<std::array<Row, 2>>;

    /// A span of sessions that ended on one word: the indices [from, to) of its final
    /// balances, the sum that walks it (one of kEndChains) and the sum of its weights.
    struct EndSpan {
        std::int64_t from, to;
        int chain;
        int word;
        double sum;
    };
    /// A call to finish: its spans ends_[first, last), their factor and spin count.
    struct EndCall {
        std::size_t first, last;
        double factor;
        long spins;
    };
    // The sums a rung's pass runs, each over the spans of its own: the lost stakes that end,
    // plain and refunded, of each staked row, and the bottom rung's ready row on the goal.
    static constexpr int kEndChains = 5, kGoalChain = 4;

    /// Zeros over [a, b) of a row's weights.
    void zero(Row& row, std::int64_t a, std::int64_t b) const {
        if (a < b) std::fill(row.w.begin() + (a - base_), row.w.begin() + (b - base_), 0.0);
    }

    /// Sessions of `src` over [a, b) (weights times `factor`) that end after `spins` spins,
    /// each index i on the final balance i + shift, with the words of the cut `c` (on the
    /// balances after the shift): the spans of each word, listed for the rung's pass, which
    /// sums them as `chain` and adds them to the final balances.
    void finish(const Ready& src, std::int64_t a, std::int64_t b, std::int64_t shift, double factor,
                const Cut& c, int chain, long spins) {
        if (src.empty()) return;
        a = std::max(a, src.row->lo) + shift;
        b = std::min(b, src.row->hi) + shift;
        if (a >= b) return;
        if (a < base_ || b > base_ + size_) unproven("an end beyond the rows");
        int j = 1;
        while (c.from[j] <= a) ++j;
        const std::size_t first = ends_.size();
        for (std::int64_t x = a; x < b; x = c.from[j++]) {
            const std::int64_t y = std::min(b, c.from[j]);
            ends_.push_back({x, y, chain, static_cast<int>(c.words[j - 1]), 0.0});
        }
        end_calls_.push_back({first, ends_.size(), factor, spins});
    }

    /// The chances of the spin's ended sessions (the spans' sums, which the passes ran in
    /// order, one addition at a time) added to the words, the spin counts (all, and those of
    /// "Won") and the chance ended, in the order of the calls to finish.
    void settle() {
        constexpr int kWon = static_cast<int>(rules::LiveOutcome::won);
        for (const EndCall& call : end_calls_) {
            double total = 0.0, won = 0.0;
            for (std::size_t i = call.first; i < call.last; ++i) {
                const double chance = call.factor * ends_[i].sum;
                words_[ends_[i].word] += chance;
                total += chance;
                if (ends_[i].word == kWon) won += chance;
            }
            ended_ += total;
            const auto spins = static_cast<std::size_t>(call.spins);
            if (spin_ends_.size() <= spins) {
                spin_ends_.resize(spins + 1, 0.0);
                won_ends_.resize(spins + 1, 0.0);
            }
            spin_ends_[spins] += total;
            won_ends_[spins] += won;
        }
        ends_.clear();
        end_calls_.clear();
    }

    /// The sessions of `src` (the ready row v of rung k) over [a, b), the staked balance
    /// `shift` away, whose lost stake (or refund on zero) ends them.
    void lost_ends(std::size_t k, int v, const Ready& src, std::int64_t a, std::int64_t b,
                   std::int64_t shift, long spins) {
        if (src.empty()) return;
        a = std::max(a, src.row->lo);
        b = std::min(b, src.row->hi);
        if (a >= b) return;
        const Rung& r = rungs_[k];
        const double plain = la_partage_ ? kOther : kLose;
        const std::int64_t keep_lo = r.plain.keep_lo - shift, keep_hi = r.plain.keep_hi - shift;
        finish(src, a, std::min(b, keep_lo), shift, plain, r.plain, 2 * v, spins + 1);
        finish(src, std::max(a, std::max(keep_lo, keep_hi)), b, shift, plain, r.plain, 2 * v,
               spins + 1);
        if (!la_partage_) return;
        const std::int64_t zero_lo = r.refunded.keep_lo - shift;
        const std::int64_t zero_hi = r.refunded.keep_hi - shift;
        finish(src, a, std::min(b, zero_lo), shift, kZero, r.refunded, 2 * v + 1, spins + 1);
        finish(src, std::max(a, std::max(zero_lo, zero_hi)), b, shift, kZero, r.refunded, 2 * v + 1,
               spins + 1);
    }

    // The terms of a span of a rung's pass: which staked rows are on, whether the lost stake
    // waits plain or refunded (it ends where it does not), whether the rows that carry a
    // refund are walked (la partage), whether the bottom rung's ready row ends on the goal,
    // whether any wait is there (outside the waits' ranges, with no lost stake waiting, the
    // waits stay zero: measured, walking them there cost a third of the rung whose lost
    // stakes all end).
    static constexpr int kStaked0 = 1, kStaked1 = 2, kPlain = 4, kRefunded = 8, kCarried = 16,
                         kGoal = 32, kSit = 64;

    /// One span of a rung's pass, its terms fixed: each waiting weight w keeps w * kLose (its
    /// hit readies the rung above: that row is read with kWin, see Ready), to which the lost
    /// stakes of the staked rows (their weights times scale0 and scale1) are added where they
    /// wait, the plain row first, as the moves one by one added them; where they end, they
    /// add to the final balances (`ended`, plain, and `refunded`) and their weights to the
    /// sums of their spans (`sums`, by kEndChains), one addition at a time in order. Each
    /// staked weight's win adds to the bottom row. Beside them, the bottom rung's ready row on
    /// the goal (`goal`) ends as it is, onto `reached`. Every row is a different array: restrict
    /// lets g++ vectorize the loop without a check for overlap; the sums, which wait on each
    /// addition, run beside the pass's loads and stores.
    template <int kTerms>
    AMBER_INLINE static void span_of(const double* __restrict wait0, const double* __restrict wait1,
                                     double* __restrict kept0, double* __restrict kept1,
                                     double* __restrict bottom, const double* __restrict staked0,
                                     const double* __restrict staked1, double* __restrict ended,
                                     double* __restrict refunded, const double* __restrict goal,
                                     double* __restrict reached, double* sums, std::int64_t n,
                                     double plain, double scale0, double scale1) {
        constexpr bool kSits = (kTerms & kSit) != 0;
        constexpr bool kCarries = (kTerms & kCarried) != 0;
        double s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
        for (std::int64_t i = 0; i < n; ++i) {
            double w0 = kSits ? wait0[i] * kLose : 0.0;
            double w1 = 0.0;
            if (kSits && kCarries) w1 = wait1[i] * kLose;
            if (kTerms & kGoal) {
                reached[i] += goal[i];
                s4 += goal[i];
            }
            // A staked weight x: its win, then its lost stake waiting or ending, plain and (at
            // la partage) refunded, the weights that end summed into `plain_sum` and
            // `refund_sum`. Inlined by force: the AVX2 passes must take its body into their
            // own code (as a call it cost the la partage session 13 %).
            const auto stake = [&](double x, double& plain_sum, double& refund_sum)
                                   AMBER_INLINE_LAMBDA {
                                       bottom[i] += kWin * x;
                                       if (kTerms & kPlain) {
                                           w0 += plain * x;
                                       } else {
                                           ended[i] += plain * x;
                                           plain_sum += x;
                                       }
                                       if (kTerms & kRefunded) {
                                           w1 += kZero * x;
                                       } else if (kCarries) {
                                           refunded[i] += kZero * x;
                                           refund_sum += x;
                                       }
                                   };
            if (kTerms & kStaked0) stake(scale0 * staked0[i], s0, s1);
            if (kTerms & kStaked1) stake(scale1 * staked1[i], s2, s3);
            if (kSits) kept0[i] = w0;
            if (kSits && kCarries) kept1[i] = w1;
        }
        sums[0] = s0;
        sums[1] = s1;
        sums[2] = s2;
        sums[3] = s3;
        sums[4] = s4;
    }

    /// span_of for the baseline of the target, and for AVX2 (see AMBER_AVX2).
    template <int kTerms, class... Args>
    static void span(Args... args) {
        span_of<kTerms>(args...);
    }
#ifdef AMBER_AVX2
    template <int kTerms, class... Args>
    __attribute__((target("avx2"))) static void span_avx2(Args... args) {
        span_of<kTerms>(args...);
    }
#endif

    /// Every combination of terms, by its flags: the AVX2 variants (`wide`) or the baseline.
    using SpanPass = void (*)(const double*, const double*, double*, double*, double*,
                              const double*, const double*, double*, double*, const double*,
                              double*, double*, std::int64_t, double, double, double);
    template <std::size_t... kAll>
    static std::array<SpanPass, sizeof...(kAll)> spans(bool wide, std::index_sequence<kAll...>) {
        using A = const double*;
        using B = double*;
        using N = std::int64_t;
        (void)wide;
#ifdef AMBER_AVX2
        if (wide)
            return {&span_avx2<static_cast<int>(kAll), A, A, B, B, B, A, A, B, B, A, B, B, N,
                               double, double, double>...};
#endif
        return {&span<static_cast<int>(kAll), A, A, B, B, B, A, A, B, B, A, B, B, N, double, double,
                      double>...};
    }

    /// Rung k for one spin, in one pass over the staked balances' indices: its waiting rows
    /// `wait` sit out (a miss leaves them as they were, into `kept`: a hit readies the rung
    /// above, which reads `wait` in the next spin), then the stakes of its ready rows over
    /// [lo[v], hi[v]) (the staked balance shift[v] away) are won onto the bottom row `wins`
    /// or lost: waiting, where the cuts keep them, or ending on the spans ends_[ends[0],
    /// ends[1]) that lost_ends listed. On the bottom rung, `goal` over [goal_lo, goal_hi)
    /// ends on the goal, its sum run beside the pass's first indices. Each weight takes the
    /// operations the moves one by one gave it, in their order; an index outside a row's
    /// range holds zero, and adding or scaling a zero changes nothing, so the pass runs over
    /// whole spans. `kept` held the waits of three spins before: their ranges lie inside those
    /// of `wait`, which the pass writes over. Measured on the benchmark's la partage session:
    /// the moves and the clearing one row at a time read and wrote each weight up to seven
    /// times, storing the ready rows beside the waits cost a fifth of the pass, and the sums
    /// of the spans that end, one after another and each waiting on its last addition, a
    /// fifth of the rest (the goal's alone, beside nothing, 7 %).
    void pass(std::size_t k, const std::array<Ready, 2>& src, const std::array<std::int64_t, 2>& lo,
              const std::array<std::int64_t, 2>& hi, const std::array<std::int64_t, 2>& shift,
              const std::array<Row, 2>& wait, std::array<Row, 2>& kept, Row& wins,
              const std::array<std::size_t, 2>& ends, const Row* goal, std::int64_t goal_lo,
              std::int64_t goal_hi) {
        static const auto kBaseline = spans(false, std::make_index_sequence<128>());
        static const auto kWide = spans(true, std::make_index_sequence<128>());
        const auto& passes = take_wide() ? kWide : kBaseline;
        const Rung& r = rungs_[k];
        const int ways = la_partage_ ? 2 : 1;
        const std::int64_t last = base_ + size_;
        // The staked indices of each ready row, and the span of the pass.
        std::int64_t from = INT64_MAX, to = INT64_MIN;
        std::array<std::int64_t, 2> a{0, 0}, b{0, 0};
        for (int v = 0; v < 2; ++v) {
            if (src[v].empty()) continue;
            const std::int64_t x = std::max(lo[v], src[v].row->lo);
            const std::int64_t y = std::min(hi[v], src[v].row->hi);
            if (x >= y) continue;
            a[v] = x + shift[v];
            b[v] = y + shift[v];
            if (a[v] < base_ || b[v] > last || a[v] + r.won < base_ || b[v] + r.won > last)
                unproven("a move beyond the rows");
            from = std::min(from, a[v]);
            to = std::max(to, b[v]);
            wins.widen(a[v] + r.won, b[v] + r.won);
        }
        for (int v = 0; v < ways; ++v) {
            kept[v].lo = wait[v].lo;
            kept[v].hi = wait[v].hi;
            if (wait[v].empty()) continue;
            if (k + 1 >= rungs_.size()) unproven("a wait on the top rung");
            from = std::min(from, wait[v].lo);
            to = std::max(to, wait[v].hi);
        }
        // The goal's indices in the pass: from its first on, `delta` from the goal's own.
        const std::int64_t reach = std::max<std::int64_t>(goal_hi - goal_lo, 0);
        const std::int64_t goal_from = from < to ? from : base_, goal_to = goal_from + reach;
        const std::int64_t delta = reach > 0 ? goal_lo - goal_from : 0;
        if (goal_to > last) {
            // Past the rows' end (not reached: the pass spans more than the goal), it ends on
            // its own, before the pass as before it.
            for (std::size_t i = ends[0]; i < ends[1]; ++i) {
                EndSpan& e = ends_[i];
                if (e.chain != kGoalChain) continue;
                const auto at = static_cast<std::size_t>(e.from - base_);
                for (std::int64_t j = 0; j < e.to - e.from; ++j) {
                    plain_ends_[at + j] += goal->w[at + j];
                    e.sum += goal->w[at + j];
                }
            }
        } else if (reach > 0) {
            from = std::min(from, goal_from);
            to = std::max(to, goal_to);
        }
        if (from >= to) return;
        // Where the lost stakes wait (on the staked balances), and the waits' ranges.
        std::int64_t keep[2][2] = {{r.plain.keep_lo, r.plain.keep_hi}, {0, 0}};
        if (la_partage_) {
            keep[1][0] = r.refunded.keep_lo;
            keep[1][1] = r.refunded.keep_hi;
        }
        for (int v = 0; v < 2; ++v)
            for (int u = 0; u < ways; ++u) {
                const std::int64_t x = std::max(a[v], keep[u][0]), y = std::min(b[v], keep[u][1]);
                if (x < y) kept[u].widen(x, y);
            }
        // The spans between every end of a term or of a span that ends, each walked with its
        // terms.
        std::vector<std::int64_t>& cut = cut_;
        const bool reaching = reach > 0 && goal_to <= last;
        cut.assign(2, from);
        cut[1] = to;
        // Each end inside the pass, in order (a few dozen at most: by insertion; a sort of the
        // whole list cost more than the int session's passes themselves).
        const auto add = [&cut](std::int64_t c) {
            if (c <= cut.front() || c >= cut.back()) return;
            std::size_t i = cut.size() - 1;
            while (cut[i - 1] > c) --i;
            if (cut[i - 1] != c) cut.insert(cut.begin() + static_cast<std::ptrdiff_t>(i), c);
        };
        if (reaching) {
            add(goal_from);
            add(goal_to);
        }
        for (int v = 0; v < 2; ++v) {
            add(a[v]);
            add(b[v]);
        }
        for (int u = 0; u < ways; ++u) {
            add(keep[u][0]);
            add(keep[u][1]);
            if (wait[u].empty()) continue;
            add(wait[u].lo);
            add(wait[u].hi);
        }
        for (std::size_t i = ends[0]; i < ends[1]; ++i) {
            const std::int64_t off = ends_[i].chain == kGoalChain ? delta : 0;
            add(ends_[i].from - off);
            add(ends_[i].to - off);
        }
        const double plain = la_partage_ ? kOther : kLose;
        for (std::size_t c = 0; c + 1 < cut.size(); ++c) {
            const std::int64_t x = cut[c], n = cut[c + 1] - cut[c];
            const auto at = static_cast<std::size_t>(x - base_);
            const double* in[2] = {nullptr, nullptr};
            double* out[2] = {nullptr, nullptr};
            const double* staked[2] = {nullptr, nullptr};
            double* bottom = nullptr;
            double* ended = plain_ends_.data() + at;
            double* refunded = la_partage_ ? refund_ends_[k].data() + at : nullptr;
            int terms = la_partage_ ? kCarried : 0;
            for (int v = 0; v < ways; ++v) {
                in[v] = wait[v].w.data() + at;
                out[v] = kept[v].w.data() + at;
            }
            bool on[kEndChains] = {};
            for (int v = 0; v < 2; ++v) {
                if (x < a[v] || x >= b[v]) continue;
                terms |= v == 0 ? kStaked0 : kStaked1;
                staked[v] = src[v].row->w.data() + (x - shift[v] - base_);
                bottom = wins.w.data() + (x + r.won - base_);
                on[2 * v] = !(keep[0][0] <= x && x < keep[0][1]);
                on[2 * v + 1] = la_partage_ && !(keep[1][0] <= x && x < keep[1][1]);
            }
            if (bottom != nullptr) {
                if (keep[0][0] <= x && x < keep[0][1]) terms |= kPlain;
                if (la_partage_ && keep[1][0] <= x && x < keep[1][1]) terms |= kRefunded;
            }
            bool sits = (terms & (kPlain | kRefunded)) != 0;
            for (int v = 0; v < ways; ++v) sits = sits || (wait[v].lo <= x && x < wait[v].hi);
            if (sits) terms |= kSit;
            const double* goal_in = nullptr;
            double* reached = nullptr;
            if (reaching && goal_from <= x && x < goal_to) {
                terms |= kGoal;
                goal_in = goal->w.data() + (x + delta - base_);
                reached = plain_ends_.data() + (x + delta - base_);
                on[kGoalChain] = true;
            }
            // The sums of the spans that end here, carried on from the spans before.
            double sums[kEndChains] = {};
            EndSpan* span_of[kEndChains] = {};
            for (std::size_t i = ends[0]; i < ends[1]; ++i) {
                EndSpan& e = ends_[i];
                const std::int64_t y = x + (e.chain == kGoalChain ? delta : 0);
                if (on[e.chain] && e.from <= y && y < e.to) span_of[e.chain] = &e;
            }
            for (int e = 0; e < kEndChains; ++e) {
                if (!on[e]) continue;
                if (span_of[e] == nullptr) unproven("an end that lost_ends did not list");
                sums[e] = span_of[e]->sum;
            }
            passes[static_cast<std::size_t>(terms)](in[0], in[1], out[0], out[1], bottom, staked[0],
                                                    staked[1], ended, refunded, goal_in, reached,
                                                    sums, n, plain, src[0].scale, src[1].scale);
            for (int e = 0; e < kEndChains; ++e)
                if (on[e]) span_of[e]->sum = sums[e];
        }
    }

    /// A row over the walk's indices, cleared.
    void clear(Row& row) const {
        if (row.w.empty()) row.w.assign(static_cast<std::size_t>(size_), 0.0);
        if (!row.empty()) zero(row, row.lo, row.hi);
        row.lo = INT64_MAX;
        row.hi = INT64_MIN;
    }

public:
    /// The spread walked one spin at a time over dense rows (`int_ends`: see spread_cents).
    void spread(LiveDistribution& out, const std::vector<double>* int_ends) {
        // 1. The kinds: every balance after the first stake is a float, or every one an int,
        // but in an int session with refunds (`int_ends`).
        const LiveState& st = s_.start();
        const bool ints = !st.balance.is_float && !rungs_.front().stake.is_float;
        // 2. The first state, as the other walks take it: a wait it starts in, then the loop
        // test of its first pass, on its own numbers.
        const auto ended = [&](int spins) { ended_at_start(s_, spins, out); };
        std::size_t first = static_cast<std::size_t>(st.counter);
        if (st.waiting) {
            if (!sit_out(s_, ended)) return;
        } else if (!s_.goes_on(st.balance, static_cast<int>(first))) {
            return ended(0);
        }
        if (first + (st.waiting ? 1 : 0) >= rungs_.size()) unproven("a first rung off the ladder");
        // 3. The rows span the floor to the goal, a won climb beyond it, a margin each side:
        // the bottom rung's ready rows of this spin and the next, the waits of the spin before,
        // this one and the next (the spin before's also stand for the ready rows above them).
        const Rung& bottom = rungs_.front();
        const std::int64_t start = grid_.at(start_);
        base_ = l_.spread_base();
        size_ = l_.spread_top(first) - base_;
        std::array<Row, 2> wins;
        std::array<Waits, 3> waits;
        for (Row& row : wins) clear(row);
        for (Waits& list : waits) {
            list.resize(rungs_.size());
            for (auto& pair : list)
                for (Row& row : pair) clear(row);
        }
        plain_ends_.assign(static_cast<std::size_t>(size_), 0.0);
        refund_ends_.assign(rungs_.size(),
                            std::vector<double>(static_cast<std::size_t>(size_), 0.0));
        // A first state ready above the bottom rung stakes from a row of its own.
        Row started;
        Row& first_row = st.waiting ? waits[1][first][0] : first == 0 ? wins[0] : started;
        clear(first_row);
        first_row.w[static_cast<std::size_t>(start - base_)] = 1.0;
        first_row.widen(start, start + 1);
        // 4. Spin after spin until at most kTail of the chance is still going; waits[before],
        // waits[now] and waits[after] are the waits of the spin before, this one and the next.
        const std::int64_t pass_lo = bottom.plain.goes_from, pass_hi = bottom.plain.won_from;
        double alive = 1.0;
        long spins = 0;
        std::size_t before = 0, now = 1, after = 2;
        for (; alive > kTail; ++spins) {
            if (poll_)
                poll_(
                    spin_share(static_cast<double>(spins), out.odds.expected_spins, alive, kTail));
            // The bottom row of the next spin gathers the wins of every rung: cleared first.
            clear(wins[1]);
            ended_ = 0.0;
            // The ready rows: on the bottom rung, its own; above, the waits of the spin before.
            const auto ready = [&](std::size_t k, std::size_t v) {
                if (k == 0) return v == 0 ? Ready{&wins[0], 1.0} : Ready{};
                if (spins == 0 && k == first && v == 0 && !started.w.empty())
                    return Ready{&started, 1.0};
                return Ready{&waits[before][k - 1][v], kWin};
            };
            // The sessions that end, in the order their chances were always summed: on the
            // bottom rung, the loop test ends it on the goal (a balance that won lies above
            // one that passed, so only the goal stops it), else it stakes; on the rungs above
            // a wait, the loop test holds (the wait's did).
            const Row& ready0 = wins[0];
            std::vector<std::array<std::size_t, 2>>& ends = rung_ends_;
            ends.assign(rungs_.size(), {0, 0});
            if (!ready0.empty() && ready0.lo < pass_lo) {
                double under = 0.0;
                for (std::int64_t i = ready0.lo; i < std::min(pass_lo, ready0.hi); ++i)
                    under += ready0.w[static_cast<std::size_t>(i - base_)];
                if (under != 0.0) unproven("a won balance below the loop test");
            }
            finish(ready(0, 0), pass_hi, INT64_MAX / 2, 0, 1.0, bottom.plain, kGoalChain, spins);
            lost_ends(0, 0, ready(0, 0), pass_lo, pass_hi, -bottom.down, spins);
            ends[0][1] = ends_.size();
            for (std::size_t k = 1; k < rungs_.size(); ++k) {
                const std::int64_t refund = rungs_[k - 1].refund_cents;
                ends[k][0] = ends_.size();
                lost_ends(k, 0, ready(k, 0), INT64_MIN / 2, INT64_MAX / 2, -rungs_[k].down, spins);
                lost_ends(k, 1, ready(k, 1), INT64_MIN / 2, INT64_MAX / 2, refund - rungs_[k].down,
                          spins);
                ends[k][1] = ends_.size();
            }
            // Then the moves, rung after rung (the bottom row takes the wins in that order, and
            // the final balances the ends), and the chances of the sessions that ended.
            const std::int64_t goal_lo = std::max(pass_hi, ready0.lo);
            const std::int64_t goal_hi = ready0.empty() ? goal_lo : ready0.hi;
            pass(0, {ready(0, 0), Ready{}}, {pass_lo, 0}, {pass_hi, 0}, {-bottom.down, 0},
                 waits[now][0], waits[after][0], wins[1], ends[0], &ready0, goal_lo, goal_hi);
            for (std::size_t k = 1; k < rungs_.size(); ++k) {
                const std::int64_t down = rungs_[k].down, refund = rungs_[k - 1].refund_cents;
                pass(k, {ready(k, 0), ready(k, 1)}, {INT64_MIN / 2, INT64_MIN / 2},
                     {INT64_MAX / 2, INT64_MAX / 2}, {-down, refund - down}, waits[now][k],
                     waits[after][k], wins[1], ends[k], nullptr, 0, 0);
            }
            settle();
            std::swap(wins[0], wins[1]);
            before = now;
            now = after;
            after = (after + 1) % 3;
            // The chance still going: what ended taken off, summed afresh near the end (the
            // differences lose the last bits the stop test reads). The ready rows above the
            // bottom rung are the waits of the spin before.
            alive -= ended_;
            std::size_t cells =
                wins[0].empty() ? 0 : static_cast<std::size_t>(wins[0].hi - wins[0].lo);
            for (const Waits* list : {&waits[before], &waits[now]})
                for (const auto& pair : *list)
                    for (const Row& row : pair)
                        if (!row.empty()) cells += static_cast<std::size_t>(row.hi - row.lo);
            if (alive < 1e-9) alive = fresh(wins[0], waits[before], waits[now]);
            out.walked.peak = std::max(out.walked.peak, cells);
        }
        out.tail = alive;
        collect(ints, int_ends, out);
    }

private:
    /// The chance still going, summed afresh over the rows: the bottom rung's ready row, the
    /// ready rows above it (`readied`, times kWin), the waits; its value read where it is at
    /// most kTail, or could be left at 1e-9 or above by the next spin's difference (see
    /// chance_going).
    double fresh(const Row& bottom, const Waits& readied, const Waits& waits) const {
        std::vector<Stretch> rows;
        const auto add = [&](const Row& row, double scale) {
            if (!row.empty())
                rows.push_back({row.w.data() + (row.lo - base_), row.hi - row.lo, scale});
        };
        add(bottom, 1.0);
        for (const auto& pair : readied)
            for (const Row& row : pair) add(row, kWin);
        for (const auto& pair : waits)
            for (const Row& row : pair) add(row, 1.0);
        return chance_going(rows, kTail, 1e-9);
    }

    /// The ended sessions as the distribution lists them: balances ascending (each index's
    /// number, the plain ones and those with a refund merged where they are the same double),
    /// spin counts from the first reached, and beside them those of "Won".
    void collect(bool ints, const std::vector<double>* int_ends, LiveDistribution& out) {
        std::vector<std::pair<double, double>> all;
        for (std::int64_t i = 0; i < size_; ++i) {
            const double cents = static_cast<double>(grid_.offset + (base_ + i) * grid_.step);
            const double w = plain_ends_[static_cast<std::size_t>(i)];
            if (w != 0.0) all.push_back({cents / 100.0, w});
            for (std::size_t k = 0; k < rungs_.size(); ++k) {
                const double z = refund_ends_[k][static_cast<std::size_t>(i)];
                if (z != 0.0) all.push_back({cents / 100.0 + rungs_[k].refund, z});
            }
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [value, w] : all) {
            if (!out.balances.empty() && out.balances.back().as_double() == value) {
                out.balance_weights.back() += w;
                continue;
            }
            const bool an_int = int_ends != nullptr
                                    ? std::binary_search(int_ends->begin(), int_ends->end(), value)
                                    : ints;
            out.balances.push_back(an_int ? Num::integer(std::llround(value)) : Num::real(value));
            out.balance_weights.push_back(w);
        }
        std::size_t first = 0;
        while (first < spin_ends_.size() && spin_ends_[first] == 0.0) ++first;
        out.first_spins = static_cast<long>(first);
        out.spin_weights.assign(spin_ends_.begin() + static_cast<std::ptrdiff_t>(first),
                                spin_ends_.end());
        out.won_weights.assign(won_ends_.begin() + static_cast<std::ptrdiff_t>(first),
                               won_ends_.end());
        std::copy(words_, words_ + 4, out.words);
    }

    /// Ends the states of `from` over the indices [lo, hi) (weights times `factor`), each with
    /// the word of its span in the cut, its balance `value(n)`.
    template <class Value>
    void end(const Strip& from, std::int64_t lo, std::int64_t hi, double factor, const Cut& c,
             const Value& value) {
        lo = std::max(lo, from.origin);
        hi = std::min(hi, from.end());
        if (lo >= hi) return;
        int j = 1;
        while (c.from[j] <= lo) ++j;  // the span after the one that holds lo (a sentinel ends)
        for (std::int64_t a = lo; a < hi; a = c.from[j++]) {
            const std::int64_t b = std::min(hi, c.from[j]);
            totals_.end_each(c.words[j - 1], from.w.data() + (a - from.origin),
                             static_cast<std::size_t>(b - a), static_cast<double>(a), factor,
                             value);
        }
    }

    /// Ends the states after a lost stake that its tests stop: below and above the cut.
    template <class Value>
    void end_outside(const Strip& from, double factor, const Cut& c, const Value& value) {
        if (c.keep_lo >= c.keep_hi) return end(from, from.origin, from.end(), factor, c, value);
        end(from, from.origin, c.keep_lo, factor, c, value);
        end(from, c.keep_hi, from.end(), factor, c, value);
    }

    /// The whole session, level after level.
    void walk() {
        // 1. The first state: a wait it starts in, then the loop test of its first pass.
        const LiveState& st = s_.start();
        const auto ended = [&](int spins) {
            totals_.spun(spins);
            const rules::LiveOutcome word =
                rules::live_outcome(b_, st.balance, st.has_last, st.last);
            totals_.end(word, st.balance.as_double(), 1.0);
        };
        std::size_t first = static_cast<std::size_t>(st.counter);
        if (st.waiting) {
            if (!sit_out(s_, ended)) return;
            totals_.spun(1.0 / kWin);
            ++first;
        }
        if (!s_.goes_on(st.balance, static_cast<int>(first))) return ended(0);
        if (first >= rungs_.size()) unproven("a first rung off the ladder");
        // 2. Where the loop test cuts a level's balances (after a win, on the bottom rung):
        // from a won climb the balance lies above a balance that passed, so only the goal
        // stops it.
        const Rung& bottom = rungs_.front();
        pass_lo_ = bottom.plain.goes_from;
        pass_hi_ = bottom.plain.won_from;
        // 3. Every balance on the bottom rung, whichever win it follows: a won climb moves a
        // balance on by net_min_ steps at least, so the balances of a stretch that wide get
        // nothing from each other and are walked together, stretch after stretch upwards.
        // A first state above the bottom rung climbs from there: its wins land on the bottom
        // rung above it (each won climb nets at least what a climb from the bottom nets), at
        // most the stakes of the rungs below it further than a climb from the bottom reaches.
        const std::int64_t start = grid_.at(start_);
        const std::int64_t top = std::max(pass_hi_, start + 1);
        bottoms_.reset(start, start + l_.run_span(first));
        if (first == 0) {
            bottoms_.w[0] = 1.0;
        } else {
            staked_.reset(start - rungs_[first].down, start - rungs_[first].down + 1);
            staked_.w[0] = 1.0;
            for (std::size_t counter = first; climb(counter); ++counter) {
            }
        }
        for (std::int64_t from = start; from < top; from += net_min_) {
            if (poll_)
                poll_(
                    share_of(static_cast<double>(from - start), static_cast<double>(top - start)));
            stretch(from, std::min(from + net_min_, top));
        }
        // 4. Balances that reached the goal with a win end there.
        end(bottoms_, pass_hi_, bottoms_.end(), 1.0, bottom.plain, plain_);
    }

    /// The balances of the bottom rung over [from, to): staked, then the ladder climbed until
    /// none of them is left.
    void stretch(std::int64_t from, std::int64_t to) {
        if (bottoms_.sum(from, std::min(to, pass_lo_)) != 0.0)
            unproven("a won balance below the loop test");
        const std::int64_t lo = std::max(pass_lo_, from);
        const std::int64_t hi = std::min(pass_hi_, to);
        if (lo >= hi) return;
        const Rung& bottom = rungs_.front();
        staked_.reset(lo - bottom.down, hi - bottom.down);
        if (bottoms_.add_to(staked_, lo, hi, -bottom.down, 1.0) == 0.0) return;
        for (std::size_t counter = 0; !staked_.empty(); ++counter)
            if (!climb(counter)) return;
    }

    /// The balances staked on rung `counter`: won (onto the bottom rung of a later stretch), or
    /// lost (the stake gone, or half of it back on zero at a la partage table), and then ended
    /// or left to wait for their chance and stake the rung above. False when none waits.
    bool climb(std::size_t counter) {
        const Rung& r = rungs_[counter];
        const double lost_share = la_partage_ ? kOther : kLose;
        const double placed = staked_.add_to(bottoms_, staked_.origin, staked_.end(), r.won, kWin);
        totals_.spun(placed);
        totals_.placed(placed, r.stake.as_double());
        end_outside(staked_, lost_share, r.plain, plain_);
        if (la_partage_)
            end_outside(staked_, kZero, r.refunded, Refunded{plain_.offset, plain_.step, r.refund});
        // The rest sit out spins until their chance comes up (37/18 spins on average), then
        // stake the rung above.
        const std::int64_t plain_lo = std::max(r.plain.keep_lo, staked_.origin);
        const std::int64_t plain_hi = std::min(r.plain.keep_hi, staked_.end());
        std::int64_t refund_lo = 0, refund_hi = 0;
        if (la_partage_) {
            refund_lo = std::max(r.refunded.keep_lo, staked_.origin);
            refund_hi = std::min(r.refunded.keep_hi, staked_.end());
        }
        if (plain_lo >= plain_hi && refund_lo >= refund_hi) return false;
        if (counter + 1 >= rungs_.size()) unproven("a wait on the top rung");
        const Rung& up = rungs_[counter + 1];
        const std::int64_t shift = r.refund_cents - up.down;
        std::int64_t lo_above = INT64_MAX, hi_above = INT64_MIN;
        if (plain_lo < plain_hi) {
            lo_above = plain_lo - up.down;
            hi_above = plain_hi - up.down;
        }
        if (refund_lo < refund_hi) {
            lo_above = std::min(lo_above, refund_lo + shift);
            hi_above = std::max(hi_above, refund_hi + shift);
        }
        above_.reset(lo_above, hi_above);
        double waiting =
            lost_share * staked_.add_to(above_, plain_lo, plain_hi, -up.down, lost_share);
        if (refund_lo < refund_hi)
            waiting += kZero * staked_.add_to(above_, refund_lo, refund_hi, shift, kZero);
        if (waiting == 0.0) return false;
        totals_.spun(waiting / kWin);
        above_.trim();
        std::swap(staked_, above_);
        return true;
    }

    Session& s_;
    const rules::LiveBounds& b_;
    const bool la_partage_;
    const Poll& poll_;
    // The proven ladder (see ladder.h).
    const std::int64_t start_, net_min_;
    const Grid grid_;
    const Plain plain_;
    const std::vector<Rung>& rungs_;
    const Ladder& l_;
    std::int64_t pass_lo_ = 0, pass_hi_ = 0;  // where the loop test holds on the bottom rung
    Strip bottoms_, staked_, above_;
    Totals totals_;
    // The spread's walk: its rows' indices [base_, base_ + size_), the chance of the sessions
    // ended on each index (plain, and with each rung's refund), on each count of spins (all,
    // and "Won"), and with each word.
    std::int64_t base_ = 0, size_ = 0;
    std::vector<double> plain_ends_, spin_ends_, won_ends_;
    std::vector<std::vector<double>> refund_ends_;
    double words_[4] = {0, 0, 0, 0};
    double ended_ = 0.0;  // the chance ended in this spin
    // This spin's spans of ended sessions, and the calls to finish that listed them.
    std::vector<EndSpan> ends_;
    std::vector<EndCall> end_calls_;
    std::vector<std::array<std::size_t, 2>> rung_ends_;  // each rung's spans in ends_
    std::vector<std::int64_t> cut_;                      // where a pass's terms change
};

}  // namespace

bool prove_ladder(Session& session, bool la_partage, Ladder& ladder) {
    Prover prover(session, la_partage, ladder);
    return prover.run();
}

std::int64_t spread_cells(const Ladder& ladder, std::size_t first) {
    // Two bottom rows, three spins of a pair of waits per rung, and the ends: plain, and with
    // each rung's refund.
    const auto rows = 3 + 7 * static_cast<std::int64_t>(ladder.rungs.size());
    return (ladder.spread_top(first) - ladder.spread_base()) * rows;
}

LiveRunOdds walk_cents(Session& session, const Ladder& ladder, const Poll& poll) {
    Walk walk(session, ladder, poll);
    return walk.run();
}

void spread_cents(Session& session, const Ladder& ladder, const Poll& poll, LiveDistribution& out,
                  const std::vector<double>* ints) {
    Walk walk(session, ladder, poll);
    walk.spread(out, ints);
}

}  // namespace live
}  // namespace odds
