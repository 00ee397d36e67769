// The split levels of a simulated run: a level held by parity class, moved whole level after
// level where every win lands back in its binade, a few levels passed through at a time.
#include "split_level.h"

#include <algorithm>
#include <climits>

#include "../underflow.h"
#include "../wheel.h"
#include "../wide.h"

namespace odds {
namespace simulated {
namespace {

/// Levels at most per split level written: with two shifts a class, as ties make them,
/// three levels give four paths into each class.
constexpr int kPassed = 3;
/// A class of fewer balances is left to the general step, as a window of fewer is.
constexpr std::size_t kLeastClass = 3;
/// Paths at most into one class.
constexpr std::size_t kPaths = 4;
/// Levels are passed through only while they span at most this many grid positions (the
/// slack of a block that is never thinned): a larger one is written out and may be thinned.
constexpr std::size_t kPassThroughSpan = static_cast<std::size_t>(kSlackSlots);
/// The most levels the split form waits before it is tried again after a level that would
/// not move so.
constexpr std::size_t kMaxDelay = 64;
/// Shares of one stretch summed in the unrolled pass; any further one is added after.
constexpr std::size_t kUnrolled = 4;

/// floor(x / 2), for negative x too.
std::int64_t half_floor(std::int64_t x) { return (x - (x & 1)) / 2; }

/// The next class's slots [at, at + n) as the sum of `active` inputs (at most kUnrolled)
/// times their factors, in their order: the body of both variants below.
[[gnu::always_inline]] inline void sum_stretch_of(double* __restrict o, std::size_t n,
                                                  const double* const in[kUnrolled],
                                                  const double f[kUnrolled], std::size_t active) {
    const double* __restrict a = in[0];
    const double* __restrict b = in[1];
    const double* __restrict c = in[2];
    const double* __restrict d = in[3];
    switch (active) {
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
}

/// sum_stretch_of for the baseline (two doubles at a time).
void sum_stretch_base(double* __restrict o, std::size_t n, const double* const in[kUnrolled],
                      const double f[kUnrolled], std::size_t active) {
    sum_stretch_of(o, n, in, f, active);
}

#ifdef AMBER_AVX2
/// sum_stretch_of for AVX2 (four at a time, the same operations on each double). Measured on
/// the long float plan, where these sums are half of simulated_run: 2.60 ms to 2.15 ms a call
/// (the best of 40 rounds, the two variants taking turns), 13 % fewer instructions.
__attribute__((target("avx2"))) void sum_stretch_avx2(double* __restrict o, std::size_t n,
                                                      const double* const in[kUnrolled],
                                                      const double f[kUnrolled],
                                                      std::size_t active) {
    sum_stretch_of(o, n, in, f, active);
}
#endif

/// sum_stretch_of, in the variant the processor and the switch allow (wide.h).
void sum_stretch(double* __restrict o, std::size_t n, const double* const in[kUnrolled],
                 const double f[kUnrolled], std::size_t active) {
#ifdef AMBER_AVX2
    if (take_wide()) return sum_stretch_avx2(o, n, in, f, active);
#endif
    sum_stretch_base(o, n, in, f, active);
}

/// The slots [at, at + n) of one stretch (the same shares cover each of them) as
/// write_class sums them, in one pass a share: the same sums, each product that may
/// underflow taken apart (underflow.h), for the ends of a class, where its weights fade below
/// the least normal double. Measured on the long float plan, where 2 % of the slots written
/// are subnormal: their products took 0.5 ms of its 1.3 ms.
void sum_stretch_apart(double* __restrict o, std::size_t at, std::size_t n,
                       const std::vector<Share>& shares) {
    bool first = true;
    for (const Share& p : shares) {
        if (p.lo > at || p.hi <= at) continue;
        const double* __restrict in = p.source + (static_cast<std::int64_t>(at) - p.offset);
        const double factor = p.factor, below = p.below;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = in[i];
            const double v = taken_apart(w, below) ? product_apart(w, factor) : w * factor;
            o[i] = first ? v : o[i] + v;
        }
        first = false;
    }
    if (first) std::fill(o, o + n, 0.0);
}

#ifdef AMBER_AVX2
/// sum_stretch_apart four slots at a time (times_apart_avx2), each slot's shares summed in
/// their order as there. Measured on the long float plan, where these ends took 19 % of its
/// simulated_run (some 36000 products a call, 96 % of them taken apart, in stretches of 3.7
/// slots on average): 0.84 ms to 0.74 ms a call (the best of 20 rounds, the two builds
/// taking turns). A variant that took one share at a time stored and read back each slot's
/// partial sum through the masked stores, which forward to no load, and saved half as much.
__attribute__((target("avx2,fma"))) void sum_stretch_apart_avx2(double* __restrict o,
                                                                std::size_t at, std::size_t n,
                                                                const std::vector<Share>& shares) {
    const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
    for (std::size_t i = 0; i < n; i += 4) {
        // The slots left, up to four: the lanes read and written.
        const long long left = static_cast<long long>(n - i);
        const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), lane);
        __m256d sum = _mm256_setzero_pd();
        bool first = true;
        for (const Share& p : shares) {
            if (p.lo > at || p.hi <= at) continue;
            const double* in = p.source + (static_cast<std::int64_t>(at + i) - p.offset);
            const __m256d v = times_apart_avx2(_mm256_maskload_pd(in, mask), p.factor, p.below);
            sum = first ? v : _mm256_add_pd(sum, v);
            first = false;
        }
        _mm256_maskstore_pd(o + i, mask, sum);
    }
}
#endif

/// sum_stretch_apart, in the variant the processor and the switch allow.
void sum_stretch_ends(double* __restrict o, std::size_t at, std::size_t n,
                      const std::vector<Share>& shares) {
    if (n == 0) return;
#ifdef AMBER_AVX2
    if (take_wide_fma()) return sum_stretch_apart_avx2(o, at, n, shares);
#endif
    sum_stretch_apart(o, at, n, shares);
}

/// The slots [at, at + n) of one stretch, every product quick: the first shares in one pass,
/// then any further share, in order.
void sum_stretch_quick(double* __restrict o, std::size_t at, std::size_t n,
                       const std::vector<Share>& shares) {
    const double* in[kUnrolled] = {nullptr, nullptr, nullptr, nullptr};
    double f[kUnrolled] = {0.0, 0.0, 0.0, 0.0};
    std::size_t active = 0;
    for (const Share& p : shares) {
        if (p.lo > at || p.hi <= at) continue;
        if (active < kUnrolled) {
            in[active] = p.source + (static_cast<std::int64_t>(at) - p.offset);
            f[active] = p.factor;
        }
        ++active;
    }
    sum_stretch(o, n, in, f, std::min(active, kUnrolled));
    if (active > kUnrolled) {
        std::size_t seen = 0;
        for (const Share& p : shares) {
            if (p.lo > at || p.hi <= at || seen++ < kUnrolled) continue;
            const double* __restrict e = p.source + (static_cast<std::int64_t>(at) - p.offset);
            const double fe = p.factor;
            for (std::size_t i = 0; i < n; ++i) o[i] += e[i] * fe;
        }
    }
}

/// out[j] = the sum of every share of slot j, for j in [lo, hi), the shares added in their
/// order (as the builder adds emissions into zeroed slots). The slots are taken in stretches
/// that the same shares cover, each in one pass with unit stride where every product is quick
/// and apart at its ends, where one may underflow.
void write_class(double* __restrict out, std::size_t lo, std::size_t hi,
                 const std::vector<Share>& shares) {
    std::size_t at = lo;
    while (at < hi) {
        // 1. The stretch from `at` to the next end or start of a share, and where on it every
        // share's products are quick.
        std::size_t end = hi, quick_lo = at, quick_hi = hi;
        for (const Share& p : shares) {
            if (p.lo > at) {
                end = std::min(end, p.lo);
            } else if (p.hi > at) {
                end = std::min(end, p.hi);
                quick_lo = std::max(quick_lo, p.quick_lo);
                quick_hi = std::min(quick_hi, p.quick_hi);
            }
        }
        quick_hi = std::min(quick_hi, end);
        if (quick_lo >= quick_hi) quick_lo = quick_hi = end;
        // 2. Its ends apart, its middle in one pass.
        sum_stretch_ends(out + at, at, quick_lo - at, shares);
        sum_stretch_quick(out + quick_lo, quick_lo, quick_hi - quick_lo, shares);
        sum_stretch_ends(out + quick_hi, quick_hi, end - quick_hi, shares);
        at = end;
    }
}

/// The slots of a class's weights w[lo, hi) taken in one pass: from its first weight at or
/// above `below` (a share's bound) to its last. Weights fade
/// towards a class's ends, so that those taken apart lie outside; one that did not would be
/// multiplied as it comes, to the same bits, only slower. Searched from the ends alone: a
/// search of every slot cost as much as the products it spared.
std::pair<std::size_t, std::size_t> quick_slots(const double* w, std::size_t lo, std::size_t hi,
                                                double below) {
    std::size_t a = lo, b = hi;
    while (a < b && !(w[a] >= below)) ++a;
    while (b > a && !(w[b - 1] >= below)) --b;
    return {a, b};
}

#ifdef AMBER_LANES
/// What a walk of both classes' ends at once left, whichever steps took it: the spins (or
/// kNotWalked), whether its lanes stopped apart, whether every result fitted, and each
/// class's two ends.
struct BothEnds {
    std::size_t spins;
    bool parted, fitted;
    double low[2], high[2];
};

/// Both classes' ends walked by `steps` (ClassPairSteps or ClassQuadSteps).
template <class Steps>
[[gnu::always_inline]] inline BothEnds walk_both(Steps& steps, Stakes& stakes) {
    BothEnds r{walk_chain(steps, stakes), steps.ends.parted, Steps::fitted(steps.ends), {}, {}};
    for (int c = 0; c < 2; ++c) {
        r.low[c] = Steps::end_of(steps.ends, c, 0);
        r.high[c] = Steps::end_of(steps.ends, c, 1);
    }
    return r;
}

/// Both classes' chains walked in two lanes a class (ClassPairSteps), for the baseline.
BothEnds walk_pair_base(const Limits& limits, const Binade& b, const std::int64_t first[2],
                        const std::int64_t last[2], std::vector<std::int64_t> by[2],
                        Stakes& stakes) {
    ClassPairSteps steps(limits, b, first, last, by);
    return walk_both(steps, stakes);
}

#ifdef AMBER_AVX2
/// Both classes' chains walked in the four lanes of one vector (ClassQuadSteps), for AVX2:
/// the same operations on each end. Measured on the long float plan: the pair's walk compiled
/// for AVX2 took 0.17 ms of its simulated_run, this one 0.14 ms (perf's samples); 0.74 ms to
/// 0.69 ms a call (the best of 20 rounds, the two builds taking turns).
__attribute__((target("avx2"))) BothEnds walk_quad_avx2(const Limits& limits, const Binade& b,
                                                        const std::int64_t first[2],
                                                        const std::int64_t last[2],
                                                        std::vector<std::int64_t> by[2],
                                                        Stakes& stakes) {
    ClassQuadSteps steps(limits, b, first, last, by);
    return walk_both(steps, stakes);
}
#endif

/// Both classes' chains, in the variant the processor and the switch allow.
BothEnds walk_pair(const Limits& limits, const Binade& b, const std::int64_t first[2],
                   const std::int64_t last[2], std::vector<std::int64_t> by[2], Stakes& stakes) {
#ifdef AMBER_AVX2
    if (take_wide()) return walk_quad_avx2(limits, b, first, last, by, stakes);
#endif
    return walk_pair_base(limits, b, first, last, by, stakes);
}
#endif

}  // namespace

