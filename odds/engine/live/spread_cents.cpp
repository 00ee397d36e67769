// The live session's spread walked densely by cents, one spin at a time: for each rung, rows
// of weights by cents (plain, and carrying the rung's refund at la partage), the bottom rung's
// ready row and the waits of three spins; each rung's spin one pass over its rows, its spans
// walked by the kernel of span_pass.h; every ended session added to the final balances and spin
// counts in the order the general walk adds them, so that both give the same bits. The session's
// odds are walked meanwhile on one of the walk's threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../crew.h"
#include "../progress.h"
#include "../rules.h"
#include "ladder.h"
#include "span_pass.h"

namespace odds {
namespace live {
namespace {

/// What stops the session's odds walked beside the spread when the spread itself is stopped.
struct Stopped {};

/// The spread of one session walked by cents, one spin at a time over dense rows.
class Spread {
public:
    Spread(Session& session, const Ladder& ladder, const Poll& poll, const OddsOf& odds)
        : s_(session), la_partage_(ladder.la_partage), poll_(poll), odds_(odds),
          start_(ladder.start), grid_(ladder.grid), rungs_(ladder.rungs), l_(ladder) {}

    /// The spread walked one spin at a time over dense rows (`int_ends`: see spread_cents).
    void spread(LiveDistribution& out, const std::vector<double>* int_ends) {
        // 1. The kinds: every balance after the first stake is a float, or every one an int,
        // but in an int session with refunds (`int_ends`).
        const LiveState& st = s_.start();
        const bool ints = !st.balance.is_float && !rungs_.front().stake.is_float;
        // 2. The first state, then the rows and the odds.
        if (!first_state(out)) {
            out.odds = odds_(phase(poll_, 0.0, kOddsShare));
            return;
        }
        base_ = l_.spread_base();
        size_ = l_.spread_top(first_) - base_;
        Crew crew(size_ >= kCrewFrom ? threads_to_take() : 1);
        crew_ = &crew;
        trims_ = size_ >= kTrimFrom;
        start_odds(crew);
        set_up();
        // 3. Spin after spin until at most kTail of the chance is still going.
        double alive = 1.0;
        for (spins_ = 0; alive + dropped_ > kTail; ++spins_) {
            if (poll_) {
                odds_in_ = odds_in_ || crew.aside_done();
                tell(spin_share(static_cast<double>(spins_),
                                odds_in_ ? odds_found_.expected_spins : HUGE_VAL, alive, kTail));
            }
            spin();
            // The chance still going: what ended taken off, summed afresh near the end (the
            // differences lose the last bits the stop test reads).
            alive -= ended_ + cut_;
            out.walked.peak = std::max(out.walked.peak, held());
            if (alive < 1e-9) alive = fresh(wins_[0], waits_[before_], waits_[now_]);
        }
        out.tail = alive + dropped_;
        crew.join_aside([this] { tell(walked_); });
        out.odds = odds_found_;
        collect(ints, int_ends, out);
    }

private:
    /// The poll's first twentieth is the odds', the rest the walk's.
    static constexpr double kOddsShare = 0.05, kWalkShare = 0.95;

    /// The session's odds: beside the walk on a helper of the crew (its share told through
    /// odds_share_, stopped once the crew is), or with no helper here, first.
    void start_odds(Crew& crew) {
        if (crew.size() == 1) {
            odds_found_ = odds_(phase(poll_, 0.0, kOddsShare));
            odds_in_ = true;
            return;
        }
        crew.aside([this, &crew] {
            const Poll told = [this, &crew](double done) {
                if (crew.stopping()) throw Stopped();
                odds_share_.store(done, std::memory_order_relaxed);
            };
            odds_found_ = odds_(told);
        });
    }

    /// Tells the poll the walk's share `walk` with the odds' own, never less than it told
    /// before (the walk's share rises once the odds' mean spin count is in).
    void tell(double walk) {
        if (!poll_) return;
        walked_ = walk;
        const double odds = odds_in_ ? 1.0 : odds_share_.load(std::memory_order_relaxed);
        told_ = std::max(told_, kOddsShare * odds + kWalkShare * walk);
        poll_(told_);
    }

