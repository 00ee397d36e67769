// The flat baseline: a live session's goal and loss floor played by staking the bottom stake on
// every spin, solved rather than walked. Every stake and win is put to two decimals, so the
// balances it can reach are few (about one per cent between the floor and the target); what
// follows a stake depends only on the staked balance, so each staked balance is one unknown of
// a linear system whose rows reach a bounded distance in value order: one banded elimination
// gives the chance of the goal, the mean spins and the mean final balance of every start at
// once.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine.h"
#include "live/session.h"
#include "progress.h"
#include "rules.h"

namespace odds {
namespace {

// The most staked balances, and the most weights of the band, the solve holds (4 Mi balances,
// 256 MiB of weights): a plan spread wider is refused rather than left to exhaust the memory.
constexpr std::size_t kMostRows = std::size_t(1) << 22;
constexpr std::size_t kMostWeights = std::size_t(1) << 25;

// The share of the poll's estimate given to finding the staked balances; ranking and
// eliminating them take the rest (measured: 0.8 s of 1.2 s finding the 2 million balances of
// (0.05, 10000, 100, 10000) at a la partage table).
constexpr double kFindShare = 0.7;

/// The text of the refusal of a plan beyond those bounds.
constexpr char kTooWide[] =
    "the flat run's balances are too many to solve at once (more than 2**22 staked balances, "
    "or more than 2**25 weights in the band of their system): a smaller span between the loss "
    "floor and the goal, or a larger stake, has fewer";

/// The text of a plan whose lost stake leaves the balance where it was.
constexpr char kFlatStands[] =
    "a lost stake does not move the balance (the stake is too small for the balance's "
    "arithmetic): the flat run could play for ever";

/// One staked balance: the chance of each balance its spin leads to, and what the spins that
/// end the run there add.
struct Row {
    Num staked;
    // The rows of the staked balances the spin's results go on to, with their chances (a
    // result that ends the run has none); `edges` of them are used.
    std::size_t next[3] = {0, 0, 0};
    double chance[3] = {0, 0, 0};
    int edges = 0;
    double exit = 0.0;     // the chance that the spin ends the run
    double won = 0.0;      // the chance that it ends the run on the goal
    double balance = 0.0;  // the chance-weighted final balances of the runs it ends
};

/// The walk that finds the staked balances, then the solve over them.
class Flat {
public:
    Flat(const Plan& plan, bool la_partage, const Poll& poll)
        : session_(plan, Num::real(INFINITY)), stake_(session_.stake(0)), la_partage_(la_partage),
          poll_(poll) {}

    FlatRunOdds run() {
        FlatRunOdds odds;
        const Num& start = session_.balance();
        if (!goes_on(start)) {
            odds.won = rules::live_reaches_goal(session_.bounds(), start) ? 1.0 : 0.0;
            odds.expected_final_balance = start.as_double();
            return odds;
        }
        // 1. Every staked balance the run can reach, from the first: a plan whose span
        // between the floor and the goal holds more of them than the solve takes is refused
        // before they are met one by one.
        const double rows = span_rows();
        if (!(rows <= static_cast<double>(kMostRows))) throw std::length_error(kTooWide);
        const std::size_t first = row_of(start);
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if ((r & 4095) == 0 && poll_) poll_(kFindShare * share_of(double(r), rows));
            spin(r);
        }
        // 2. The rows in the order of their balances, where each reaches a bounded distance.
        const std::vector<std::size_t> rank = ranked();
        // 3. The system solved for the three totals at once.
        std::vector<double> won, spins, balance;
        solve(rank, won, spins, balance);
        const std::size_t at = rank[first];
        odds.won = won[at];
        odds.expected_spins = spins[at];
        odds.expected_final_balance = balance[at];
        odds.expected_staked = stake_.as_double() * spins[at];
        return odds;
    }

private:
    /// About how many staked balances the run can reach: the span between the lowest and the
    /// highest balance it can hold, over the smallest move every balance is a whole number of
    /// (the stake, or with refunds the greatest common divisor of the stake and the refund, in
    /// cents). Counted in stakes rather than in cents: a stake's cents overflow to infinity
    /// near the largest float, and infinity over infinity would be NaN, which no bound refuses
    /// (the run then met four million balances one by one, 4 s, before refusing them).
    double span_rows() const {
        const rules::LiveBounds& b = session_.bounds();
        const double stake = std::fabs(stake_.as_double());
        const double span = b.target.as_double() - b.floor.as_double() + 4.0 * stake;
        double moves = 1.0;  // the smallest moves a stake holds
        const double cents = std::round(stake * 100.0);
        if (la_partage_ && cents >= 1.0 && cents < 4.0e15) {
            auto k = static_cast<std::int64_t>(cents);
            auto r = static_cast<std::int64_t>(
                std::fabs(std::round(rules::live_refund(stake_).as_double() * 100.0)));
            const std::int64_t whole = k;
            while (r != 0) {
                const std::int64_t t = k % r;
                k = r;
                r = t;
            }
            moves = static_cast<double>(whole / std::max<std::int64_t>(k, 1));
        }
        return span / stake * moves;
    }