void SplitLevels::reset() {
    known_[0].spins = known_[1].spins = 0;
    wait_ = delay_ = 0;
    thin_ = false;
}

bool SplitLevels::ready(const Level& level, bool split_parity) {
    if (!split_parity || !s_.limits.doubles || !level.entries.empty() || level.blocks.size() != 1)
        return false;
    if (wait_ > 0) {
        --wait_;
        return false;
    }
    return true;
}

bool SplitLevels::walk(Level& level, Builder& pool) {
    int at = 0;
    to_split(level.blocks[0].first, level.blocks[0].second, levels_[0]);
    std::size_t moved = 0;
    while (advance(levels_[at], levels_[1 - at])) {
        at = 1 - at;
        ++moved;
        if (thin_) break;
        s_.poller.tick(levels_[at].hi[0] + levels_[at].hi[1], [this] { return s_.share(); });
    }
    // A level that would not move is usually followed by others: wait longer each time before
    // the split form is tried again.
    delay_ = moved ? 0 : std::min(2 * delay_ + 1, kMaxDelay);
    wait_ = delay_;
    pool.recycle(level);
    from_split(levels_[at], level, pool);
    const bool thin = thin_;
    thin_ = false;
    return thin;
}

/// A block in the split form, with each class's total and moment.
void SplitLevels::to_split(const Binade& b, const Block& block, SplitLevel& d) {
    d.binade = b;
    d.base = half_floor(block.origin);
    const std::int64_t last = block.origin + static_cast<std::int64_t>(block.weight.size()) - 1;
    for (int c = 0; c < 2; ++c) {
        const std::int64_t p = block.origin + ((block.origin & 1) != c ? 1 : 0);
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
void SplitLevels::from_split(const SplitLevel& d, Level& level, Builder& pool) {
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int c = 0; c < 2; ++c) {
        if (d.lo[c] == d.hi[c]) continue;
        lo = std::min(lo, 2 * (d.base + static_cast<std::int64_t>(d.lo[c])) + c);
        hi = std::max(hi, 2 * (d.base + static_cast<std::int64_t>(d.hi[c]) - 1) + c);
    }
    if (lo > hi) return;
    level.blocks.emplace_back(d.binade, Block());
    Block& block = level.blocks.back().second;
    block.weight = pool.take_storage();
    block.origin = lo;
    block.weight.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
    for (int c = 0; c < 2; ++c)
        for (std::size_t j = d.lo[c]; j < d.hi[c]; ++j)
            block.weight[static_cast<std::size_t>(2 * (d.base + static_cast<std::int64_t>(j)) + c -
                                                  lo)] = d.w[c][j];
}

/// The chains of a class's two ends at once: true when both make the same spins (at least
/// one) to the same end, every step's results at both ends lie in one binade no finer than the
/// level's and every win lands back in the level's binade. Then by_ holds each stake's win as
/// a shift of the low end, and `m` its spins, success and final balance.
bool SplitLevels::trace_class(const Binade& b, ClassMove& m, bool passed_through) {
    ClassEndSteps steps(s_.limits, b, m.first, m.last, passed_through, by_);
    const std::size_t spins = walk_chain(steps, s_.stakes);
    const double target = s_.limits.target_d;
    if (spins == kNotWalked || spins == 0 || !ended_alike(steps.ends, target)) return false;
    m.spins = spins;
    m.success = rules::reached(steps.ends.bl, target);
    m.final = steps.ends.bl;
    return true;
}

/// Both classes' chains at once (ClassPairSteps), as trace_class gives each: true when both
/// pass every test of trace_class with the same spins, each class's landing shifts then in
/// pair_by_; false, with nothing decided, else (the classes are then traced one by one).
/// Measured on the long float plan, where the classes' traces were a quarter of
/// simulated_run: 1.00 ms to 0.90 ms a call (the median of 5 runs of 300 calls each), the
/// pair declined on 3 of its 1997 split levels.
bool SplitLevels::trace_classes(const Binade& b, ClassMove move[2]) {
#ifdef AMBER_LANES
    const std::int64_t first[2] = {move[0].first, move[1].first};
    const std::int64_t last[2] = {move[0].last, move[1].last};
    const BothEnds e = walk_pair(s_.limits, b, first, last, pair_by_, s_.stakes);
    if (e.spins == kNotWalked || e.spins == 0 || e.parted || !e.fitted) return false;
    const double target = s_.limits.target_d;
    for (int c = 0; c < 2; ++c) {
        const double low = e.low[c], high = e.high[c];
        if (rules::reached(low, target) != rules::reached(high, target)) return false;
        move[c].spins = e.spins;
        move[c].success = rules::reached(low, target);
        move[c].final = low;
    }
    return true;
#else
    (void)b;
    (void)move;
    return false;
#endif
}

/// Whether both classes are to be traced at once this time: a pair that declined (classes
/// that part, as on most split levels of the benchmark's float plan, each then traced twice)
/// is tried again only after a wait that doubles with each decline in a row, kept from run to
/// run (that plan's runs split a few short levels each: measured, a wait begun afresh each
/// run left it 3 % slower than before the pair).
bool SplitLevels::pair_ready() {
    if (pair_wait_ == 0) return true;
    --pair_wait_;
    return false;
}

/// Notes how the pair traced this time fared, for pair_ready; returns it.
bool SplitLevels::paired_now(bool paired) {
    pair_delay_ = paired ? 0 : std::min(2 * pair_delay_ + 1, kMaxDelay);
    pair_wait_ = pair_delay_;
    return paired;
}

/// Class c's shifts for a chain of `spins` spins landing its wins `by` on: those of the last
/// level when every step lands where it did then, else merged anew, one per distinct shift.
void SplitLevels::class_shifts(int c, std::size_t spins, const std::vector<std::int64_t>& by) {
    KnownShifts& known = known_[c];
    if (known.spins == spins && std::equal(by.begin(), by.begin() + spins, known.by.begin()))
        return;
    known.spins = spins;
    known.by.assign(by.begin(), by.begin() + spins);
    known.shifts.clear();
    const double* lose_power = s_.chances.powers(spins);
    for (std::size_t k = 0; k < spins; ++k) {
        const double factor = lose_power[k] * kWin;
        bool merged = false;
        for (Shift& o : known.shifts) {
            if (o.by == by[k]) {
                o.factor += factor;
                merged = true;
                break;
            }
        }
        if (!merged) known.shifts.push_back({c, by[k], factor, 0});
    }
}

/// The next level's outline `g` from the shifts of `f`'s classes, its slots from `base`.
void SplitLevels::place(const Outline& f, const ClassMove move[2], std::int64_t base, Outline& g) {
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
}

/// The next level of a split level when both parity classes (their slots [lo, hi) in
/// `move`) move as a whole and every win lands back in the same binade: its outline in `g`,
/// the most grid positions it spans in `extent`, the emissions in shifts_ (with offsets from
/// slots of `f` to slots of `g`); false when not. Nothing is summed yet (see commit_level).
/// The same traces, checks and emissions as Windows::move_window.
bool SplitLevels::plan_level(const Binade& b, const Outline& f, ClassMove move[2], int order[2],
                             Outline& g, std::int64_t& extent, bool passed_through) {
    // 1. Each class's ends, and the class of the lowest balance first, as windows take them.
    for (int c = 0; c < 2; ++c) {
        ClassMove& m = move[c];
        if (m.hi < m.lo + kLeastClass) return false;
        m.first = 2 * (f.base + static_cast<std::int64_t>(m.lo)) + c;
        m.last = 2 * (f.base + static_cast<std::int64_t>(m.hi) - 1) + c;
    }
    order[0] = move[0].first < move[1].first ? 0 : 1;
    order[1] = 1 - order[0];
    // 2. Each class's chain, and its shifts.
    shifts_.clear();
    // Both classes at once where the faster passes are on (wide.h), else one by one.
    const bool paired = take_fast() && pair_ready() && paired_now(trace_classes(b, move));
    for (int i = 0; i < 2; ++i) {
        const int c = order[i];
        ClassMove& m = move[c];
        if (!paired && !trace_class(b, m, passed_through)) return false;
        m.shifts = shifts_.size();
        class_shifts(c, m.spins, paired ? pair_by_[c] : by_);
        shifts_.insert(shifts_.end(), known_[c].shifts.begin(), known_[c].shifts.end());
    }
    // 3. Where the next level lies, in grid positions and in slots.
    std::int64_t lo = INT64_MAX, hi = INT64_MIN, base = INT64_MAX;
    std::size_t filled = 0;
    for (const Shift& s : shifts_) {
        const ClassMove& m = move[s.from];
        lo = std::min(lo, m.first + s.by);
        hi = std::max(hi, m.last + s.by);
        base = std::min(base, half_floor(m.first + s.by));
        filled += m.hi - m.lo;
    }
    // 4. Balances far apart are kept one by one (see Builder::build): the general step does
    // that.
    if (mostly_empty(hi - lo + 1, filled)) return false;
    extent = hi - lo + 1;
    place(f, move, base, g);
    return true;
}

/// paths_ followed one level on by shifts_ into composed_, equal paths merged: false when
/// more than kPaths of them lead into one class.
bool SplitLevels::compose() {
    composed_.clear();
    std::size_t into[2] = {0, 0};
    for (const Path& p : paths_) {
        for (const Shift& s : shifts_) {
            if (s.from != p.to) continue;
            const int to = static_cast<int>((s.from + s.by) & 1);
            const std::int64_t offset = p.offset + s.offset;
            const double factor = p.factor * s.factor;
            bool merged = false;
            for (Path& o : composed_) {
                if (o.from == p.from && o.to == to && o.offset == offset) {
                    o.factor += factor;
                    merged = true;
                    break;
                }
            }
            if (!merged) {
                if (++into[to] > kPaths) return false;
                // Written in place, as write_out's shares: a path built aside and copied in
                // was read back before its parts were stored (measured, half of this loop).
                Path& q = composed_.emplace_back();
                q.from = p.from;
                q.to = to;
                q.offset = offset;
                q.factor = factor;
            }
        }
    }
    return true;
}

/// The ends of a planned level's balances summed: each class's from its total and moment, its
/// spins and stakes from its total.
void SplitLevels::commit_level(const Binade& b, const Outline& f, const ClassMove move[2],
                               const int order[2]) {
    ++s_.levels;
    for (int i = 0; i < 2; ++i) {
        const ClassMove& m = move[order[i]];
        const double total = f.total[order[i]];
        const double moment = f.moment[order[i]] - static_cast<double>(m.lo) * total;
        s_.totals.spin(total * s_.chances.reaches(m.spins));
        s_.totals.placed(total * s_.stakes.placed(m.spins, s_.chances));
        const double shift = value_at(b, m.first + 2) - value_at(b, m.first);
        s_.totals.end(m.final, shift, total, moment, s_.chances.losses(m.spins), m.success);
    }
}

/// Levels after the one planned into `g` passed through while they move alike and span
/// little, their paths composed: `g` is then the last one's outline, `held` its span. Two
/// outlines take turns, each level planned from where the last was written: a copy of one just
/// written was read back before its parts were stored (measured, 2 % of the long float plan's
/// simulated_run).
void SplitLevels::pass_through(const Binade& b, Outline& g, ClassMove move[2], int order[2],
                               std::size_t& held) {
    Outline spare;
    Outline* last = &g;  // the outline of the last level planned
    Outline* next = &spare;
    for (int level = 1; level < kPassed; ++level) {
        s_.peak = std::max(s_.peak, held);
        for (int c = 0; c < 2; ++c) {
            move[c].lo = last->lo[c];
            move[c].hi = last->hi[c];
        }
        std::int64_t extent = 0;
        if (!plan_level(b, *last, move, order, *next, extent, true) ||
            extent > static_cast<std::int64_t>(kPassThroughSpan) || !compose())
            break;
        commit_level(b, *last, move, order);
        paths_.swap(composed_);
        std::swap(last, next);
        held = static_cast<std::size_t>(extent);
    }
    if (last != &g) g = *last;
}

/// The level after the last one passed through, as `nxt`: each class the sum of its paths'
/// shifted copies of `cur`'s classes (their slots [source_lo, source_hi)).
void SplitLevels::write_out(const SplitLevel& cur, const Outline& g, const std::size_t source_lo[2],
                            const std::size_t source_hi[2], SplitLevel& nxt) {
    nxt.binade = cur.binade;
    nxt.base = g.base;
    for (int t = 0; t < 2; ++t) {
        nxt.lo[t] = g.lo[t];
        nxt.hi[t] = g.hi[t];
        nxt.total[t] = g.total[t];
        nxt.moment[t] = g.moment[t];
        if (nxt.w[t].size() < nxt.hi[t]) nxt.w[t].resize(nxt.hi[t]);
    }
    // Each share with the slots where its products are quick, against its own bound (one
    // bound for a class's paths, the largest, of its least factor, would hold more slots
    // apart); with the faster passes off (wide.h), every product is taken as it comes.
    const bool apart = take_fast();
    for (int t = 0; t < 2; ++t) {
        shares_.clear();
        for (const Path& p : paths_) {
            if (p.to != t) continue;
            const auto slot = [&p](std::size_t source_slot) {
                return static_cast<std::size_t>(static_cast<std::int64_t>(source_slot) + p.offset);
            };
            const double* w = cur.w[p.from].data();
            const double below = apart ? apart_below(p.factor) : 0.0;
            const auto quick = quick_slots(w, source_lo[p.from], source_hi[p.from], below);
            // Written in place: a share built aside and copied in was read back before its
            // halves were stored (measured, 3 % of the long float plan's simulated_run).
            Share& share = shares_.emplace_back();
            share.source = w;
            share.offset = p.offset;
            share.lo = slot(source_lo[p.from]);
            share.hi = slot(source_hi[p.from]);
            share.factor = p.factor;
            share.quick_lo = slot(quick.first);
            share.quick_hi = slot(quick.second);
            share.below = below;
        }
        write_class(nxt.w[t].data(), nxt.lo[t], nxt.hi[t], shares_);
    }
}

/// The next level of a split level, or a few levels on: false, with nothing changed, when
/// the next one does not move as plan_level asks (the general step then takes the level).
/// Levels that move alike one after the other are passed through without writing them: the
/// paths of a slot through them are composed into a few shifted sums, each slot written
/// once for all of them. Such a level is walked on its whole slot range rather than the
/// range left once zero weights at its ends are trimmed: a wider window that must pass the
/// same checks.
bool SplitLevels::advance(const SplitLevel& cur, SplitLevel& nxt) {
    // 1. The classes' slots with weight, and the next level planned.
    const Binade& b = cur.binade;
    Outline f, g;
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
    for (const Shift& s : shifts_) {
        // Written in place, as compose writes its paths.
        Path& p = paths_.emplace_back();
        p.from = s.from;
        p.to = static_cast<int>((s.from + s.by) & 1);
        p.offset = s.offset;
        p.factor = s.factor;
    }
    // 2. The levels after it passed through while they span little.
    std::size_t held = static_cast<std::size_t>(extent);
    if (held <= kPassThroughSpan) pass_through(b, g, move, order, held);
    // 3. The last one written out.
    write_out(cur, g, source_lo, source_hi, nxt);
    // 4. A large level that came out mostly empty is thinned as the builder thins it, once
    // back in the general form.
    if (held > kPassThroughSpan) {
        std::size_t nonzero = 0;
        for (int t = 0; t < 2; ++t)
            for (std::size_t j = nxt.lo[t]; j < nxt.hi[t]; ++j) nonzero += nxt.w[t][j] != 0.0;
        if (mostly_empty(static_cast<std::int64_t>(held), nonzero)) {
            thin_ = true;
            held = nonzero;
        }
    }
    s_.peak = std::max(s_.peak, held);
    return true;
}

}  // namespace simulated
}  // namespace odds