    /// The pieces a spin is cut into, by index: each piece one thread's, all of its rungs'
    /// passes in order (so each weight takes its operations in the order of the walk one
    /// thread walks), whatever the thread count. A piece of 2,048 indices holds some 40 µs of
    /// work at a dozen rungs, against a microsecond to take it. Rows shorter than kCrewFrom
    /// are walked by the caller alone.
    static constexpr std::int64_t kPiece = 512, kCrewFrom = 4 * kPiece;
    static constexpr std::int64_t kSumPiece = 16 * kPiece;  // the weights of a piece of a sum
    /// The most pieces a thread takes at once (walk_run). Measured on the benchmark's la
    /// partage session (26 pieces a spin) on a loaded machine: runs of 8, four in a spin
    /// for four threads, 31 to 33 ms, runs of one piece 24 to 36 ms.
    static constexpr std::size_t kRun = 8;
    /// Rows at least this long leave out their ends' chances below kNegligible, spin by spin
    /// (trim: the one test of that variant). The chance a long session's rows hold below it
    /// lies at their ends, and the half stakes that zeros give back, up to half the deepest
    /// stake, spread the rows far from the bulk: measured on (0.05, 100, 100, 50), the weights
    /// of 1e-30 or more span from 90 % of the rows at the mean spin count to 15 % at the
    /// walk's last spins. Shorter rows (every plan the tests hold to the general walk bit for
    /// bit) leave nothing out.
    static constexpr std::int64_t kTrimFrom = std::int64_t(1) << 14;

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
        // Each span's sum: what was summed before the pass, then each piece's part in order.
        for (std::size_t piece = 0; piece < pieces_; ++piece)
            for (std::size_t i = 0; i < ends_.size(); ++i)
                ends_[i].sum += partial_[piece * ends_.size() + i];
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

    /// The first state, as the other walks take it: a wait it starts in, then the loop test of
    /// its first pass, on its own numbers. False when the session ends there (into `out`).
    bool first_state(LiveDistribution& out) {
        const LiveState& st = s_.start();
        const auto ended = [&](int spins) { ended_at_start(s_, spins, out); };
        first_ = static_cast<std::size_t>(st.counter);
        if (!first_pass(s_, ended)) return false;
        if (first_ + (st.waiting ? 1 : 0) >= rungs_.size()) unproven("a first rung off the ladder");
        return true;
    }

    /// The rows, cleared, from the floor to the goal, a won climb beyond it, a margin each side:
    /// the bottom rung's ready rows of this spin and the next, the waits of the spin before,
    /// this one and the next (the spin before's also stand for the ready rows above them), each
    /// rung's ends, plain and refunded; the first state's weight on its row. The rows are made
    /// over the crew, a row a piece. Measured on (0.05, 10000, 500, 5000) at la partage: their
    /// 830 MB took one thread 0.3 s.
    void set_up() {
        const LiveState& st = s_.start();
        const std::int64_t start = grid_.at(start_);
        passes_.assign(rungs_.size(), Pass());
        cuts_.assign(rungs_.size(), {});
        std::vector<Row*> rows{&wins_[0], &wins_[1]};
        for (Waits& list : waits_) {
            list.resize(rungs_.size());
            for (auto& pair : list)
                for (Row& row : pair) rows.push_back(&row);
        }
        plain_ends_.resize(rungs_.size());
        refund_ends_.resize(rungs_.size());
        const std::size_t ends = 2 * rungs_.size();
        crew_->run(rows.size() + ends, [&](std::size_t i) {
            if (i >= ends) return clear(*rows[i - ends]);
            auto& row = i % 2 == 0 ? plain_ends_[i / 2] : refund_ends_[i / 2];
            row.assign(static_cast<std::size_t>(size_), 0.0);
        });
        // A first state ready above the bottom rung stakes from a row of its own.
        Row& first_row = st.waiting ? waits_[now_][first_][0] : first_ == 0 ? wins_[0] : started_;
        clear(first_row);
        first_row.w[static_cast<std::size_t>(start - base_)] = 1.0;
        first_row.widen(start, start + 1);
        pass_lo_ = rungs_.front().plain.goes_from;
        pass_hi_ = rungs_.front().plain.won_from;
    }

