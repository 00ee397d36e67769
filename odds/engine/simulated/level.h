// A level of the simulated run, the balances it can have right after its j-th win: dense
// blocks over one binade's grid and single balances; and the builder that produces the next.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../bits.h"
#include "../number.h"
#include "../wheel.h"
#include "state.h"

namespace odds {
namespace simulated {

/// Slots a dense block may spend per balance it holds: a slot costs 8 bytes, a single balance
/// 32 (its number and weight) and a place in a sort.
constexpr std::int64_t kSlotsPerBalance = 8;
/// Slots a block may always spend (32 KiB of weights): below that, dense is never worse.
constexpr std::int64_t kSlackSlots = 4096;

/// Whether `span` grid positions holding `filled` balances would make a mostly empty dense
/// array: those balances are then kept one by one, so that memory follows the number of
/// distinct balances.
inline bool mostly_empty(std::int64_t span, std::size_t filled) {
    return span > kSlotsPerBalance * static_cast<std::int64_t>(filled) + kSlackSlots;
}

/// A level's balance that is not kept densely: an integer, a zero, a subnormal, or a float
/// far from the others.
struct Entry {
    Num balance;
    double weight;
};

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
    /// The balances it holds, dense slots counted.
    std::size_t held() const;
};

/// The next level as it is produced: emissions first, laid out once their extent is known.
class Builder {
public:
    std::vector<Emission> emissions;

    /// One balance with its weight.
    void add(const Num& balance, double weight) {
        if (weight == 0.0) return;
        if (balance.is_float && std::isnormal(balance.f))
            singles_.push_back({binade_of(balance.f), {index_of(balance.f), weight}});
        else
            entries_.push_back({balance, weight});
    }
    /// The wins of a float chain: won[k] with weight * power[k] * kWin for k below n, the
    /// spins reached, weight * power[k], counted in `totals`.
    void add_wins(const double* won, const double* power, std::size_t n, double weight,
                  Totals& totals) {
        std::size_t at = singles_.size();
        singles_.resize(at + n);
        auto* out = singles_.data();
        double spins = 0.0;  // the chain's few terms summed plainly, then into the total
        for (std::size_t k = 0; k < n; ++k) {
            const double reach = weight * power[k];
            spins += reach;
            const double w = reach * kWin;
            if (w == 0.0) continue;
            if (std::isnormal(won[k]))
                out[at++] = {binade_of(won[k]), {index_of(won[k]), w}};
            else
                entries_.push_back({Num::real(won[k]), w});
        }
        singles_.resize(at);
        totals.spin(spins);
    }
    /// The level into `level`, with equal balances merged; the storage of what `level` held
    /// is kept for the levels to come.
    void build(Level& level);
    /// A level whose weights are in, with every block that came out mostly empty turned into
    /// single balances, and the single balances merged into it.
    void thin(Level& level);
    /// Empties a level that is no longer read, its blocks' storage kept as spare.
    void recycle(Level& level);
    /// Storage for a block, from the spare when there is some.
    std::vector<double> take_storage();
    /// Empties the builder for the next level, keeping its storage.
    void clear();

private:
    /// The stretch of one binade's grid that the next level's balances cover.
    struct Extent {
        Binade binade;
        std::int64_t lo, hi;
        std::size_t filled;  // balances bound for it, as emitted
        std::size_t block;   // its block in the level, SIZE_MAX when kept one by one
    };
    Extent& extent_of(const Binade& b);
    Block& block_of(Level& level, const Binade& b);
    void measure();
    void lay_out(Level& level);
    void fill(Level& level);
    void sparse(const Binade& b);
    void merge_entries(Level& level);

    std::vector<Extent> extent_;
    std::vector<std::pair<Binade, std::pair<std::int64_t, double>>> singles_;
    std::vector<Entry> entries_;
    std::vector<std::vector<double>> spare_;  // storage of blocks no longer read
};

}  // namespace simulated
}  // namespace odds
