// The builder of a simulated run's next level: single balances and emissions laid out as dense
// blocks where they lie close, kept one by one where they do not, equal balances merged.
#include "level.h"

#include <algorithm>
#include <climits>

#include "../wheel.h"

namespace odds {
namespace simulated {

std::size_t Level::held() const {
    std::size_t n = entries.size();
    for (const auto& b : blocks) n += b.second.weight.size();
    return n;
}

/// Turns everything bound for one binade into single entries.
void Builder::sparse(const Binade& b) {
    for (Emission& e : emissions) {
        if (!(e.target == b)) continue;
        for (std::size_t i = 0; i < e.count; ++i) {
            const double w = e.source[i * e.source_stride] * e.factor;
            if (w != 0.0)
                entries_.push_back(
                    {Num::real(value_at(b, e.start + static_cast<std::int64_t>(i) * e.stride)), w});
        }
        e.count = 0;
    }
    for (auto& s : singles_) {
        if (!(s.first == b) || s.second.second == 0.0) continue;
        entries_.push_back({Num::real(value_at(b, s.second.first)), s.second.second});
        s.second.second = 0.0;
    }
    emissions.erase(std::remove_if(emissions.begin(), emissions.end(),
                                   [](const Emission& e) { return e.count == 0; }),
                    emissions.end());
    singles_.erase(std::remove_if(singles_.begin(), singles_.end(),
                                  [](const auto& s) { return s.second.second == 0.0; }),
                   singles_.end());
}

Builder::Extent& Builder::extent_of(const Binade& b) {
    for (Extent& x : extent_)
        if (x.binade == b) return x;
    extent_.push_back({b, INT64_MAX, INT64_MIN, 0, 0});
    return extent_.back();
}

Block& Builder::block_of(Level& level, const Binade& b) {
    for (const Extent& x : extent_)
        if (x.binade == b) return level.blocks[x.block].second;
    return level.blocks.front().second;  // not reached: every binade has its extent
}

std::vector<double> Builder::take_storage() {
    std::vector<double> storage;
    if (!spare_.empty()) {
        storage = std::move(spare_.back());
        spare_.pop_back();
    }
    return storage;
}

/// Step 1 of build(): where each binade's balances lie, and how many there are.
void Builder::measure() {
    extent_.clear();
    for (const Emission& e : emissions) {
        const std::int64_t last = e.start + e.stride * static_cast<std::int64_t>(e.count - 1);
        Extent& x = extent_of(e.target);
        x.lo = std::min(x.lo, std::min(e.start, last));
        x.hi = std::max(x.hi, std::max(e.start, last));
        x.filled += e.count;
    }
    // Single balances mostly share one binade: its extent is looked up once per run of them.
    Extent* at = nullptr;
    for (const auto& one : singles_) {
        if (at == nullptr || !(at->binade == one.first)) at = &extent_of(one.first);
        at->lo = std::min(at->lo, one.second.first);
        at->hi = std::max(at->hi, one.second.first);
        at->filled += 1;
    }
}

/// Step 2 of build(): a zeroed block for each binade, or its balances one by one where the
/// block would be mostly empty.
void Builder::lay_out(Level& level) {
    for (Extent& x : extent_) {
        if (mostly_empty(x.hi - x.lo + 1, x.filled)) {
            sparse(x.binade);
            x.block = SIZE_MAX;
            continue;
        }
        x.block = level.blocks.size();
        level.blocks.emplace_back(x.binade, Block());
        Block& block = level.blocks.back().second;
        block.weight = take_storage();
        block.origin = x.lo;
        block.weight.assign(static_cast<std::size_t>(x.hi - x.lo + 1), 0.0);
    }
}

/// Step 3 of build(): the emissions and the single balances added into their blocks.
void Builder::fill(Level& level) {
    for (const Emission& e : emissions) {
        Block& block = block_of(level, e.target);
        double* out = block.weight.data() + (e.start - block.origin);
        const double* in = e.source;
        const double factor = e.factor;
        if (e.stride == 1 && e.source_stride == 1) {
            for (std::size_t i = 0; i < e.count; ++i) out[i] += in[i] * factor;
        } else {
            for (std::size_t i = 0; i < e.count; ++i)
                out[static_cast<std::int64_t>(i) * e.stride] += in[i * e.source_stride] * factor;
        }
    }
    const Binade* binade = nullptr;
    Block* block = nullptr;
    for (const auto& one : singles_) {
        if (binade == nullptr || !(*binade == one.first)) {
            binade = &one.first;
            block = &block_of(level, one.first);
        }
        block->weight[static_cast<std::size_t>(one.second.first - block->origin)] +=
            one.second.second;
    }
}

void Builder::build(Level& level) {
    recycle(level);
    if (emissions.empty() && singles_.empty()) {
        merge_entries(level);
        return;
    }
    measure();
    lay_out(level);
    fill(level);
    // Step 4: blocks that came out mostly empty, and the single balances merged.
    thin(level);
}

void Builder::thin(Level& level) {
    for (std::size_t k = 0; k < level.blocks.size();) {
        const Binade& binade = level.blocks[k].first;
        const Block& block = level.blocks[k].second;
        // A block within the slack is never mostly empty: no need to count.
        if (block.weight.size() <= static_cast<std::size_t>(kSlackSlots)) {
            ++k;
            continue;
        }
        std::size_t nonzero = 0;
        for (double w : block.weight) nonzero += w != 0.0;
        if (!mostly_empty(static_cast<std::int64_t>(block.weight.size()), nonzero)) {
            ++k;
            continue;
        }
        for (std::size_t i = 0; i < block.weight.size(); ++i)
            if (block.weight[i] != 0.0)
                entries_.push_back(
                    {Num::real(value_at(binade, block.origin + static_cast<std::int64_t>(i))),
                     block.weight[i]});
        spare_.push_back(std::move(level.blocks[k].second.weight));
        level.blocks.erase(level.blocks.begin() + static_cast<std::ptrdiff_t>(k));
    }
    merge_entries(level);
}

void Builder::recycle(Level& level) {
    for (auto& b : level.blocks) spare_.push_back(std::move(b.second.weight));
    level.blocks.clear();
    level.entries.clear();
}

/// The single entries into `level`: equal numbers of the same kind merge; 1000 and 1000.0
/// stay apart, as their runs may differ in what follows.
void Builder::merge_entries(Level& level) {
    if (entries_.size() == 1) {
        level.entries.push_back(entries_[0]);
        return;
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return identity(a.balance) < identity(b.balance);
    });
    for (const Entry& e : entries_) {
        if (!level.entries.empty() && level.entries.back().balance.same(e.balance))
            level.entries.back().weight += e.weight;
        else
            level.entries.push_back(e);
    }
}

void Builder::clear() {
    emissions.clear();
    singles_.clear();
    entries_.clear();
}

}  // namespace simulated
}  // namespace odds