    /// One spin: the sessions that end listed, every rung's pass, their chances settled; then
    /// the rows of the next spin are this one's.
    void spin() {
        // The bottom row of the next spin gathers the wins of every rung: its weights of two
        // spins before are cleared by the pieces over the indices they walk (beside their
        // passes, over the crew), and here elsewhere. Measured: cleared here whole, by one
        // thread, it took 3 s of the 34 s walk of (0.05, 10000, 500, 5000) at la partage by four.
        stale_lo_ = wins_[1].lo;
        stale_hi_ = wins_[1].hi;
        wins_[1].lo = INT64_MAX;
        wins_[1].hi = INT64_MIN;
        ended_ = 0.0;
        list_ends();
        // Then the moves: every rung's pass laid out, then walked in runs of pieces, each run's
        // rungs in order (the bottom row takes the wins in that order); and the chances of the
        // sessions that ended.
        for (std::size_t k = 0; k < rungs_.size(); ++k) lay_out(k);
        walk_pieces();
        cut_ = trims_ ? trim_rows() : 0.0;
        dropped_ += cut_;
        // Left out: 1.4e-24 on (0.05, 100, 100, 50), which walks 9,050 spins. Were it ever a share
        // of the tail, the walk could not end within it.
        if (dropped_ > kTail / 16) unproven("negligible chances that are not");
        settle();
        std::swap(wins_[0], wins_[1]);
        before_ = now_;
        now_ = after_;
        after_ = (after_ + 1) % 3;
    }

    /// The ready row v of rung k: on the bottom rung, its own; above, the waits of the spin
    /// before (read with kWin), but a first state's own row in the first spin.
    Ready ready(std::size_t k, int v) const {
        if (k == 0) return v == 0 ? Ready{&wins_[0], 1.0} : Ready{};
        if (spins_ == 0 && k == first_ && v == 0 && !started_.w.empty())
            return Ready{&started_, 1.0};
        return Ready{&waits_[before_][k - 1][static_cast<std::size_t>(v)], kWin};
    }

    /// The cells the rows hold: the bottom rung's ready row and the waits, which stand for the
    /// ready rows above the bottom rung.
    std::size_t held() const {
        std::size_t cells =
            wins_[0].empty() ? 0 : static_cast<std::size_t>(wins_[0].hi - wins_[0].lo);
        for (const Waits* list : {&waits_[before_], &waits_[now_]})
            for (const auto& pair : *list)
                for (const Row& row : pair)
                    if (!row.empty()) cells += static_cast<std::size_t>(row.hi - row.lo);
        return cells;
    }

    /// The sessions that end in this spin, listed rung by rung (rung_ends_) in the order their
    /// chances were always summed: on the bottom rung, the loop test ends it on the goal (a
    /// balance that won lies above one that passed, so only the goal stops it), else it
    /// stakes; on the rungs above a wait, the loop test holds (the wait's did).
    void list_ends() {
        const Row& ready0 = wins_[0];
        std::vector<std::array<std::size_t, 2>>& ends = rung_ends_;
        ends.assign(rungs_.size(), {0, 0});
        if (!ready0.empty() && ready0.lo < pass_lo_) {
            double under = 0.0;
            for (std::int64_t i = ready0.lo; i < std::min(pass_lo_, ready0.hi); ++i)
                under += ready0.w[static_cast<std::size_t>(i - base_)];
            if (under != 0.0) unproven("a won balance below the loop test");
        }
        const Rung& bottom = rungs_.front();
        finish(ready(0, 0), pass_hi_, INT64_MAX / 2, 0, 1.0, bottom.plain, kGoalChain, spins_);
        lost_ends(0, 0, ready(0, 0), pass_lo_, pass_hi_, -bottom.down, spins_);
        ends[0][1] = ends_.size();
        for (std::size_t k = 1; k < rungs_.size(); ++k) {
            const std::int64_t refund = rungs_[k - 1].refund_cents;
            ends[k][0] = ends_.size();
            lost_ends(k, 0, ready(k, 0), INT64_MIN / 2, INT64_MAX / 2, -rungs_[k].down, spins_);
            lost_ends(k, 1, ready(k, 1), INT64_MIN / 2, INT64_MAX / 2, refund - rungs_[k].down,
                      spins_);
            ends[k][1] = ends_.size();
        }
    }

    /// What a rung's pass reads: its ready rows `src`, staked over [lo[v], hi[v]) (the staked
    /// balance shift[v] away) at the indices [a[v], b[v]); its waiting rows `wait` and the rows
    /// `kept` they sit out into; where the lost stakes wait (keep[u]: plain, and refunded);
    /// the spans ends_[ends[0], ends[1]) that lost_ends listed for it; on the bottom rung the
    /// goal's row over [goal_lo, goal_hi), walked at the pass's indices [goal_from, goal_to),
    /// `delta` from its own; and the pass's whole span [from, to).
    struct Pass {
        std::size_t k = 0;
        const Rung* r = nullptr;
        std::array<Ready, 2> src;
        std::array<std::int64_t, 2> lo{INT64_MIN / 2, INT64_MIN / 2},
            hi{INT64_MAX / 2, INT64_MAX / 2};
        std::array<std::int64_t, 2> shift{0, 0}, a{0, 0}, b{0, 0};
        const std::array<Row, 2>* wait = nullptr;
        std::array<Row, 2>* kept = nullptr;
        std::array<std::size_t, 2> ends{0, 0};
        std::int64_t keep[2][2] = {{0, 0}, {0, 0}};
        const Row* goal = nullptr;
        std::int64_t goal_lo = 0, goal_hi = 0, goal_from = 0, goal_to = 0, delta = 0;
        bool reaching = false;
        std::int64_t from = INT64_MAX, to = INT64_MIN;
    };

