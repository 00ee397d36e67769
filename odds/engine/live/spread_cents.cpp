// The live session's spread walked densely by cents, one spin at a time: for each rung, rows
// of weights by cents (plain, and carrying the rung's refund at la partage), the bottom rung's
// ready row and the waits of three spins; each rung's spin one pass over its rows, its spans
// walked by the kernel of span_pass.h; every ended session added to the final balances and spin
// counts in the order the general walk adds them, so that both give the same bits.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../progress.h"
#include "../rules.h"
#include "ladder.h"
#include "span_pass.h"

namespace odds {
namespace live {
namespace {

/// The spread of one session walked by cents, one spin at a time over dense rows.
class Spread {
public:
    Spread(Session& session, const Ladder& ladder, const Poll& poll)
        : s_(session), la_partage_(ladder.la_partage), poll_(poll), start_(ladder.start),
          grid_(ladder.grid), rungs_(ladder.rungs), l_(ladder) {}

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
    Session& s_;
    const bool la_partage_;
    const Poll& poll_;
    // The proven ladder (see ladder.h).
    const std::int64_t start_;
    const Grid grid_;
    const std::vector<Rung>& rungs_;
    const Ladder& l_;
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

std::int64_t spread_cells(const Ladder& ladder, std::size_t first) {
    // Two bottom rows, three spins of a pair of waits per rung, and the ends: plain, and with
    // each rung's refund.
    const auto rows = 3 + 7 * static_cast<std::int64_t>(ladder.rungs.size());
    return (ladder.spread_top(first) - ladder.spread_base()) * rows;
}

void spread_cents(Session& session, const Ladder& ladder, const Poll& poll, LiveDistribution& out,
                  const std::vector<double>* ints) {
    Spread walk(session, ladder, poll);
    walk.spread(out, ints);
}

}  // namespace live
}  // namespace odds
