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
//
// Where a rounding tie splits the grid by parity level after level (a long float run), the
// level is held in a split form: each parity class contiguous, moved whole with unit stride, its
// total and moment carried from level to level; runs of such levels are passed through a few at
// a time, each slot's paths through them composed into a few shifted sums.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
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

/// A level that is one dense block split by parity, as the long float runs have it level after
/// level: slot j of w[c] is the grid position 2 * (base + j) + c, so that each parity class,
/// which moves as one, is read and written with unit stride.
struct Dense {
    Binade binade{1, 0};
    std::int64_t base = 0;
    std::vector<double> w[2];
    std::size_t lo[2] = {0, 0}, hi[2] = {0, 0};  // the slots [lo, hi) hold the class's weights
    double total[2] = {0.0, 0.0};                // the sum of a class's weights
    double moment[2] = {0.0, 0.0};               // the sum of weight times slot
};

/// floor(x / 2), for negative x too.
std::int64_t half_floor(std::int64_t x) { return (x - (x & 1)) / 2; }

/// One class's share of a class of the next level: slot j (in [lo, hi)) gets
/// source[j - offset] * factor.
struct Share {
    const double* source;
    std::int64_t offset;
    std::size_t lo, hi;
    double factor;
};

/// out[j] = the sum of every share of slot j, for j in [lo, hi), the shares added in their
/// order (as the general build adds emissions into zeroed slots). The slots are taken in
/// stretches that the same shares cover, each in one pass with unit stride.
void write_class(double* __restrict out, std::size_t lo, std::size_t hi,
                 const std::vector<Share>& shares) {
    std::size_t at = lo;
    while (at < hi) {
        // The stretch from `at` to the next end or start of a share, and the shares on it.
        std::size_t end = hi;
        const double* in[4];
        double f[4];
        std::size_t active = 0;
        for (const Share& p : shares) {
            if (p.lo > at) {
                end = std::min(end, p.lo);
            } else if (p.hi > at) {
                end = std::min(end, p.hi);
                if (active < 4) {
                    in[active] = p.source + (static_cast<std::int64_t>(at) - p.offset);
                    f[active] = p.factor;
                }
                ++active;
            }
        }
        const std::size_t n = end - at;
        double* __restrict o = out + at;
        const double* __restrict a = in[0];
        const double* __restrict b = in[1];
        const double* __restrict c = in[2];
        const double* __restrict d = in[3];
        switch (std::min<std::size_t>(active, 4)) {
            case 0:
                std::fill(o, o + n, 0.0);
                break;
            case 1:
                for (std::size_t i = 0; i < n; ++i) o[i] = a[i] * f[0];
                break;
            case 2:
                for (std::size_t i = 0; i < n; ++i) o[i] = a[i] * f[0] + b[i] * f[1];
                break;
            case 3:
                for (std::size_t i = 0; i < n; ++i) o[i] = a[i] * f[0] + b[i] * f[1] + c[i] * f[2];
                break;
            default:
                for (std::size_t i = 0; i < n; ++i)
                    o[i] = a[i] * f[0] + b[i] * f[1] + c[i] * f[2] + d[i] * f[3];
                break;
        }
        // Any further share, in order.
        if (active > 4) {
            std::size_t seen = 0;
            for (const Share& p : shares) {
                if (p.lo > at || p.hi <= at || seen++ < 4) continue;
                const double* __restrict e = p.source + (static_cast<std::int64_t>(at) - p.offset);
                const double fe = p.factor;
                for (std::size_t i = 0; i < n; ++i) o[i] += e[i] * fe;
            }
        }
        at = end;
    }
}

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
    std::vector<std::vector<double>> spare;  // storage of blocks no longer read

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

    /// The wins of a float chain: won[k] with weight * power[k] * kWin for k below n, the
    /// spins reached, weight * power[k], summed into `spins`.
    void add_wins(const double* won, const double* power, std::size_t n, double weight,
                  double& spins) {
        std::size_t at = singles.size();
        singles.resize(at + n);
        auto* out = singles.data();
        for (std::size_t k = 0; k < n; ++k) {
            const double reach = weight * power[k];
            spins += reach;
            const double w = reach * kWin;
            if (w == 0.0) continue;
            if (std::isnormal(won[k]))
                out[at++] = {binade_of(won[k]), {index_of(won[k]), w}};
            else
                entries.push_back({Num::real(won[k]), w});
        }
        singles.resize(at);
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

    /// The level into `level`, with equal balances merged; the storage of what `level` held
    /// is kept for the levels to come.
    void build(Level& level) {
        recycle(level);
        if (emissions.empty() && singles.empty()) {
            merge_entries(level);
            return;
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
        // Single balances mostly share one binade: its extent is looked up once per run of them.
        Extent* at = nullptr;
        for (const auto& one : singles) {
            if (at == nullptr || !(at->binade == one.first)) at = &slot(one.first);
            at->lo = std::min(at->lo, one.second.first);
            at->hi = std::max(at->hi, one.second.first);
            at->filled += 1;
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
            if (!spare.empty()) {
                block.weight = std::move(spare.back());
                spare.pop_back();
            }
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
        const Binade* binade = nullptr;
        Block* block = nullptr;
        for (const auto& one : singles) {
            if (binade == nullptr || !(*binade == one.first)) {
                binade = &one.first;
                block = &block_of(one.first);
            }
            block->weight[static_cast<std::size_t>(one.second.first - block->origin)] +=
                one.second.second;
        }
        thin(level);
    }

    /// A level whose weights are in, with every block that came out mostly empty turned into
    /// single balances, and the single balances merged into it.
    void thin(Level& level) {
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
                spare.push_back(std::move(level.blocks[k].second.weight));
                level.blocks.erase(level.blocks.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        merge_entries(level);
    }

    /// Empties a level that is no longer read, its blocks' storage kept as spare.
    void recycle(Level& level) {
        for (auto& b : level.blocks) spare.push_back(std::move(b.second.weight));
        level.blocks.clear();
        level.entries.clear();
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

/// One balance's way to its next win: what each stake leaves, and where the run stops. A float
/// balance's chain is all floats and is kept as plain doubles; an integer's as numbers.
struct Trace {
    bool real = false;      // the start was a float: `after` and `won` hold the chain
    std::size_t spins = 0;  // one per spin, stake k at index k
    // The balance with stake k taken (the loop test's left side), and after stake k wins (a
    // balance of the next level): the first `spins` slots; sized ahead of the chain.
    std::vector<double> after, won;
    std::vector<Num> after_n, won_n;  // the same for an integer start
    Num final;                        // the balance when the loop test fails after the last loss
    bool success = false;
    /// Empties the chain, keeping its storage.
    void clear(bool is_real) {
        real = is_real;
        spins = 0;
        after_n.clear();
        won_n.clear();
    }
    /// Room for a longer float chain.
    void grow() {
        after.resize(std::max<std::size_t>(64, 2 * after.size()));
        won.resize(after.size());
    }
    /// One more step of a float chain.
    void push(double a, double w) {
        if (spins == after.size()) grow();
        after[spins] = a;
        won[spins] = w;
        ++spins;
    }
};

/// The whole computation for one plan.
class Ladder {
public:
    /// Sets up a run of `plan`, keeping the storage of earlier runs: a short run is then
    /// spent computing rather than allocating.
    void reset(const Plan& plan, const Poll& poll) {
        poll_ = &poll;
        floor_ = sub(plan.initial_balance, plan.max_loss);
        target_ = add(plan.initial_balance, plan.goal);
        stakes_.clear();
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
        stakes_d_.clear();
        exact_stakes_ = SIZE_MAX;
        split_parity_ = false;
        replays_ = 0;
        work_ = kPollWork;  // the first level polls
        peak_ = 1;
        known_[0].spins = known_[1].spins = 0;
        dense_wait_ = dense_delay_ = 0;
        thin_ = false;
        success_ = spins_ = balance_sum_ = 0.0;
    }

    /// The most balances one level of the last run held.
    std::size_t peak() const { return peak_; }

    SimulatedRunOdds run(const Num& initial_balance) {
        SimulatedRunOdds odds;
        // A stake of zero never moves the balance: the run ends before its first spin.
        if (eq(stakes_[0], Num::integer(0))) {
            odds.success = ge(initial_balance, target_) ? 1.0 : 0.0;
            odds.expected_final_balance = initial_balance.as_double();
            return odds;
        }
        // Two levels at a time: the one read and the one built from it, whose storage swaps.
        Builder& next = builder_;
        Level& level = level_;
        Level& following = following_;
        next.clear();
        next.recycle(level);
        next.add(initial_balance, 1.0);
        next.build(level);
        std::size_t held = 1;  // the balances of the level read
        while (!level.empty()) {
            tick(held);
            if (dense_ready(level)) {
                // Level after level moved by whole parity classes, in the split form; back to
                // a block when one is not, for the general step below.
                int at = 0;
                to_dense(level.blocks[0].first, level.blocks[0].second, dense_[0]);
                std::size_t moved = 0;
                while (dense_level(dense_[at], dense_[1 - at])) {
                    at = 1 - at;
                    ++moved;
                    if (thin_) break;
                    tick(dense_[at].hi[0] + dense_[at].hi[1]);
                }
                // A level that would not move is usually followed by others: wait longer
                // each time before the split form is tried again.
                dense_delay_ = moved ? 0 : std::min<std::size_t>(2 * dense_delay_ + 1, 64);
                dense_wait_ = dense_delay_;
                next.recycle(level);
                from_dense(dense_[at], level, next);
                if (thin_) {
                    thin_ = false;
                    next.clear();
                    next.thin(level);
                    held = level.entries.size();
                    continue;  // a level of its own, walked from the top
                }
            }
            next.clear();
            for (const Entry& e : level.entries) replay(e.balance, e.weight, next);
            for (auto& b : level.blocks) walk_block(b.first, b.second, next);
            next.build(following);
            std::swap(level, following);
            held = level.entries.size();
            for (const auto& b : level.blocks) held += b.second.weight.size();
            peak_ = std::max(peak_, held);
        }
        odds.success = success_;
        odds.expected_spins = spins_;
        odds.expected_final_balance = balance_sum_;
        return odds;
    }

private:
    /// Lets a pending interrupt in.
    void poll() {
        if (*poll_) (*poll_)();
    }

    /// Counts work done, `units` balances walked, and polls once enough has been: a poll costs
    /// about what a short level does, and the interrupt need only come in within milliseconds.
    void tick(std::size_t units) {
        work_ += units + 1;
        if (work_ < kPollWork) return;
        work_ = 0;
        poll();
    }

    /// Whether a level is one dense block whose parity classes moved apart last time, worth
    /// trying in the split form.
    bool dense_ready(const Level& level) {
        if (!split_parity_ || !doubles_ || !level.entries.empty() || level.blocks.size() != 1)
            return false;
        if (dense_wait_ > 0) {
            --dense_wait_;
            return false;
        }
        return true;
    }

    /// A block in the split form, with each class's total and moment.
    static void to_dense(const Binade& b, const Block& block, Dense& d) {
        d.binade = b;
        d.base = half_floor(block.origin);
        const std::int64_t last = block.origin + static_cast<std::int64_t>(block.weight.size()) - 1;
        for (int c = 0; c < 2; ++c) {
            std::int64_t p = block.origin + ((block.origin & 1) != c ? 1 : 0);
            d.lo[c] = d.hi[c] = 0;
            d.total[c] = d.moment[c] = 0.0;
            if (p > last) continue;
            const std::size_t first = static_cast<std::size_t>(half_floor(p) - d.base);
            const std::size_t count = static_cast<std::size_t>((last - p) / 2 + 1);
            d.lo[c] = first;
            d.hi[c] = first + count;
            if (d.w[c].size() < d.hi[c]) d.w[c].resize(d.hi[c]);
            const double* in = block.weight.data() + (p - block.origin);
            for (std::size_t i = 0; i < count; ++i) {
                const double w = in[2 * i];
                d.w[c][first + i] = w;
                d.total[c] += w;
                d.moment[c] += w * static_cast<double>(first + i);
            }
        }
    }

    /// The split form back as the one block of `level` (empty), storage from the builder's.
    static void from_dense(const Dense& d, Level& level, Builder& pool) {
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int c = 0; c < 2; ++c) {
            if (d.lo[c] == d.hi[c]) continue;
            lo = std::min(lo, 2 * (d.base + static_cast<std::int64_t>(d.lo[c])) + c);
            hi = std::max(hi, 2 * (d.base + static_cast<std::int64_t>(d.hi[c]) - 1) + c);
        }
        if (lo > hi) return;
        level.blocks.emplace_back(d.binade, Block());
        Block& block = level.blocks.back().second;
        if (!pool.spare.empty()) {
            block.weight = std::move(pool.spare.back());
            pool.spare.pop_back();
        }
        block.origin = lo;
        block.weight.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
        for (int c = 0; c < 2; ++c)
            for (std::size_t j = d.lo[c]; j < d.hi[c]; ++j)
                block.weight[static_cast<std::size_t>(2 * (d.base + static_cast<std::int64_t>(j)) +
                                                      c - lo)] = d.w[c][j];
    }

    /// One class's way to the next level: its windows' emissions are `shifts_` from `first`.
    struct ClassMove {
        std::size_t lo, hi;         // its slots with weight, [lo, hi)
        std::int64_t first, last;   // their grid positions
        std::size_t spins, shifts;  // the spins of each member, the first of its shifts_
        bool success;
        double final;  // the low end's final balance
    };

    /// A shift of one class into the next level: grid positions move by `by`, slots of the
    /// source class become slots of the target class `offset` higher.
    struct Shift {
        int from;
        std::int64_t by;
        double factor;
        std::int64_t offset;
    };

    /// Where a split level's classes lie and what they hold in sum, for a level that is
    /// written out and for one that is only passed through (see dense_level).
    struct Frame {
        std::int64_t base = 0;  // as Dense::base
        std::size_t lo[2] = {0, 0}, hi[2] = {0, 0};
        double total[2] = {0.0, 0.0}, moment[2] = {0.0, 0.0};
    };

    /// A way from a slot of the level written to a slot some levels on: class `from` to class
    /// `to`, `offset` slots on, with the chance `factor`.
    struct Path {
        int from, to;
        std::int64_t offset;
        double factor;
    };

    /// The next level of a split level when both parity classes (their slots [lo, hi) in
    /// `move`) move as a whole and every win lands back in the same binade: its frame in `g`,
    /// the most grid positions it spans in `extent`, the emissions in shifts_ (with offsets
    /// from slots of `f` to slots of `g`); false when not. Nothing is summed yet (see
    /// commit_level). The same traces, checks and emissions as move_window.
    bool plan_level(const Binade& b, const Frame& f, ClassMove move[2], int order[2], Frame& g,
                    std::int64_t& extent, bool passed_through) {
        for (int c = 0; c < 2; ++c) {
            ClassMove& m = move[c];
            if (m.hi < m.lo + 3) return false;
            m.first = 2 * (f.base + static_cast<std::int64_t>(m.lo)) + c;
            m.last = 2 * (f.base + static_cast<std::int64_t>(m.hi) - 1) + c;
        }
        // The class of the lowest balance first, as walk_block takes them.
        order[0] = move[0].first < move[1].first ? 0 : 1;
        order[1] = 1 - order[0];
        shifts_.clear();
        for (int i = 0; i < 2; ++i) {
            const int c = order[i];
            ClassMove& m = move[c];
            if (!trace_class(b, m, passed_through)) return false;
            m.shifts = shifts_.size();
            const std::size_t spins = m.spins;
            losses(spins);
            // The shifts as the last level had them when every step lands where it did then.
            Shifts& known = known_[c];
            if (known.spins != spins ||
                !std::equal(by_.begin(), by_.begin() + spins, known.by.begin())) {
                known.spins = spins;
                known.by.assign(by_.begin(), by_.begin() + spins);
                known.shifts.clear();
                for (std::size_t k = 0; k < spins; ++k) {
                    const double factor = lose_power_[k] * kWin;
                    bool merged = false;
                    for (Shift& o : known.shifts) {
                        if (o.by == by_[k]) {
                            o.factor += factor;
                            merged = true;
                            break;
                        }
                    }
                    if (!merged) known.shifts.push_back({c, by_[k], factor, 0});
                }
            }
            shifts_.insert(shifts_.end(), known.shifts.begin(), known.shifts.end());
        }
        // Where the next level lies, in grid positions and in slots.
        std::int64_t lo = INT64_MAX, hi = INT64_MIN, base = INT64_MAX;
        for (const Shift& s : shifts_) {
            const ClassMove& m = move[s.from];
            lo = std::min(lo, m.first + s.by);
            hi = std::max(hi, m.last + s.by);
            base = std::min(base, half_floor(m.first + s.by));
        }
        // Balances far apart are kept one by one (see build()): the general step does that.
        std::size_t filled = 0;
        for (const Shift& s : shifts_) filled += move[s.from].hi - move[s.from].lo;
        if (hi - lo + 1 > 8 * static_cast<std::int64_t>(filled) + 4096) return false;
        extent = hi - lo + 1;
        g.base = base;
        for (int t = 0; t < 2; ++t) {
            g.lo[t] = SIZE_MAX;
            g.hi[t] = 0;
            g.total[t] = g.moment[t] = 0.0;
        }
        for (Shift& s : shifts_) {
            s.offset = f.base - base + half_floor(s.from + s.by);
            const ClassMove& m = move[s.from];
            const int t = static_cast<int>((s.from + s.by) & 1);
            g.lo[t] = std::min(g.lo[t], static_cast<std::size_t>(m.lo + s.offset));
            g.hi[t] = std::max(g.hi[t], static_cast<std::size_t>(m.hi + s.offset));
            g.total[t] += s.factor * f.total[s.from];
            g.moment[t] +=
                s.factor * (f.moment[s.from] + static_cast<double>(s.offset) * f.total[s.from]);
        }
        for (int t = 0; t < 2; ++t)
            if (g.lo[t] > g.hi[t]) g.lo[t] = g.hi[t] = 0;
        return true;
    }

    /// paths_ followed one level on by shifts_ into composed_, equal paths merged: false when
    /// more than kPaths of them lead into one class.
    bool compose() {
        composed_.clear();
        std::size_t into[2] = {0, 0};
        for (const Path& p : paths_) {
            for (const Shift& s : shifts_) {
                if (s.from != p.to) continue;
                const Path q{p.from, static_cast<int>((s.from + s.by) & 1), p.offset + s.offset,
                             p.factor * s.factor};
                bool merged = false;
                for (Path& o : composed_) {
                    if (o.from == q.from && o.to == q.to && o.offset == q.offset) {
                        o.factor += q.factor;
                        merged = true;
                        break;
                    }
                }
                if (!merged) {
                    if (++into[q.to] > kPaths) return false;
                    composed_.push_back(q);
                }
            }
        }
        return true;
    }

    /// The ends of a planned level's balances summed: each class's from its total and moment.
    void commit_level(const Binade& b, const Frame& f, const ClassMove move[2],
                      const int order[2]) {
        for (int i = 0; i < 2; ++i) {
            const ClassMove& m = move[order[i]];
            const double total = f.total[order[i]];
            const double moment = f.moment[order[i]] - static_cast<double>(m.lo) * total;
            spins_ += total * reaches(m.spins);
            const double end = lose_power_[m.spins];
            if (m.success) success_ += total * end;
            const double shift = value_at(b, m.first + 2) - value_at(b, m.first);
            balance_sum_ += end * (total * m.final + shift * moment);
        }
    }

    /// The next level of a split level, or a few levels on: false, with nothing changed, when
    /// the next one does not move as plan_level asks (the general step then takes the level).
    /// Levels that move alike one after the other are passed through without writing them: the
    /// paths of a slot through them are composed into a few shifted sums, each slot written
    /// once for all of them. Such a level is walked on its whole slot range rather than the
    /// range left once zero weights at its ends are trimmed: a wider window that must pass the
    /// same checks.
    bool dense_level(const Dense& cur, Dense& nxt) {
        const Binade& b = cur.binade;
        Frame f, g;
        f.base = cur.base;
        ClassMove move[2];
        for (int c = 0; c < 2; ++c) {
            const double* w = cur.w[c].data();
            std::size_t lo = cur.lo[c], hi = cur.hi[c];
            while (lo < hi && w[lo] == 0.0) ++lo;
            while (hi > lo && w[hi - 1] == 0.0) --hi;
            move[c].lo = f.lo[c] = lo;
            move[c].hi = f.hi[c] = hi;
            f.total[c] = cur.total[c];
            f.moment[c] = cur.moment[c];
        }
        int order[2];
        std::int64_t extent = 0;
        if (!plan_level(b, f, move, order, g, extent, false)) return false;
        commit_level(b, f, move, order);
        const std::size_t source_lo[2] = {move[0].lo, move[1].lo};
        const std::size_t source_hi[2] = {move[0].hi, move[1].hi};
        paths_.clear();
        for (const Shift& s : shifts_)
            paths_.push_back({s.from, static_cast<int>((s.from + s.by) & 1), s.offset, s.factor});
        std::size_t held = static_cast<std::size_t>(extent);
        if (held <= 4096) {
            for (int level = 1; level < kPassed; ++level) {
                peak_ = std::max(peak_, held);
                Frame h;
                f = g;
                for (int c = 0; c < 2; ++c) {
                    move[c].lo = f.lo[c];
                    move[c].hi = f.hi[c];
                }
                if (!plan_level(b, f, move, order, h, extent, true) || extent > 4096 || !compose())
                    break;
                commit_level(b, f, move, order);
                paths_.swap(composed_);
                g = h;
                held = static_cast<std::size_t>(extent);
            }
        }
        nxt.binade = b;
        nxt.base = g.base;
        for (int t = 0; t < 2; ++t) {
            nxt.lo[t] = g.lo[t];
            nxt.hi[t] = g.hi[t];
            nxt.total[t] = g.total[t];
            nxt.moment[t] = g.moment[t];
            if (nxt.w[t].size() < nxt.hi[t]) nxt.w[t].resize(nxt.hi[t]);
        }
        for (int t = 0; t < 2; ++t) {
            shares_.clear();
            for (const Path& p : paths_) {
                if (p.to != t) continue;
                shares_.push_back({cur.w[p.from].data(), p.offset,
                                   static_cast<std::size_t>(
                                       static_cast<std::int64_t>(source_lo[p.from]) + p.offset),
                                   static_cast<std::size_t>(
                                       static_cast<std::int64_t>(source_hi[p.from]) + p.offset),
                                   p.factor});
            }
            write_class(nxt.w[t].data(), nxt.lo[t], nxt.hi[t], shares_);
        }
        // A large level that came out mostly empty is thinned as build() thins it, once back
        // in the general form.
        if (held > 4096) {
            std::size_t nonzero = 0;
            for (int t = 0; t < 2; ++t)
                for (std::size_t j = nxt.lo[t]; j < nxt.hi[t]; ++j) nonzero += nxt.w[t][j] != 0.0;
            if (held > 8 * nonzero + 4096) {
                thin_ = true;
                held = nonzero;
            }
        }
        peak_ = std::max(peak_, held);
        return true;
    }

    /// The chains of a window's two ends at once, as trace_doubles plays each: 1 when both
    /// make the same spins to the same end and every step's results at both ends lie in one
    /// binade no finer than exp's (see same_grid), with the low end's chain in low_; 0 when
    /// not; -1, with nothing traced, when a stake is an integer beyond doubles.
    int trace_ends(double low, double high, int exp) {
        const double floor = floor_d_, target = target_d_;
        const bool rising = rising_;
        const std::uint64_t finest = static_cast<std::uint64_t>(exp + 1023);
        low_.clear(true);
        double bl = low, bh = high;
        bool stuck = false, fits = true, on_low = true, on_high = true;
        std::size_t k = 0;
        for (;;) {
            const std::size_t known = std::min(stakes_d_.size(), exact_stakes_);
            const std::size_t room = std::min(known ? known - 1 : 0, low_.after.size());
            const double* stake = stakes_d_.data();
            double* after_at = low_.after.data();
            double* won_at = low_.won.data();
            for (; k < room; ++k) {
                const double al = bl - stake[k], ah = bh - stake[k];
                on_low = al >= floor && bl < target;
                on_high = ah >= floor && bh < target;
                if (!(on_low && on_high)) break;
                const double wl = al + stake[k + 1], wh = ah + stake[k + 1];
                stuck |= rising ? !(low < wl) || !(high < wh) : !(wl < low) || !(wh < high);
                const std::uint64_t ea = bits_of(al) >> 52, eh = bits_of(ah) >> 52;
                const std::uint64_t ew = bits_of(wl) >> 52, ev = bits_of(wh) >> 52;
                fits &= (ea == eh) & ((ea & 0x7ff) != 0) & ((ea & 0x7ff) <= finest) & (ew == ev) &
                        ((ew & 0x7ff) != 0) & ((ew & 0x7ff) <= finest);
                after_at[k] = al;
                won_at[k] = wl;
                bl = al;
                bh = ah;
            }
            if (stuck) throw NoEnd(kNoProgress);
            if (k < room) break;
            if (k + 1 >= exact_stakes_) return -1;  // an integer stake beyond doubles
            if (stakes_d_.size() < k + 2) stakes_as_doubles(k);
            if (k >= low_.after.size()) low_.grow();
        }
        if (on_low || on_high || !fits || (bl >= target) != (bh >= target)) return 0;
        low_.spins = k;
        low_.final = Num::real(bl);
        low_.success = bl >= target;
        return 1;
    }

    /// The chains of a class's two ends at once, as trace_doubles plays each: true when both
    /// make the same spins (at least one) to the same end, every step's results at both ends
    /// lie in one binade no finer than the level's and every win lands back in the level's
    /// binade. Then by_ holds each stake's win as a shift of the low end, and `m` its spins,
    /// success and final balance.
    bool trace_class(const Binade& b, ClassMove& m, bool passed_through) {
        const double low = value_at(b, m.first), high = value_at(b, m.last);
        const double floor = floor_d_, target = target_d_;
        const bool rising = rising_;
        // The tests on the exponent bits (sign and exponent): a win's are the level's, a
        // stake's result has a normal exponent no larger.
        const std::uint64_t key = bits_of(low) >> 52;
        const std::uint64_t finest = static_cast<std::uint64_t>(b.exp + 1023);
        const std::uint64_t mantissa = (std::uint64_t(1) << 52) - 1;
        double bl = low, bh = high;
        bool stuck = false, fits = true, on_low = true, on_high = true;
        std::size_t k = 0;
        for (;;) {
            const std::size_t known = std::min(stakes_d_.size(), exact_stakes_);
            const std::size_t room = std::min(known ? known - 1 : 0, by_.size());
            const double* stake = stakes_d_.data();
            std::int64_t* by = by_.data();
            for (; k < room; ++k) {
                const double al = bl - stake[k], ah = bh - stake[k];
                on_low = al >= floor && bl < target;
                on_high = ah >= floor && bh < target;
                if (!(on_low && on_high)) break;
                const double wl = al + stake[k + 1], wh = ah + stake[k + 1];
                stuck |= rising ? !(low < wl) || !(high < wh) : !(wl < low) || !(wh < high);
                const std::uint64_t ea = bits_of(al) >> 52, eh = bits_of(ah) >> 52;
                const std::uint64_t ul = bits_of(wl), uh = bits_of(wh);
                fits &= (ea == eh) & ((ea & 0x7ff) != 0) & ((ea & 0x7ff) <= finest) &
                        ((ul >> 52) == key) & ((uh >> 52) == key);
                by[k] = static_cast<std::int64_t>((ul & mantissa) | (mantissa + 1)) - m.first;
                bl = al;
                bh = ah;
            }
            // The ends of a level passed through may hold no weight and be no balance of the
            // run's: the level written out first, the general step decides on it.
            if (stuck) {
                if (passed_through) return false;
                throw NoEnd(kNoProgress);
            }
            if (k < room) break;
            if (k + 1 >= exact_stakes_) return false;  // an integer stake beyond doubles
            if (stakes_d_.size() < k + 2) stakes_as_doubles(k);
            if (k >= by_.size()) by_.resize(std::max<std::size_t>(64, 2 * by_.size()));
        }
        if (on_low || on_high || k == 0 || !fits || (bl >= target) != (bh >= target)) return false;
        m.spins = k;
        m.success = bl >= target;
        m.final = bl;
        return true;
    }

    /// The stake after k lost spins: round(base_unit, 2) doubled k times.
    const Num& stake(std::size_t k) {
        while (stakes_.size() <= k) stakes_.push_back(twice(stakes_.back()));
        return stakes_[k];
    }

    /// The sum of q**k for k below n: the spins a balance makes that loses n times.
    double reaches(std::size_t n) {
        losses(n);
        while (reach_sum_.size() <= n)
            reach_sum_.push_back(reach_sum_.back() + lose_power_[reach_sum_.size() - 1]);
        return reach_sum_[n];
    }

    /// q**k, the chance of k losses in a row.
    double losses(std::size_t k) {
        while (lose_power_.size() <= k) lose_power_.push_back(lose_power_.back() * kLose);
        return lose_power_[k];
    }

    /// The chain from one balance, as the run plays it.
    void trace(const Num& start, Trace& t) {
        t.clear(start.is_float);
        if (start.is_float && doubles_ && trace_doubles(start.f, t)) return;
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
            if (t.real) {
                t.push(after.f, won.f);  // a float minus or plus anything is a float
            } else {
                t.after_n.push_back(after);
                t.won_n.push_back(won);
                ++t.spins;
            }
            balance = after;
        }
    }

    /// The stakes after 0 to k + 1 losses at least as doubles, each when the interpreter would
    /// use that same double against a float balance (a float, or an integer that converts
    /// exactly), NaN otherwise.
    void stakes_as_doubles(std::size_t k) {
        while (stakes_d_.size() <= k + 1) {
            const Num& n = stake(stakes_d_.size());
            bool exact = n.is_float || (n.i <= kExactInt && n.i >= -kExactInt);
            if (!exact) exact_stakes_ = std::min(exact_stakes_, stakes_d_.size());
            stakes_d_.push_back(exact ? n.as_double() : std::nan(""));
        }
    }

    /// trace() for a float balance, in plain doubles: the same operations and comparisons,
    /// as the limits and stakes are doubles or integers that compare and convert exactly.
    /// False, with nothing traced, when a stake is an integer too large to convert exactly.
    bool trace_doubles(double start, Trace& t) {
        double balance = start;
        const double floor = floor_d_, target = target_d_;
        const bool rising = rising_;
        bool stuck = false;  // a won climb that does not move the balance on
        std::size_t k = 0;
        for (;;) {
            // A tight loop while the known stakes and the trace's room last.
            const std::size_t known = std::min(stakes_d_.size(), exact_stakes_);
            const std::size_t room = std::min(known ? known - 1 : 0, t.after.size());
            const double* stake = stakes_d_.data();
            double* after_at = t.after.data();
            double* won_at = t.won.data();
            for (; k < room; ++k) {
                const double after = balance - stake[k];
                if (!(after >= floor && balance < target)) break;
                const double won = after + stake[k + 1];
                stuck |= rising ? !(start < won) : !(won < start);
                after_at[k] = after;
                won_at[k] = won;
                balance = after;
            }
            if (stuck) throw NoEnd(kNoProgress);
            if (k < room) break;
            if (k + 1 >= exact_stakes_) {
                // An integer stake too large to convert exactly: the general path.
                t.clear(true);
                return false;
            }
            if (stakes_d_.size() < k + 2) stakes_as_doubles(k);
            if (k >= t.after.size()) t.grow();
        }
        t.final = Num::real(balance);
        t.success = balance >= target;
        t.spins = k;
        return true;
    }

    /// One balance of a level, replayed on its own.
    void replay(const Num& balance, double weight, Builder& next) {
        // A level can hold many balances: let a pending interrupt in now and then.
        if ((++replays_ & 4095) == 0) poll();
        trace(balance, scratch_);
        const std::size_t spins = scratch_.spins;
        losses(spins);
        if (scratch_.real) {
            next.add_wins(scratch_.won.data(), lose_power_.data(), spins, weight, spins_);
        } else {
            for (std::size_t k = 0; k < spins; ++k) {
                double reach = weight * lose_power_[k];
                spins_ += reach;
                next.add(scratch_.won_n[k], reach * kWin);
            }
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
    static bool same_grid(double low, double high, int exp) {
        // Read off the sign and exponent bits: equal, and a normal exponent up to exp's.
        const std::uint64_t a = bits_of(low) >> 52, c = bits_of(high) >> 52;
        return a == c && (a & 0x7ff) != 0 && (a & 0x7ff) <= static_cast<std::uint64_t>(exp + 1023);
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
        const int ends = doubles_ ? trace_ends(b0, bn, b.exp) : -1;
        if (ends == 0) return Move::split;
        if (ends < 0) {
            trace(Num::real(b0), low_);
            trace(Num::real(bn), high_);
            if (high_.spins != low_.spins || high_.success != low_.success) return Move::split;
            for (std::size_t k = 0; k < low_.spins; ++k) {
                if (!same_grid(low_.after[k], high_.after[k], b.exp) ||
                    !same_grid(low_.won[k], high_.won[k], b.exp))
                    return Move::split;
            }
        }
        const std::size_t spins = low_.spins;
        const double shift = b1 - b0;  // the distance of two neighbours, signed
        // Members of one parity move as one (they sit an even number of grid steps apart, so
        // every rounding treats them alike); neighbours of both parities, only when the
        // second one is shifted as the first.
        bool shifted_alike = true;
        if (step % 2 == 1) {
            trace(Num::real(b1), next_);
            if (next_.spins != spins || next_.success != low_.success) return Move::split;
            for (std::size_t k = 0; k < spins && shifted_alike; ++k)
                shifted_alike =
                    next_.after[k] - low_.after[k] == shift && next_.won[k] - low_.won[k] == shift;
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
            double won = low_.won[k];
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

    const Poll* poll_ = nullptr;
    Num floor_, target_;
    std::vector<Num> stakes_;
    std::vector<double> lose_power_{1.0};
    static constexpr std::int64_t kExactInt = std::int64_t(1) << 53;
    std::vector<double> stakes_d_;
    std::size_t exact_stakes_ = SIZE_MAX;  // the first stake in stakes_d_ that is NaN
    bool doubles_ = false;
    double floor_d_ = 0.0, target_d_ = 0.0;
    bool rising_ = true;
    bool split_parity_ = false;  // a rounding tie split the last window by parity
    std::size_t replays_ = 0;
    static constexpr std::size_t kPollWork = std::size_t(1) << 12;
    std::size_t work_ = 0;  // balances walked since the last poll
    std::size_t peak_ = 1;
    Trace scratch_, low_, next_, high_;
    Builder builder_;                     // the level being built
    Level level_, following_;             // the level read, and the storage of the next one
    Dense dense_[2];                      // the level read and the level built, in the split form
    std::vector<Shift> shifts_;           // the emissions of a split level
    std::vector<Share> shares_;           // those bound for one class
    std::vector<Path> paths_, composed_;  // through the levels passed through
    // Levels at most per split level written: with two shifts a class, as ties make them,
    // three levels give four paths into each class.
    static constexpr int kPassed = 3;
    static constexpr std::size_t kPaths = 4;  // paths at most into one class
    /// A class's shifts for a chain that lands its wins `by` grid positions on.
    struct Shifts {
        std::size_t spins = 0;
        std::vector<std::int64_t> by;
        std::vector<Shift> shifts;
    };
    Shifts known_[2];                     // each class's, as its last split level had them
    std::vector<std::int64_t> by_;        // the current class's landing shifts
    std::vector<double> reach_sum_{0.0};  // see reaches()
    std::size_t dense_wait_ = 0, dense_delay_ = 0;  // levels before the split form is retried
    bool thin_ = false;  // the last split level is to be thinned as build() thins
    double success_ = 0.0, spins_ = 0.0, balance_sum_ = 0.0;
};

}  // namespace

thread_local std::size_t last_peak_balances = 0;

SimulatedRunOdds simulated_run(const Plan& plan, const Poll& poll) {
    // Each thread keeps one computation's storage from run to run (on the heap: reached through
    // a plain pointer, not the thread's storage, in the hot loops); a run started while that
    // one is going (from the poll) gets its own.
    thread_local std::unique_ptr<Ladder> kept;
    thread_local bool busy = false;
    if (busy) {
        Ladder own;
        own.reset(plan, poll);
        SimulatedRunOdds odds = own.run(plan.initial_balance);
        last_peak_balances = own.peak();
        return odds;
    }
    if (!kept) kept.reset(new Ladder());
    struct Hold {
        Hold() { busy = true; }
        // What a run of many balances grew is let go rather than kept for small ones.
        ~Hold() {
            busy = false;
            if (kept->peak() > (std::size_t(1) << 14)) kept.reset();
        }
    } hold;
    Ladder& ladder = *kept;
    ladder.reset(plan, poll);
    SimulatedRunOdds odds = ladder.run(plan.initial_balance);
    last_peak_balances = ladder.peak();
    return odds;
}

}  // namespace odds