    /// Rung k's pass in this spin, laid out (walked by walk_pieces), in one pass over the
    /// staked balances' indices: its waiting rows
    /// sit out (a miss leaves them as they were, into the rows of the spin after: a hit readies
    /// the rung above, which reads them in the next spin), then the stakes of its ready rows
    /// are won onto the bottom row of the next spin or lost: waiting, where the cuts keep them,
    /// or ending on the spans that lost_ends listed. On the bottom rung, its ready row on the
    /// goal ends there, its sum run beside the pass's first indices. Each weight takes the
    /// operations the moves one by one gave it, in their order; an index outside a row's
    /// range holds zero, and adding or scaling a zero changes nothing, so the pass runs over
    /// whole spans. The rows it sits out into held the waits of three spins before: their
    /// ranges lie inside those of the rows it reads, which the pass writes over. Measured on
    /// the benchmark's la partage session: the moves and the clearing one row at a time read
    /// and wrote each weight up to seven times, storing the ready rows beside the waits cost a
    /// fifth of the pass, and the sums of the spans that end, one after another and each
    /// waiting on its last addition, a fifth of the rest (the goal's alone, beside nothing,
    /// 7 %).
    void lay_out(std::size_t k) {
        Pass& p = passes_[k];
        p = pass_of(k);
        staked(p);
        reach_goal(p);
        if (p.from >= p.to) return;
        waits_kept(p);
        cut(p, cuts_[k]);
    }

    /// The spin's passes over every piece of the indices they span (kPiece), spread over the
    /// crew; each piece's sums of the spans that end kept apart (partial_), for settle.
    void walk_pieces() {
        static const auto kBaseline = spans(false, std::make_index_sequence<128>());
        static const auto kWide = spans(true, std::make_index_sequence<128>());
        const SpanPass* table = (take_wide() ? kWide : kBaseline).data();
        std::int64_t from = INT64_MAX, to = INT64_MIN;
        for (const Pass& p : passes_) {
            if (p.from >= p.to) continue;
            from = std::min(from, p.from + p.r->won);
            to = std::max(to, p.to + p.r->won);
        }
        pieces_ = 0;
        if (from >= to) {
            zero(wins_[1], stale_lo_, stale_hi_);
            return;
        }
        first_piece_ = (from - base_) / kPiece;
        pieces_ = static_cast<std::size_t>((to - 1 - base_) / kPiece - first_piece_ + 1);
        // The stale weights of the bottom row outside the pieces' indices.
        const std::int64_t first = base_ + first_piece_ * kPiece;
        const auto last = first + static_cast<std::int64_t>(pieces_) * kPiece;
        zero(wins_[1], stale_lo_, std::min(stale_hi_, first));
        zero(wins_[1], std::max(stale_lo_, last), stale_hi_);
        partial_.assign(pieces_ * ends_.size(), 0.0);
        // Runs of kRun pieces, or fewer where the spin holds fewer than four runs a thread.
        const unsigned set = odds::walk_run_pieces.load(std::memory_order_relaxed);
        const std::size_t share = pieces_ / (4 * std::size_t(crew_->size()));
        const std::size_t each = set != 0 ? set : std::clamp<std::size_t>(share, 1, kRun);
        const std::size_t runs = (pieces_ + each - 1) / each;
        crew_->run(runs, [this, table, each](std::size_t r) {
            walk_run(r * each, std::min(pieces_, (r + 1) * each), table);
        });
    }

    /// The rows of the next spin (the bottom row, the waits) without their ends' weights below
    /// kNegligible: the chance they held.
    double trim_rows() {
        double cut = trim(wins_[1]);
        for (auto& pair : waits_[after_])
            for (int v = 0; v < ways(); ++v) cut += trim(pair[static_cast<std::size_t>(v)]);
        return cut;
    }