    /// The loop test of the flat run.
    bool goes_on(const Num& balance) const {
        return rules::flat_goes_on(session_.bounds(), balance, stake_);
    }

    /// The row of the balance staked from `balance` (which the loop test lets play), added the
    /// first time it is met.
    std::size_t row_of(const Num& balance) {
        const Num staked = rules::live_staked(balance, stake_);
        const bool moved = session_.rising() ? lt(staked, balance) : lt(balance, staked);
        if (!moved) throw NoEnd(kFlatStands);
        const auto key = identity(staked);
        const auto found = index_.find(key);
        if (found != index_.end()) return found->second;
        if (rows_.size() >= kMostRows) throw std::length_error(kTooWide);
        index_.emplace(key, rows_.size());
        rows_.push_back(Row{staked});
        return rows_.size() - 1;
    }

    /// The results of row r's spin: a win, a zero (refunded in half at la partage) or another
    /// number; each ends the run or stakes again.
    void spin(std::size_t r) {
        const Num staked = rows_[r].staked;
        const Num won = rules::live_won(staked, stake_);
        go(r, won, kWin);
        if (la_partage_) {
            go(r, rules::live_refunded(staked, stake_), kZero);
            go(r, staked, kOther);
        } else {
            go(r, staked, kLose);
        }
    }

    /// Row r's spin leaves `balance` with chance `p`.
    void go(std::size_t r, const Num& balance, double p) {
        if (goes_on(balance)) {
            const std::size_t next = row_of(balance);
            Row& row = rows_[r];
            // A spin that leads back to its own staked balance (a refund of the whole stake)
            // is no edge: it only scales the others, which the solve's pivot accounts for.
            if (next == r) return;
            row.next[row.edges] = next;
            row.chance[row.edges++] = p;
            return;
        }
        Row& row = rows_[r];
        row.exit += p;
        if (rules::live_reaches_goal(session_.bounds(), balance)) row.won += p;
        row.balance += p * balance.as_double();
    }

    /// rank[r]: row r's place among the rows in ascending order of their staked balances (an
    /// int before the float of the same value).
    std::vector<std::size_t> ranked() const {
        std::vector<std::size_t> order(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            const int c = compare(rows_[a].staked, rows_[b].staked);
            if (c != 0) return c < 0;
            return !rows_[a].staked.is_float && rows_[b].staked.is_float;
        });
        std::vector<std::size_t> rank(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
        return rank;
    }

    /// The system's band: q, the chances between rows, row i's column j at
    /// q[i * width + j + below - i], with how far below and above its own rank a row reaches.
    struct Band {
        std::size_t n = 0, below = 0, above = 0, width = 1;
        std::vector<double> q;
        /// row(i)[j] is row i's weight of column j.
        double* row(std::size_t i) { return q.data() + i * width + below - i; }
        /// The last column row i reaches.
        std::size_t last(std::size_t i) const { return std::min(n - 1, i + above); }
    };

    /// The won chance, the mean spins (each row's spin counted) and the mean final balance of
    /// every row, by rank: x = q x + exit terms, with q the chances between rows, solved by
    /// Gaussian elimination within the band of q. The system is I - q with row sums `exit` >= 0,
    /// so each pivot is taken as the row's exit plus what it still reaches (never as a
    /// difference), and every other update adds terms of one sign: the small chances far
    /// below the goal keep their relative precision.
    void solve(const std::vector<std::size_t>& rank, std::vector<double>& won,
               std::vector<double>& spins, std::vector<double>& balance) {
        Band band = band_of(rank);
        // The totals of the spins that end the run, by rank.
        const std::size_t n = band.n;
        std::vector<double> exit(n);
        won.assign(n, 0.0);
        spins.assign(n, 1.0);
        balance.assign(n, 0.0);
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t i = rank[r];
            exit[i] = rows_[r].exit;
            won[i] = rows_[r].won;
            balance[i] = rows_[r].balance;
        }
        std::vector<double> pivot(n);
        eliminate(band, exit, won, spins, balance, pivot);
        substitute(band, pivot, won, spins, balance);
    }

