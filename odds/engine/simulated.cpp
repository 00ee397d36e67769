// The exact odds of a simulated run. The run is walked one win at a time: a "level" holds every
// balance the run can have right after its j-th win, each with the chance of getting there.
// From one balance the ladder is deterministic until the next win (k lost stakes, then a win at
// stake k), so a level is turned into the next by replaying that short chain.
//
// Float balances split into many nearby values, all in one binade, that the chain moves by the
// same amounts: there the level is kept as a dense array of weights over the binade's grid, and
// a window of balances that provably behaves alike is moved as a whole (a shifted sum of the
// array), checking the arithmetic on the window's ends. Anything else (integers, windows that
// straddle a limit, a binade or a rounding tie) is replayed balance by balance.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine.h"

namespace odds {
namespace {

/// A level's balances that are not kept densely: integers, zeros, subnormals.
struct Entry {
    Num balance;
    double weight;
};

/// Where a finite normal double lies: its sign and binade, whose grid is 2**(exp - 52).
struct Binade {
    int sign;
    int exp;
    bool operator==(const Binade& o) const { return sign == o.sign && exp == o.exp; }
};

/// The binade of a finite normal double, read off its exponent bits.
Binade binade_of(double v) {
    std::uint64_t b = bits_of(v);
    return {(b >> 63) ? -1 : 1, static_cast<int>((b >> 52) & 0x7ff) - 1023};
}

/// The position of a normal double on its binade's grid, in [2**52, 2**53): its significand
/// with the leading bit.
std::int64_t index_of(double v) {
    return static_cast<std::int64_t>((bits_of(v) & ((std::uint64_t(1) << 52) - 1)) |
                                     (std::uint64_t(1) << 52));
}

/// The double at a position of a binade's grid (a position in [2**52, 2**53)).
double value_at(const Binade& b, std::int64_t index) {
    std::uint64_t bits = (b.sign < 0 ? std::uint64_t(1) << 63 : 0) |
                         (static_cast<std::uint64_t>(b.exp + 1023) << 52) |
                         (static_cast<std::uint64_t>(index) - (std::uint64_t(1) << 52));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

/// Balances of one binade, densely: weight[i] belongs to the grid position origin + i.
struct Block {
    std::int64_t origin = 0;
    std::vector<double> weight;
};

/// A scaled, strided copy of a stretch of one block into a block of the next level.
struct Emission {
    const double* source;
    std::size_t count;
    std::size_t source_stride;
    Binade target;
    std::int64_t start;   // grid position of the first balance
    std::int64_t stride;  // grid positions between two neighbours
    double factor;
};

/// One level under construction or being read: dense blocks and the other balances.
struct Level {
    std::vector<std::pair<Binade, Block>> blocks;  // a few binades at most: a flat list
    std::vector<Entry> entries;
    bool empty() const { return blocks.empty() && entries.empty(); }
};

/// The next level as it is produced: emissions first, laid out once their extent is known.
struct Builder {
    /// The stretch of one binade's grid that the next level's balances cover.
    struct Extent {
        Binade binade;
        std::int64_t lo, hi;
        std::size_t filled;  // balances bound for it, as emitted
        std::size_t block;   // its block in the level, SIZE_MAX when kept one by one
    };
    std::vector<Extent> extent;
    std::vector<Emission> emissions;
    std::vector<std::pair<Binade, std::pair<std::int64_t, double>>> singles;
    std::vector<Entry> entries;

    /// One balance with its weight.
    void add(const Num& balance, double weight) {
        if (weight == 0.0) return;
        if (balance.is_float && std::isnormal(balance.f)) {
            Binade b = binade_of(balance.f);
            singles.push_back({b, {index_of(balance.f), weight}});
        } else {
            entries.push_back({balance, weight});
        }
    }

    /// Turns everything bound for one binade into single entries.
    void sparse(const Binade& b) {
        for (Emission& e : emissions) {
            if (!(e.target == b)) continue;
            for (std::size_t i = 0; i < e.count; ++i) {
                double w = e.source[i * e.source_stride] * e.factor;
                if (w != 0.0)
                    entries.push_back(
                        {Num::real(value_at(b, e.start + static_cast<std::int64_t>(i) * e.stride)),
                         w});
            }
            e.count = 0;
        }
        for (auto& s : singles) {
            if (!(s.first == b) || s.second.second == 0.0) continue;
            entries.push_back({Num::real(value_at(b, s.second.first)), s.second.second});
            s.second.second = 0.0;
        }
        emissions.erase(std::remove_if(emissions.begin(), emissions.end(),
                                       [](const Emission& e) { return e.count == 0; }),
                        emissions.end());
        singles.erase(std::remove_if(singles.begin(), singles.end(),
                                     [](const auto& s) { return s.second.second == 0.0; }),
                      singles.end());
    }

    /// The level, with equal balances merged.
    Level build() {
        Level level;
        if (emissions.empty() && singles.empty()) {
            merge_entries(level);
            return level;
        }
        // Where each binade's balances lie, and how many there are.
        extent.clear();
        auto slot = [this](const Binade& b) -> Extent& {
            for (Extent& x : extent)
                if (x.binade == b) return x;
            extent.push_back({b, INT64_MAX, INT64_MIN, 0, 0});
            return extent.back();
        };
        for (const Emission& e : emissions) {
            std::int64_t last = e.start + e.stride * static_cast<std::int64_t>(e.count - 1);
            Extent& x = slot(e.target);
            x.lo = std::min(x.lo, std::min(e.start, last));
            x.hi = std::max(x.hi, std::max(e.start, last));
            x.filled += e.count;
        }
        for (const auto& one : singles) {
            Extent& x = slot(one.first);
            x.lo = std::min(x.lo, one.second.first);
            x.hi = std::max(x.hi, one.second.first);
            x.filled += 1;
        }
        // A binade whose balances lie far apart would leave the dense array mostly empty:
        // those balances are kept one by one instead, so memory follows the number of
        // distinct balances.
        for (Extent& x : extent) {
            if (x.hi - x.lo + 1 > 8 * static_cast<std::int64_t>(x.filled) + 4096) {
                sparse(x.binade);
                x.block = SIZE_MAX;
                continue;
            }
            x.block = level.blocks.size();
            level.blocks.emplace_back(x.binade, Block());
            Block& block = level.blocks.back().second;
            block.origin = x.lo;
            block.weight.assign(static_cast<std::size_t>(x.hi - x.lo + 1), 0.0);
        }
        auto block_of = [this, &level](const Binade& b) -> Block& {
            for (const Extent& x : extent)
                if (x.binade == b) return level.blocks[x.block].second;
            return level.blocks.front().second;  // not reached: every binade has its extent
        };
        for (const Emission& e : emissions) {
            Block& block = block_of(e.target);
            double* out = block.weight.data() + (e.start - block.origin);
            const double* in = e.source;
            const double factor = e.factor;
            if (e.stride == 1 && e.source_stride == 1) {
                for (std::size_t i = 0; i < e.count; ++i) out[i] += in[i] * factor;
            } else {
                for (std::size_t i = 0; i < e.count; ++i)
                    out[static_cast<std::int64_t>(i) * e.stride] +=
                        in[i * e.source_stride] * factor;
            }
        }
        for (const auto& one : singles) {
            Block& block = block_of(one.first);
            block.weight[static_cast<std::size_t>(one.second.first - block.origin)] +=
                one.second.second;
        }
        // The same once the weights are in: a block that came out mostly empty goes.
        for (std::size_t k = 0; k < level.blocks.size();) {
            const Binade& binade = level.blocks[k].first;
            const Block& block = level.blocks[k].second;
            if (block.weight.size() <= 4096) {
                ++k;
                continue;
            }
            std::size_t nonzero = 0;
            for (double w : block.weight) nonzero += w != 0.0;
            if (block.weight.size() > 8 * nonzero + 4096) {
                for (std::size_t i = 0; i < block.weight.size(); ++i)
                    if (block.weight[i] != 0.0)
                        entries.push_back(
                            {Num::real(
                                 value_at(binade, block.origin + static_cast<std::int64_t>(i))),
                             block.weight[i]});
                level.blocks.erase(level.blocks.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        merge_entries(level);
        return level;
    }

    /// The single entries into `level`: equal numbers of the same kind merge; 1000 and
    /// 1000.0 stay apart, as their runs may differ in what follows.
    void merge_entries(Level& level) {
        if (entries.size() == 1) {
            level.entries.push_back(entries[0]);
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return identity(a.balance) < identity(b.balance);
        });
        for (const Entry& e : entries) {
            if (!level.entries.empty() && level.entries.back().balance.same(e.balance))
                level.entries.back().weight += e.weight;
            else
                level.entries.push_back(e);
        }
    }

    /// Empties the builder for the next level, keeping its storage.
    void clear() {
        emissions.clear();
        singles.clear();
        entries.clear();
    }
};

/// One balance's way to its next win: what each stake leaves, and where the run stops.
struct Trace {
    struct Step {
        Num after_stake;  // the balance with stake k taken: the loop test's left side
        Num after_win;    // the balance after stake k wins: a balance of the next level
    };
    std::vector<Step> steps;  // one per spin, stake k at steps[k]
    Num final;                // the balance when the loop test fails after the last loss
    bool success = false;
};

/// The whole computation for one plan.
class Ladder {
public:
    Ladder(const Plan& plan, const Poll& poll)
        : poll_(poll), floor_(sub(plan.initial_balance, plan.max_loss)),
          target_(add(plan.initial_balance, plan.goal)) {
        stakes_.push_back(round2(plan.base_unit));
        rising_ = compare(stakes_[0], Num::integer(0)) > 0;
        // Float balances can be traced in plain doubles when both limits are doubles or
        // integers that a double holds exactly (every comparison is then exact).
        auto exact = [](const Num& n) {
            return n.is_float || (n.i <= kExactInt && n.i >= -kExactInt);
        };
        doubles_ = exact(floor_) && exact(target_);
        floor_d_ = floor_.as_double();
        target_d_ = target_.as_double();
    }

    SimulatedRunOdds run(const Num& initial_balance) {
        SimulatedRunOdds odds;
        // A stake of zero never moves the balance: the run ends before its first spin.
        if (eq(stakes_[0], Num::integer(0))) {
            odds.success = ge(initial_balance, target_) ? 1.0 : 0.0;
            odds.expected_final_balance = initial_balance.as_double();
            return odds;
        }
        Builder first;
        first.add(initial_balance, 1.0);
        Level level = first.build();
        Builder next;
        while (!level.empty()) {
            if (poll_) poll_();
            next.clear();
            for (const Entry& e : level.entries) replay(e.balance, e.weight, next);
            for (auto& b : level.blocks) walk_block(b.first, b.second, next);
            level = next.build();
            std::size_t held = level.entries.size();
            for (const auto& b : level.blocks) held += b.second.weight.size();
            peak_ = std::max(peak_, held);
        }
        last_peak_balances = peak_;
        odds.success = success_;
        odds.expected_spins = spins_;
        odds.expected_final_balance = balance_sum_;
        return odds;
    }

private:
    /// The stake after k lost spins: round(base_unit, 2) doubled k times.
    const Num& stake(std::size_t k) {
        while (stakes_.size() <= k) stakes_.push_back(twice(stakes_.back()));
        return stakes_[k];
    }

    /// q**k, the chance of k losses in a row.
    double losses(std::size_t k) {
        while (lose_power_.size() <= k) lose_power_.push_back(lose_power_.back() * kLose);
        return lose_power_[k];
    }

    /// The chain from one balance, as the run plays it.
    void trace(const Num& start, Trace& t) {
        t.steps.clear();
        if (start.is_float && doubles_) return trace_doubles(start.f, t);
        Num balance = start;
        for (std::size_t k = 0;; ++k) {
            const Num& bet = stake(k);
            Num after = sub(balance, bet);
            if (!(ge(after, floor_) && lt(balance, target_))) {
                t.final = balance;
                t.success = ge(balance, target_);
                return;
            }
            // The win pays the stake back twice: (balance - bet) + bet * 2.
            Num won = add(after, stake(k + 1));
            // Every won climb must move the balance on: then no path returns to a balance it
            // held, and the levels end.
            if (rising_ ? !lt(start, won) : !lt(won, start)) throw NoEnd(kNoProgress);
            t.steps.push_back({after, won});
            balance = after;
        }
    }

    /// The stake after k losses as a double, when the interpreter would use that same double
    /// against a float balance (a float, or an integer that converts exactly); NaN otherwise.
    double stake_double(std::size_t k) {
        while (stakes_d_.size() <= k) {
            const Num& n = stake(stakes_d_.size());
            bool exact = n.is_float || (n.i <= kExactInt && n.i >= -kExactInt);
            stakes_d_.push_back(exact ? n.as_double() : std::nan(""));
        }
        return stakes_d_[k];
    }

    /// trace() for a float balance, in plain doubles: the same operations and comparisons,
    /// as the limits and stakes are doubles or integers that compare and convert exactly.
    void trace_doubles(double start, Trace& t) {
        double balance = start;
        for (std::size_t k = 0;; ++k) {
            double bet = stake_double(k), twice_bet = stake_double(k + 1);
            if (std::isnan(bet) || std::isnan(twice_bet)) {
                // An integer stake too large to convert exactly: the general path.
                t.steps.clear();
                doubles_ = false;
                trace(Num::real(start), t);
                doubles_ = true;
                return;
            }
            double after = balance - bet;
            if (!(after >= floor_d_ && balance < target_d_)) {
                t.final = Num::real(balance);
                t.success = balance >= target_d_;
                return;
            }
            double won = after + twice_bet;
            if (rising_ ? !(start < won) : !(won < start)) throw NoEnd(kNoProgress);
            t.steps.push_back({Num::real(after), Num::real(won)});
            balance = after;
        }
    }

    /// One balance of a level, replayed on its own.
    void replay(const Num& balance, double weight, Builder& next) {
        // A level can hold many balances: let a pending interrupt in now and then.
        if (poll_ && (++replays_ & 4095) == 0) poll_();
        trace(balance, scratch_);
        const std::size_t spins = scratch_.steps.size();
        for (std::size_t k = 0; k < spins; ++k) {
            double reach = weight * losses(k);
            spins_ += reach;
            next.add(scratch_.steps[k].after_win, reach * kWin);
        }
        double end = weight * losses(spins);
        if (scratch_.success) success_ += end;
        balance_sum_ += end * scratch_.final.as_double();
    }

    /// A dense block: its balances with weight, in windows that move alike.
    void walk_block(const Binade& b, const Block& block, Builder& next) {
        std::size_t lo = 0, hi = block.weight.size();
        while (lo < hi && block.weight[lo] == 0.0) ++lo;
        while (hi > lo && block.weight[hi - 1] == 0.0) --hi;
        if (lo < hi) walk_window(b, block, lo, hi - 1, 1, next);
    }

    /// The balances lo, lo + step, ... up to hi of a block: moved as a whole when they
    /// provably move alike, else split by parity (a rounding tie) or in halves.
    void walk_window(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                     std::size_t step, Builder& next) {
        while (lo < hi && block.weight[lo] == 0.0) lo += step;
        while (hi > lo && block.weight[hi] == 0.0) hi -= step;
        const std::size_t count = (hi - lo) / step + 1;
        // A tie found in the last level is usually found again: try the parities first.
        if (step == 1 && count >= 6 && split_parity_) {
            walk_window(b, block, lo, hi - (hi - lo) % 2, 2, next);
            walk_window(b, block, lo + 1, hi - (hi - lo - 1) % 2, 2, next);
            return;
        }
        if (count >= 3) {
            Move m = move_window(b, block, lo, hi, step, next);
            if (m == Move::moved) return;
            if (m == Move::parity && step == 1) {
                split_parity_ = true;
                walk_window(b, block, lo, hi - (hi - lo) % 2, 2, next);
                walk_window(b, block, lo + 1, hi - (hi - lo - 1) % 2, 2, next);
                return;
            }
        }
        if (count < 8) {
            for (std::size_t i = lo; i <= hi; i += step) {
                double w = block.weight[i];
                if (w != 0.0)
                    replay(Num::real(value_at(b, block.origin + static_cast<std::int64_t>(i))), w,
                           next);
            }
            return;
        }
        std::size_t mid = lo + (count / 2 - 1) * step;
        walk_window(b, block, lo, mid, step, next);
        walk_window(b, block, mid + step, hi, step, next);
    }

    /// Whether two results of one step, for the window's two ends, bound a stretch of one
    /// binade at most as fine as the window's own grid.
    static bool same_grid(const Num& low, const Num& high, int exp) {
        if (!low.is_float || !high.is_float) return false;
        if (!std::isnormal(low.f) || !std::isnormal(high.f)) return false;
        Binade a = binade_of(low.f), c = binade_of(high.f);
        return a == c && a.exp <= exp;
    }

    enum class Move { moved, parity, split };

    /// Moves the balances lo, lo + step, ... up to hi (at least three) at once when every one
    /// of them takes the same decisions and every operation shifts it by the same amount.
    /// Every balance is a multiple of the grid g and every result lies in one binade whose
    /// grid divides g, so each rounding depends on the balance only through a tie, and a tie
    /// only through the parity of the balance's grid position: equal shifts for the first two
    /// balances and equal decisions at both ends (every test is monotone in the balance) cover
    /// all of them. `parity` when only the shifts differed (a tie: the two parities apart will
    /// move), `split` when anything else did.
    Move move_window(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                     std::size_t step, Builder& next) {
        const std::size_t count = (hi - lo) / step + 1;
        hi = lo + (count - 1) * step;
        const double b0 = value_at(b, block.origin + static_cast<std::int64_t>(lo));
        const double b1 = value_at(b, block.origin + static_cast<std::int64_t>(lo + step));
        const double bn = value_at(b, block.origin + static_cast<std::int64_t>(hi));
        trace(Num::real(b0), low_);
        trace(Num::real(b1), next_);
        trace(Num::real(bn), high_);
        const std::size_t spins = low_.steps.size();
        if (next_.steps.size() != spins || high_.steps.size() != spins ||
            next_.success != low_.success || high_.success != low_.success)
            return Move::split;
        const double shift = b1 - b0;  // the distance of two neighbours, signed
        bool shifted_alike = true;
        for (std::size_t k = 0; k < spins; ++k) {
            const Trace::Step& l = low_.steps[k];
            const Trace::Step& n = next_.steps[k];
            const Trace::Step& h = high_.steps[k];
            if (!same_grid(l.after_stake, h.after_stake, b.exp) ||
                !same_grid(l.after_win, h.after_win, b.exp))
                return Move::split;
            if (n.after_stake.f - l.after_stake.f != shift ||
                n.after_win.f - l.after_win.f != shift)
                shifted_alike = false;
        }
        if (!shifted_alike) return Move::parity;
        // The window moves as one.
        const double* w = block.weight.data() + lo;
        double total = 0.0, moment = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            total += w[i * step];
            moment += w[i * step] * static_cast<double>(i);
        }
        const std::size_t first = next.emissions.size();
        for (std::size_t k = 0; k < spins; ++k) {
            double reach = losses(k);
            spins_ += total * reach;
            double won = low_.steps[k].after_win.f;
            Binade t = binade_of(won);
            std::int64_t ratio = std::int64_t(1) << (b.exp - t.exp);
            Emission e{w,
                       count,
                       step,
                       t,
                       index_of(won),
                       b.sign * t.sign * ratio * static_cast<std::int64_t>(step),
                       reach * kWin};
            // Most stakes' wins land on the same few shifts: one sum per shift.
            bool merged = false;
            for (std::size_t j = first; j < next.emissions.size() && !merged; ++j) {
                Emission& o = next.emissions[j];
                if (o.target == e.target && o.start == e.start && o.stride == e.stride) {
                    o.factor += e.factor;
                    merged = true;
                }
            }
            if (!merged) next.emissions.push_back(e);
        }
        double end = losses(spins);
        if (low_.success) success_ += total * end;
        balance_sum_ += end * (total * low_.final.as_double() + shift * moment);
        return Move::moved;
    }

    const Poll& poll_;
    Num floor_, target_;
    std::vector<Num> stakes_;
    std::vector<double> lose_power_{1.0};
    static constexpr std::int64_t kExactInt = std::int64_t(1) << 53;
    std::vector<double> stakes_d_;
    bool doubles_ = false;
    double floor_d_ = 0.0, target_d_ = 0.0;
    bool rising_ = true;
    bool split_parity_ = false;  // a rounding tie split the last window by parity
    std::size_t replays_ = 0;
    std::size_t peak_ = 1;
    Trace scratch_, low_, next_, high_;
    double success_ = 0.0, spins_ = 0.0, balance_sum_ = 0.0;
};

}  // namespace

thread_local std::size_t last_peak_balances = 0;

SimulatedRunOdds simulated_run(const Plan& plan, const Poll& poll) {
    Ladder ladder(plan, poll);
    return ladder.run(plan.initial_balance);
}

}  // namespace odds