    /// The row without the weights below kNegligible at its ends: their chance.
    double trim(Row& row) const {
        if (row.empty()) return 0.0;
        double cut = 0.0;
        double* w = row.w.data() - base_;
        for (; row.lo < row.hi && w[row.lo] < kNegligible; ++row.lo)
            cut += std::exchange(w[row.lo], 0.0);
        for (; row.hi > row.lo && w[row.hi - 1] < kNegligible; --row.hi)
            cut += std::exchange(w[row.hi - 1], 0.0);
        if (row.empty()) {
            row.lo = INT64_MAX;
            row.hi = INT64_MIN;
        }
        return cut;
    }

    /// The pieces [first, last) of the spin, one thread's: each rung's spans over the indices
    /// that win onto the pieces' of the bottom row, rung after rung, each span within one
    /// piece (its sums that piece's part). No rung reads what another writes in the spin but
    /// the bottom row, whose every weight takes the rungs' wins in order, so walking a rung
    /// over all the run's pieces before the next gives every weight and sum the same bits.
    /// Measured on (0.05, 10000, 500, 5000) at la partage by four threads: a rung's rows
    /// walked 512 indices at a time, their seven streams 4 KiB each, took the passes 28 s,
    /// eight pieces at a time 17 to 20 s, 32 at a time 21 s (too few runs to share).
    void walk_run(std::size_t first, std::size_t last, const SpanPass* table) {
        const auto start = [this](std::size_t i) {
            return base_ + (first_piece_ + static_cast<std::int64_t>(i)) * kPiece;
        };
        zero(wins_[1], std::max(stale_lo_, start(first)),
             std::min({stale_hi_, start(last), base_ + size_}));
        for (std::size_t k = 0; k < rungs_.size(); ++k) {
            const Pass& p = passes_[k];
            if (p.from >= p.to) continue;
            const std::vector<std::int64_t>& cut = cuts_[k];
            for (std::size_t i = first; i < last; ++i) {
                const std::int64_t lo = start(i) - p.r->won, hi = lo + kPiece;
                double* part = partial_.data() + i * ends_.size();
                for (std::size_t c = 0; c + 1 < cut.size(); ++c) {
                    const std::int64_t x = std::max(cut[c], lo), y = std::min(cut[c + 1], hi);
                    if (x < y) walk_span(p, x, y - x, table, part);
                }
            }
        }
    }

    /// The inputs of rung k's pass in this spin.
    Pass pass_of(std::size_t k) {
        Pass p;
        p.k = k;
        p.r = &rungs_[k];
        p.wait = &waits_[now_][k];
        p.kept = &waits_[after_][k];
        p.ends = rung_ends_[k];
        if (k == 0) {
            const Row& ready0 = wins_[0];
            p.src = {ready(0, 0), Ready{}};
            p.lo = {pass_lo_, 0};
            p.hi = {pass_hi_, 0};
            p.shift = {-p.r->down, 0};
            p.goal = &ready0;
            p.goal_lo = std::max(pass_hi_, ready0.lo);
            p.goal_hi = ready0.empty() ? p.goal_lo : ready0.hi;
        } else {
            const std::int64_t down = p.r->down, refund = rungs_[k - 1].refund_cents;
            p.src = {ready(k, 0), ready(k, 1)};
            p.shift = {-down, refund - down};
        }
        return p;
    }

    /// The staked indices of each ready row, their wins' range on the bottom row of the next
    /// spin, and the waiting rows' ranges: the span of the pass.
    void staked(Pass& p) {
        const std::int64_t last = base_ + size_;
        const std::int64_t won = p.r->won;
        for (int v = 0; v < 2; ++v) {
            if (p.src[v].empty()) continue;
            const std::int64_t x = std::max(p.lo[v], p.src[v].row->lo);
            const std::int64_t y = std::min(p.hi[v], p.src[v].row->hi);
            if (x >= y) continue;
            p.a[v] = x + p.shift[v];
            p.b[v] = y + p.shift[v];
            if (p.a[v] < base_ || p.b[v] > last || p.a[v] + won < base_ || p.b[v] + won > last)
                unproven("a move beyond the rows");
            p.from = std::min(p.from, p.a[v]);
            p.to = std::max(p.to, p.b[v]);
            wins_[1].widen(p.a[v] + won, p.b[v] + won);
        }
        for (int v = 0; v < ways(); ++v) {
            const Row& wait = (*p.wait)[v];
            Row& kept = (*p.kept)[v];
            // What the row held beyond the wait's range (trimmed rows shrink) cleared: the pass
            // writes over the wait's range alone.
            if (!kept.empty()) {
                zero(kept, kept.lo, std::min(kept.hi, std::max(kept.lo, wait.lo)));
                zero(kept, std::max(kept.lo, std::min(kept.hi, wait.hi)), kept.hi);
            }
            kept.lo = wait.lo;
            kept.hi = wait.hi;
            if (wait.empty()) continue;
            if (p.k + 1 >= rungs_.size()) unproven("a wait on the top rung");
            p.from = std::min(p.from, wait.lo);
            p.to = std::max(p.to, wait.hi);
        }
    }