    /// The band of the rows by rank: its width, then q in it.
    Band band_of(const std::vector<std::size_t>& rank) const {
        Band band;
        band.n = rows_.size();
        for (std::size_t r = 0; r < band.n; ++r)
            for (int e = 0; e < rows_[r].edges; ++e) {
                const std::size_t i = rank[r], j = rank[rows_[r].next[e]];
                if (j < i) band.below = std::max(band.below, i - j);
                if (j > i) band.above = std::max(band.above, j - i);
            }
        band.width = band.below + band.above + 1;
        if (band.n > kMostWeights / band.width) throw std::length_error(kTooWide);
        band.q.assign(band.n * band.width, 0.0);
        for (std::size_t r = 0; r < band.n; ++r) {
            const Row& row = rows_[r];
            const std::size_t i = rank[r];
            for (int e = 0; e < row.edges; ++e)
                band.q[i * band.width + rank[row.next[e]] + band.below - i] += row.chance[e];
        }
        return band;
    }

    /// Elimination, column by column: row k's pivot is its exit plus the chances it still
    /// reaches (those of the columns before it are gone), which is the diagonal of I - q less
    /// what the rows before it led back.
    void eliminate(Band& band, std::vector<double>& exit, std::vector<double>& won,
                   std::vector<double>& spins, std::vector<double>& balance,
                   std::vector<double>& pivot) const {
        const std::size_t n = band.n;
        for (std::size_t k = 0; k < n; ++k) {
            if ((k & 4095) == 0 && poll_)
                poll_(kFindShare + (1.0 - kFindShare) * share_of(double(k), double(n)));
            const std::size_t last = band.last(k);
            const double* rk = band.row(k);
            double d = exit[k];
            for (std::size_t j = k + 1; j <= last; ++j) d += rk[j];
            if (!(d > 0.0)) throw NoEnd(kFlatStands);  // no end reached: not met
            pivot[k] = d;
            const std::size_t lowest = std::min(n - 1, k + band.below);
            for (std::size_t i = k + 1; i <= lowest; ++i) {
                double* ri = band.row(i);
                const double qik = ri[k];
                if (qik == 0.0) continue;
                const double f = qik / d;
                // Row i takes f times row k; what row k leads back to row i itself is not a
                // weight of the band (the pivot accounts for it): the columns on either side.
                for (std::size_t j = k + 1; j < i && j <= last; ++j) ri[j] += f * rk[j];
                for (std::size_t j = i + 1; j <= last; ++j) ri[j] += f * rk[j];
                exit[i] += f * exit[k];
                won[i] += f * won[k];
                spins[i] += f * spins[k];
                balance[i] += f * balance[k];
            }
        }
    }

    /// Back substitution, from the highest balance down.
    static void substitute(Band& band, const std::vector<double>& pivot, std::vector<double>& won,
                           std::vector<double>& spins, std::vector<double>& balance) {
        for (std::size_t i = band.n; i-- > 0;) {
            const std::size_t last = band.last(i);
            const double* ri = band.row(i);
            double w = won[i], s = spins[i], b = balance[i];
            for (std::size_t j = i + 1; j <= last; ++j) {
                w += ri[j] * won[j];
                s += ri[j] * spins[j];
                b += ri[j] * balance[j];
            }
            won[i] = w / pivot[i];
            spins[i] = s / pivot[i];
            balance[i] = b / pivot[i];
        }
    }

    live::Session session_;
    Num stake_;
    bool la_partage_;
    const Poll& poll_;
    std::vector<Row> rows_;
    std::unordered_map<std::pair<bool, std::uint64_t>, std::size_t, IdentityHash> index_;
};

}  // namespace

FlatRunOdds flat_run(const Plan& plan, bool la_partage, const Poll& poll) {
    Flat flat(plan, la_partage, poll);
    return flat.run();
}

}  // namespace odds
