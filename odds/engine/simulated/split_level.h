// A simulated run's level held split by parity, as a rounding tie makes long float runs: each
// parity class contiguous and moved whole with unit stride, its total and moment carried from
// level to level; runs of such levels passed through a few at a time, each slot's paths
// through them composed into a few shifted sums.
#pragma once

#include <cstdint>
#include <vector>

#include "walk.h"

namespace odds {
namespace simulated {

/// A level that is one dense block split by parity: slot j of w[c] is the grid position
/// 2 * (base + j) + c, so that each parity class, which moves as one, is read and written with
/// unit stride.
struct SplitLevel {
    Binade binade{1, 0};
    std::int64_t base = 0;
    std::vector<double> w[2];
    std::size_t lo[2] = {0, 0}, hi[2] = {0, 0};  // the slots [lo, hi) hold the class's weights
    double total[2] = {0.0, 0.0};                // the sum of a class's weights
    double moment[2] = {0.0, 0.0};               // the sum of weight times slot
};

/// Where a split level's classes lie and what they hold in sum, for a level that is written
/// out and for one that is only passed through.
struct Outline {
    std::int64_t base = 0;  // as SplitLevel::base
    std::size_t lo[2] = {0, 0}, hi[2] = {0, 0};
    double total[2] = {0.0, 0.0}, moment[2] = {0.0, 0.0};
};

/// One class's way to the next level: its windows' emissions are `shifts_` from `first`.
struct ClassMove {
    std::size_t lo, hi;         // its slots with weight, [lo, hi)
    std::int64_t first, last;   // their grid positions
    std::size_t spins, shifts;  // the spins of each member, the first of its shifts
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

/// A way from a slot of the level written to a slot some levels on: class `from` to class
/// `to`, `offset` slots on, with the chance `factor`.
struct Path {
    int from, to;
    std::int64_t offset;
    double factor;
};

/// One class's share of a class of the next level: slot j (in [lo, hi)) gets
/// source[j - offset] * factor. Its products are all quick on the slots [quick_lo, quick_hi);
/// elsewhere a product may underflow, and those weights are taken apart (see underflow.h)
/// against `below`.
struct Share {
    const double* source;
    std::int64_t offset;
    std::size_t lo, hi;
    double factor;
    std::size_t quick_lo, quick_hi;
    double below;
};

/// The walk of levels in the split form, with its own scratch.
class SplitLevels {
public:
    explicit SplitLevels(Shared& s) : s_(s) {}
    void reset();
    /// Whether `level` is one dense block whose parity classes moved apart last time
    /// (`split_parity`), worth trying in the split form.
    bool ready(const Level& level, bool split_parity);
    /// Level after level moved by whole parity classes, starting from `level`, which is left
    /// holding the first level that would not move so (as one block, storage from `pool`).
    /// True when that level came out mostly empty and is to be thinned as the builder thins.
    bool walk(Level& level, Builder& pool);

private:
    /// A class's shifts for a chain that lands its wins `by` grid positions on.
    struct KnownShifts {
        std::size_t spins = 0;
        std::vector<std::int64_t> by;
        std::vector<Shift> shifts;
    };
    static void to_split(const Binade& b, const Block& block, SplitLevel& d);
    static void from_split(const SplitLevel& d, Level& level, Builder& pool);
    bool advance(const SplitLevel& cur, SplitLevel& nxt);
    void pass_through(const Binade& b, Outline& g, ClassMove move[2], int order[2],
                      std::size_t& held);
    void write_out(const SplitLevel& cur, const Outline& g, const std::size_t source_lo[2],
                   const std::size_t source_hi[2], SplitLevel& nxt);
    bool plan_level(const Binade& b, const Outline& f, ClassMove move[2], int order[2], Outline& g,
                    std::int64_t& extent, bool passed_through);
    bool trace_class(const Binade& b, ClassMove& m, bool passed_through);
    bool trace_classes(const Binade& b, ClassMove move[2]);
    bool pair_ready();
    bool paired_now(bool paired);
    void class_shifts(int c, std::size_t spins, const std::vector<std::int64_t>& by);
    void place(const Outline& f, const ClassMove move[2], std::int64_t base, Outline& g);
    bool compose();
    void commit_level(const Binade& b, const Outline& f, const ClassMove move[2],
                      const int order[2]);

    Shared& s_;
    SplitLevel levels_[2];                        // the level read and the level built
    std::vector<Shift> shifts_;                   // the emissions of a split level
    std::vector<Share> shares_;                   // those bound for one class
    std::vector<Path> paths_, composed_;          // through the levels passed through
    KnownShifts known_[2];                        // each class's, as its last split level had them
    std::vector<std::int64_t> by_;                // the current class's landing shifts
    std::vector<std::int64_t> pair_by_[2];        // each class's, when both are traced at once
    std::size_t wait_ = 0, delay_ = 0;            // levels before the split form is retried
    std::size_t pair_wait_ = 0, pair_delay_ = 0;  // traces before the pair is tried again
    bool thin_ = false;  // the last split level is to be thinned as the builder thins
};

}  // namespace simulated
}  // namespace odds