    /// The goal's indices in the pass: from its first on, `delta` from the goal's own. Past the
    /// rows' end (not reached: the pass spans more than the goal), the goal ends on its own,
    /// before the pass as before it.
    void reach_goal(Pass& p) {
        const std::int64_t reach = std::max<std::int64_t>(p.goal_hi - p.goal_lo, 0);
        p.goal_from = p.from < p.to ? p.from : base_;
        p.goal_to = p.goal_from + reach;
        p.delta = reach > 0 ? p.goal_lo - p.goal_from : 0;
        if (p.goal_to > base_ + size_) {
            for (std::size_t i = p.ends[0]; i < p.ends[1]; ++i) {
                EndSpan& e = ends_[i];
                if (e.chain != kGoalChain) continue;
                const auto at = static_cast<std::size_t>(e.from - base_);
                for (std::int64_t j = 0; j < e.to - e.from; ++j) {
                    plain_ends_[0][at + j] += p.goal->w[at + j];
                    e.sum += p.goal->w[at + j];
                }
            }
        } else if (reach > 0) {
            p.from = std::min(p.from, p.goal_from);
            p.to = std::max(p.to, p.goal_to);
        }
        p.reaching = reach > 0 && p.goal_to <= base_ + size_;
    }

    /// Where the lost stakes wait (on the staked balances), and the waits' ranges after it.
    void waits_kept(Pass& p) const {
        p.keep[0][0] = p.r->plain.keep_lo;
        p.keep[0][1] = p.r->plain.keep_hi;
        if (la_partage_) {
            p.keep[1][0] = p.r->refunded.keep_lo;
            p.keep[1][1] = p.r->refunded.keep_hi;
        }
        for (int v = 0; v < 2; ++v)
            for (int u = 0; u < ways(); ++u) {
                const std::int64_t x = std::max(p.a[v], p.keep[u][0]);
                const std::int64_t y = std::min(p.b[v], p.keep[u][1]);
                if (x < y) (*p.kept)[u].widen(x, y);
            }
    }

    /// The spans of the pass (cut_): between every end of a term or of a span that ends, each
    /// walked with its terms.
    void cut(const Pass& p, std::vector<std::int64_t>& cut) const {
        cut.assign(2, p.from);
        cut[1] = p.to;
        // Each end inside the pass, in order (a few dozen at most: by insertion; a sort of the
        // whole list cost more than the int session's passes themselves).
        const auto add = [&cut](std::int64_t c) {
            if (c <= cut.front() || c >= cut.back()) return;
            std::size_t i = cut.size() - 1;
            while (cut[i - 1] > c) --i;
            if (cut[i - 1] != c) cut.insert(cut.begin() + static_cast<std::ptrdiff_t>(i), c);
        };
        if (p.reaching) {
            add(p.goal_from);
            add(p.goal_to);
        }
        for (int v = 0; v < 2; ++v) {
            add(p.a[v]);
            add(p.b[v]);
        }
        for (int u = 0; u < ways(); ++u) {
            add(p.keep[u][0]);
            add(p.keep[u][1]);
            if ((*p.wait)[u].empty()) continue;
            add((*p.wait)[u].lo);
            add((*p.wait)[u].hi);
        }
        for (std::size_t i = p.ends[0]; i < p.ends[1]; ++i) {
            const std::int64_t off = ends_[i].chain == kGoalChain ? p.delta : 0;
            add(ends_[i].from - off);
            add(ends_[i].to - off);
        }
    }

    /// The span [x, x + n) of a pass, walked with its terms by the kernel (span_pass.h), the
    /// sums of the spans that end there carried on from the spans before.
    void walk_span(const Pass& p, std::int64_t x, std::int64_t n, const SpanPass* passes,
                   double* part) {
        const bool plain_waits = p.keep[0][0] <= x && x < p.keep[0][1];
        const bool refund_waits = la_partage_ && p.keep[1][0] <= x && x < p.keep[1][1];
        const auto at = static_cast<std::size_t>(x - base_);
        const double* in[2] = {nullptr, nullptr};
        double* out[2] = {nullptr, nullptr};
        const double* staked[2] = {nullptr, nullptr};
        double* bottom = nullptr;
        double* ended = plain_ends_[p.k].data() + at;
        double* refunded = la_partage_ ? refund_ends_[p.k].data() + at : nullptr;
        int terms = la_partage_ ? kCarried : 0;
        for (int v = 0; v < ways(); ++v) {
            in[v] = (*p.wait)[v].w.data() + at;
            out[v] = (*p.kept)[v].w.data() + at;
        }
        bool on[kEndChains] = {};
        for (int v = 0; v < 2; ++v) {
            if (x < p.a[v] || x >= p.b[v]) continue;
            terms |= v == 0 ? kStaked0 : kStaked1;
            staked[v] = p.src[v].row->w.data() + (x - p.shift[v] - base_);
            bottom = wins_[1].w.data() + (x + p.r->won - base_);
            on[2 * v] = !plain_waits;
            on[2 * v + 1] = la_partage_ && !refund_waits;
        }
        if (bottom != nullptr) {
            if (plain_waits) terms |= kPlain;
            if (refund_waits) terms |= kRefunded;
        }
        bool sits = (terms & (kPlain | kRefunded)) != 0;
        for (int v = 0; v < ways(); ++v)
            sits = sits || ((*p.wait)[v].lo <= x && x < (*p.wait)[v].hi);
        if (sits) terms |= kSit;
        const double* goal_in = nullptr;
        double* reached = nullptr;
        if (p.reaching && p.goal_from <= x && x < p.goal_to) {
            terms |= kGoal;
            goal_in = p.goal->w.data() + (x + p.delta - base_);
            reached = plain_ends_[p.k].data() + (x + p.delta - base_);
            on[kGoalChain] = true;
        }
        std::size_t open[kEndChains] = {};
        double sums[kEndChains] = {};
        open_ends(p, x, on, part, open, sums);
        passes[static_cast<std::size_t>(terms)](
            in[0], in[1], out[0], out[1], bottom, staked[0], staked[1], ended, refunded, goal_in,
            reached, sums, n, la_partage_ ? kOther : kLose, p.src[0].scale, p.src[1].scale);
        for (int e = 0; e < kEndChains; ++e)
            if (on[e]) part[open[e]] = sums[e];
    }

    /// The spans of sessions that end at index x of the pass, one for each sum that is `on`
    /// (their places in ends_), with the sums the piece's part carries.
    void open_ends(const Pass& p, std::int64_t x, const bool on[kEndChains], const double* part,
                   std::size_t open[kEndChains], double sums[kEndChains]) const {
        bool found[kEndChains] = {};
        for (std::size_t i = p.ends[0]; i < p.ends[1]; ++i) {
            const EndSpan& e = ends_[i];
            const std::int64_t y = x + (e.chain == kGoalChain ? p.delta : 0);
            if (on[e.chain] && e.from <= y && y < e.to) {
                open[e.chain] = i;
                found[e.chain] = true;
            }
        }
        for (int e = 0; e < kEndChains; ++e) {
            if (!on[e]) continue;
            if (!found[e]) unproven("an end that lost_ends did not list");
            sums[e] = part[open[e]];
        }
    }

    /// The rows a pass walks for each ready row: plain, and carrying a refund at la partage.
    int ways() const { return la_partage_ ? 2 : 1; }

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
        // The quick sum over the crew: each piece of a row in lanes, the pieces added in order
        // (the same figure whatever the thread count). Measured: summed by one thread, it took
        // a quarter of the benchmark's la partage session walked by four.
        std::vector<Stretch> pieces;
        for (const Stretch& r : rows)
            for (std::int64_t i = 0; i < r.n; i += kSumPiece)
                pieces.push_back({r.w + i, std::min(kSumPiece, r.n - i), r.scale});
        std::vector<double> sums(pieces.size(), 0.0);
        crew_->run(pieces.size(),
                   [&](std::size_t i) { sums[i] = lanes_sum(std::vector<Stretch>{pieces[i]}); });
        double quick = 0.0;
        for (const double sum : sums) quick += sum;
        // The stop test reads it beside what the rows left out.
        return chance_going(rows, kTail - dropped_, 1e-9, quick);
    }

    /// The ended sessions as the distribution lists them: balances ascending (each index's
    /// number, the plain ones and those with a refund merged where they are the same double),
    /// spin counts from the first reached, and beside them those of "Won".
    void collect(bool ints, const std::vector<double>* int_ends, LiveDistribution& out) {
        std::vector<std::pair<double, double>> all;
        for (std::int64_t i = 0; i < size_; ++i) {
            const double cents = static_cast<double>(grid_.offset + (base_ + i) * grid_.step);
            double w = 0.0;
            for (const std::vector<double>& rung : plain_ends_)
                w += rung[static_cast<std::size_t>(i)];
            if (w != 0.0) all.push_back({cents / 100.0, w});
            for (std::size_t k = 0; k < rungs_.size(); ++k) {
                const double z = refund_ends_[k][static_cast<std::size_t>(i)];
                if (z != 0.0) all.push_back({cents / 100.0 + rungs_[k].refund, z});
            }
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [value, w] : all)
            list_final(out, value, w, [&, value = value] {
                const bool an_int = int_ends != nullptr ? std::binary_search(int_ends->begin(),
                                                                             int_ends->end(), value)
                                                        : ints;
                return an_int ? Num::integer(std::llround(value)) : Num::real(value);
            });
        list_spins(spin_ends_, won_ends_, words_, out);
    }

    /// Ends the states of `from` over the indices [lo, hi) (weights times `factor`), each with
    Session& s_;
    const bool la_partage_;
    const Poll& poll_;
    // The session's odds (walked beside the spread), the share of them done, whether they are
    // in; the walk's last share and the last told.
    const OddsOf& odds_;
    LiveRunOdds odds_found_;
    std::atomic<double> odds_share_{0.0};
    bool odds_in_ = false;
    double walked_ = 0.0, told_ = 0.0;
    // The proven ladder (see ladder.h).
    const std::int64_t start_;
    const Grid grid_;
    const std::vector<Rung>& rungs_;
    const Ladder& l_;
    // The spread's walk: its rows' indices [base_, base_ + size_), the chance of the sessions
    // ended on each index (plain, and with each rung's refund), on each count of spins (all,
    // and "Won"), and with each word.
    std::int64_t base_ = 0, size_ = 0;
    std::vector<double> spin_ends_, won_ends_;
    std::vector<std::vector<double>> plain_ends_, refund_ends_;
    double words_[4] = {0, 0, 0, 0};
    double ended_ = 0.0;  // the chance ended in this spin
    // This spin's spans of ended sessions, and the calls to finish that listed them.
    std::vector<EndSpan> ends_;
    std::vector<EndCall> end_calls_;
    std::vector<std::array<std::size_t, 2>> rung_ends_;  // each rung's spans in ends_
    // Each rung's pass in this spin and where its terms change; the pieces it is walked in
    // (from first_piece_ on) and each piece's part of the sums of the spans that end.
    std::vector<Pass> passes_;
    std::vector<std::vector<std::int64_t>> cuts_;
    std::int64_t first_piece_ = 0;
    std::size_t pieces_ = 0;
    std::vector<double> partial_;
    Crew* crew_ = nullptr;
    // Whether the rows leave out their ends' negligible chances (kTrimFrom), what they left out
    // in all and in this spin.
    bool trims_ = false;
    double dropped_ = 0.0, cut_ = 0.0;
    // The rows: the bottom rung's ready rows of this spin and the next, the waits of three
    // spins (waits_[before_], [now_] and [after_]: the spin before, this one and the next), and
    // the row a first state ready above the bottom rung stakes from.
    std::array<Row, 2> wins_;
    std::int64_t stale_lo_ = 0, stale_hi_ = 0;  // the weights wins_[1] held before this spin
    std::array<Waits, 3> waits_;
    Row started_;
    std::size_t first_ = 0, before_ = 0, now_ = 1, after_ = 2;
    long spins_ = 0;
    std::int64_t pass_lo_ = 0, pass_hi_ = 0;  // where the loop test holds on the bottom rung
};

}  // namespace

std::int64_t spread_cells(const Ladder& ladder, std::size_t first) {
    // Two bottom rows, three spins of a pair of waits per rung, and each rung's ends: plain,
    // and with its refund.
    const auto rows = 2 + 8 * static_cast<std::int64_t>(ladder.rungs.size());
    return (ladder.spread_top(first) - ladder.spread_base()) * rows;
}

void spread_cents(Session& session, const Ladder& ladder, const Poll& poll, const OddsOf& odds,
                  LiveDistribution& out, const std::vector<double>* ints) {
    Spread walk(session, ladder, poll, odds);
    walk.spread(out, ints);
}

}  // namespace live
}  // namespace odds
