// One balance's chain to its next win (k lost stakes, then the stake of rung k wins), walked
// by the one chain walker: a loop over the rungs that asks the rules, with small policies for
// what a step records (one balance as numbers or as doubles, a window's two ends, a parity
// class's two ends).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../bits.h"
#include "../rules.h"
#include "state.h"

namespace odds {
namespace simulated {

/// One balance's way to its next win: what each stake leaves, and where the run stops. A float
/// balance's chain is all floats and is kept as plain doubles; an integer's as numbers.
struct Chain {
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
};

/// What walk_chain returns when the chain is not walked: a stake is an integer that no double
/// holds exactly, or the policy declined a chain that does not move on.
constexpr std::size_t kNotWalked = SIZE_MAX;

/// The one chain walker. From the balance (or the two ends walked in lockstep) that `Steps`
/// starts from, rung k = 0, 1, ... is played by `Steps::step` (the loop test, the stake taken,
/// the win, each asked of the rules) until a step says the run stops there. Returns that rung,
/// the spins made; or kNotWalked. What stays fixed along the chain (`Fixed`) is apart from
/// what a step changes (`State`): both are locals that never leave the walker, so that the
/// compiler keeps them in registers; what a step records goes through `record()`, fetched
/// again whenever the record grows. A won climb that does not move on is noted by the steps
/// and refused once the loop is left, which keeps the loop free of branches never taken.
/// Always inlined: a walk in doubles measured some 10 % slower as a call of its own.
template <class Steps>
[[gnu::always_inline]] inline std::size_t walk_chain(Steps& steps, Stakes& stakes) {
    const typename Steps::Fixed fixed = steps.fixed();
    typename Steps::State st = steps.start();
    std::size_t k = 0;
    for (;;) {
        // 1. A tight loop while the known stakes and the record's room last.
        const std::size_t room = std::min(Steps::known(stakes), steps.room());
        const auto rung = Steps::rungs(stakes);
        const auto out = steps.record();
        for (; k < room; ++k)
            if (!Steps::step(fixed, st, k, rung, out)) break;
        // 2. The refusal of a chain that does not move on (NoEnd), unless the policy declines.
        if (st.stuck && !steps.refuse()) return kNotWalked;
        if (k < room) {
            steps.keep(st);
            return k;
        }
        // 3. More stakes, or more room for the record.
        if (!stakes.more_doubles(k)) return kNotWalked;
        steps.grow(k);
    }
}

/// One balance in numbers (an integer start, or a float one whose stakes leave doubles): the
/// chain as the run plays it. The stakes are read from the table one at a time, as the run
/// would compute them (a stake too large for the exact integers raises only when reached).
class NumberSteps {
public:
    NumberSteps(const Limits& limits, const Num& start, Chain& chain)
        : limits_(limits), start_(start), chain_(chain) {}
    struct Fixed {
        Num floor, target, start;  // copies: no store of the chain's can alias them
        bool rising;
    };
    struct State {
        Num balance;
        bool stuck;
    };
    struct Rungs {
        Stakes* stakes;
        const Num& operator[](std::size_t k) const { return (*stakes)[k]; }
    };
    Fixed fixed() const { return {limits_.floor, limits_.target, start_, limits_.rising}; }
    State start() const { return {start_, false}; }
    Chain* record() { return &chain_; }
    static std::size_t known(const Stakes&) { return SIZE_MAX; }
    static Rungs rungs(Stakes& stakes) { return {&stakes}; }
    std::size_t room() const { return SIZE_MAX; }
    static bool step(const Fixed& fx, State& st, std::size_t k, const Rungs& rung, Chain* out) {
        const Num& bet = rung[k];
        const Num after = rules::staked(st.balance, bet);
        if (!rules::keeps_playing(st.balance, after, fx.floor, fx.target)) return false;
        const Num won = rules::won(after, bet);
        // Refused before any later stake is computed: such a run raises NoEnd, not Overflow.
        if (!rules::moves_on(fx.rising, fx.start, won)) {
            st.stuck = true;
            return false;
        }
        Chain& c = *out;
        if (c.real) {
            // A float minus or plus anything is a float.
            if (c.spins == c.after.size()) c.grow();
            c.after[c.spins] = after.f;
            c.won[c.spins] = won.f;
        } else {
            c.after_n.push_back(after);
            c.won_n.push_back(won);
        }
        ++c.spins;
        st.balance = after;
        return true;
    }
    bool refuse() const { throw NoEnd(kNoProgress); }
    void keep(const State& st) {
        chain_.final = st.balance;
        chain_.success = rules::reached(st.balance, limits_.target);
    }
    void grow(std::size_t) {}

private:
    const Limits& limits_;
    const Num& start_;
    Chain& chain_;
};

/// Where a chain in doubles records each step: the balance with the stake taken, and won.
struct ChainRecord {
    double* after;
    double* won;
};

/// The policies in doubles read the stakes as doubles, a pair of rungs at a time.
struct DoubleRungs {
    static std::size_t known(const Stakes& stakes) { return stakes.pairs(); }
    static const double* rungs(const Stakes& stakes) { return stakes.doubles(); }
};

/// One float balance in plain doubles: the same operations and comparisons as NumberSteps,
/// as the limits and stakes are doubles or integers that compare and convert exactly.
class DoubleSteps : public DoubleRungs {
public:
    DoubleSteps(const Limits& limits, double start, Chain& chain)
        : limits_(limits), start_(start), chain_(chain) {}
    struct Fixed {
        double floor, target, start;
        bool rising;
    };
    struct State {
        double balance;
        bool stuck;
    };
    Fixed fixed() const { return {limits_.floor_d, limits_.target_d, start_, limits_.rising}; }
    State start() const { return {start_, false}; }
    ChainRecord record() { return {chain_.after.data(), chain_.won.data()}; }
    std::size_t room() const { return chain_.after.size(); }
    static bool step(const Fixed& fx, State& st, std::size_t k, const double* rung,
                     ChainRecord out) {
        const double after = rules::staked(st.balance, rung[k]);
        if (!rules::keeps_playing(st.balance, after, fx.floor, fx.target)) return false;
        const double won = rules::won(after, rung[k]);
        st.stuck |= !rules::moves_on(fx.rising, fx.start, won);
        out.after[k] = after;
        out.won[k] = won;
        st.balance = after;
        return true;
    }
    bool refuse() const { throw NoEnd(kNoProgress); }
    void keep(const State& st) {
        chain_.final = Num::real(st.balance);
        chain_.success = rules::reached(st.balance, limits_.target_d);
    }
    void grow(std::size_t k) {
        if (k >= chain_.after.size()) chain_.grow();
    }

private:
    const Limits& limits_;
    double start_;
    Chain& chain_;
};

/// What stays fixed for two ends of a run of balances walked in lockstep: the limits, the two
/// starts, and the coarsest grid a result may have (as a biased exponent).
struct EndsFixed {
    double floor, target, low, high;
    bool rising;
    std::uint64_t finest;
};

/// Where two ends walked in lockstep are, whether each goes on, and whether every result so
/// far lies in one binade for both.
struct EndsState {
    double bl, bh;
    bool stuck, fits, on_low, on_high;
};

/// Whether two results of one step, for two ends, bound a stretch of one binade at most as
/// fine as the binade of biased exponent `finest`.
inline bool same_grid(double low, double high, std::uint64_t finest) {
    const std::uint64_t a = sign_exponent(low);
    const bool same = a == sign_exponent(high), fine = normal_at_most(a, finest);
    return same & fine;
}

/// Rung k for two ends at once: false when either stops. What the low end's stake left in
/// `al`, the wins in `wl` and `wh`.
inline bool step_ends(const EndsFixed& fx, EndsState& e, double bet, double& al, double& wl,
                      double& wh) {
    al = rules::staked(e.bl, bet);
    const double ah = rules::staked(e.bh, bet);
    e.on_low = rules::keeps_playing(e.bl, al, fx.floor, fx.target);
    e.on_high = rules::keeps_playing(e.bh, ah, fx.floor, fx.target);
    if (!(e.on_low && e.on_high)) return false;
    wl = rules::won(al, bet);
    wh = rules::won(ah, bet);
    // Both ends tested without a branch between them.
    const bool low_on = rules::moves_on(fx.rising, fx.low, wl);
    const bool high_on = rules::moves_on(fx.rising, fx.high, wh);
    e.stuck |= !(low_on & high_on);
    e.fits &= same_grid(al, ah, fx.finest);
    e.bl = al;
    e.bh = ah;
    return true;
}

/// Whether two ends walked in lockstep end alike: both stopped at the same rung, every result
/// fitted, and both reached the target or neither did.
inline bool ended_alike(const EndsState& e, double target) {
    return !e.on_low && !e.on_high && e.fits &&
           rules::reached(e.bl, target) == rules::reached(e.bh, target);
}

/// A window's two ends (see Windows::move_window): each step's results at both ends in one
/// binade no finer than the window's, the low end's chain recorded.
class WindowEndSteps : public DoubleRungs {
public:
    WindowEndSteps(const Limits& limits, double low, double high, int exp, Chain& low_chain)
        : limits_(limits), low_(low), high_(high), exp_(exp), chain_(low_chain) {}
    using Fixed = EndsFixed;
    using State = EndsState;
    Fixed fixed() const {
        return {limits_.floor_d, limits_.target_d, low_, high_, limits_.rising, biased(exp_)};
    }
    State start() const { return {low_, high_, false, true, true, true}; }
    ChainRecord record() { return {chain_.after.data(), chain_.won.data()}; }
    std::size_t room() const { return chain_.after.size(); }
    static bool step(const Fixed& fx, State& st, std::size_t k, const double* rung,
                     ChainRecord out) {
        double al, wl, wh;
        if (!step_ends(fx, st, rung[k], al, wl, wh)) return false;
        st.fits &= same_grid(wl, wh, fx.finest);
        out.after[k] = al;
        out.won[k] = wl;
        return true;
    }
    bool refuse() const { throw NoEnd(kNoProgress); }
    void keep(const State& st) { ends = st; }
    void grow(std::size_t k) {
        if (k >= chain_.after.size()) chain_.grow();
    }
    EndsState ends{};  // as the walk left them

private:
    const Limits& limits_;
    double low_, high_;
    int exp_;
    Chain& chain_;
};

/// A parity class's two ends (see SplitLevels): as WindowEndSteps, and every win lands back in
/// the level's binade; each win recorded as a shift of grid positions from the low end.
class ClassEndSteps : public DoubleRungs {
public:
    ClassEndSteps(const Limits& limits, const Binade& b, std::int64_t first, std::int64_t last,
                  bool passed_through, std::vector<std::int64_t>& by)
        : limits_(limits), b_(b), first_(first), last_(last), passed_(passed_through), by_(by) {}
    struct Fixed : EndsFixed {
        std::uint64_t key;  // the level's sign and exponent field
        std::int64_t first;
    };
    using State = EndsState;
    Fixed fixed() const {
        const double low = value_at(b_, first_), high = value_at(b_, last_);
        return {{limits_.floor_d, limits_.target_d, low, high, limits_.rising, biased(b_.exp)},
                sign_exponent(low),
                first_};
    }
    State start() const {
        const double low = value_at(b_, first_), high = value_at(b_, last_);
        return {low, high, false, true, true, true};
    }
    std::int64_t* record() { return by_.data(); }
    std::size_t room() const { return by_.size(); }
    static bool step(const Fixed& fx, State& st, std::size_t k, const double* rung,
                     std::int64_t* by) {
        double al, wl, wh;
        if (!step_ends(fx, st, rung[k], al, wl, wh)) return false;
        const std::uint64_t ul = bits_of(wl);
        st.fits &= ((ul >> kSignificandBits) == fx.key) & (sign_exponent(wh) == fx.key);
        by[k] = grid_index(ul) - fx.first;
        return true;
    }
    /// The ends of a level passed through may hold no weight and be no balance of the run's:
    /// the level is written out first, and the general step decides on it.
    bool refuse() const {
        if (passed_) return false;
        throw NoEnd(kNoProgress);
    }
    void keep(const State& st) { ends = st; }
    void grow(std::size_t k) {
        if (k >= by_.size()) by_.resize(std::max<std::size_t>(64, 2 * by_.size()));
    }
    EndsState ends{};  // as the walk left them

private:
    const Limits& limits_;
    Binade b_;
    std::int64_t first_, last_;
    bool passed_;
    std::vector<std::int64_t>& by_;
};

#ifdef AMBER_LANES
/// What the walks of both parity classes' ends at once share (see SplitLevels::trace_classes):
/// the classes' ends, where each class's landing shifts are recorded, and the refusal they
/// leave to the classes traced one by one.
class BothClasses : public DoubleRungs {
public:
    BothClasses(const Limits& limits, const Binade& b, const std::int64_t first[2],
                const std::int64_t last[2], std::vector<std::int64_t> by[2])
        : limits_(limits), b_(b), first_{first[0], first[1]}, last_{last[0], last[1]}, by_(by) {}
    struct Record {
        std::int64_t* by[2];
    };
    Record record() { return {{by_[0].data(), by_[1].data()}}; }
    std::size_t room() const { return std::min(by_[0].size(), by_[1].size()); }
    bool refuse() const { return false; }
    void grow(std::size_t k) {
        for (int c = 0; c < 2; ++c)
            if (k >= by_[c].size()) by_[c].resize(std::max<std::size_t>(64, 2 * by_[c].size()));
    }

protected:
    /// The least normal double, and the power of two above the level's binade (inf past the
    /// largest binade): a result fits where its magnitude lies between them.
    static constexpr double kLeast = 0x1p-1022;
    double above() const {
        // Its bits, rather than ldexp, which took 1 % of the long float plan's simulated_run.
        const int exp = b_.exp + 1;
        return exp > kExponentBias ? HUGE_VAL : double_of(biased(exp) << kSignificandBits);
    }
    double end(int c, int high) const { return value_at(b_, high ? last_[c] : first_[c]); }

    const Limits& limits_;
    Binade b_;
    std::int64_t first_[2], last_[2];
    std::vector<std::int64_t>* by_;
};

/// Both parity classes' ends at once: each class's low and high end as the two lanes of one
/// vector, each step asked of the rules as ClassEndSteps asks them, on both classes' lanes at
/// once. Its checks are those of ClassEndSteps, gathered in forms that need no comparison of
/// integers in lanes, which the baseline vectors lack: a result's sign and exponent field
/// against its other end's and against the level's by exclusive or, its binade against the
/// bounds by its magnitude. Declines a chain that does not move on, leaving its refusal to the
/// classes traced one by one; `ends` tells a walk whose lanes stopped apart.
class ClassPairSteps : public BothClasses {
public:
    using BothClasses::BothClasses;
    struct Fixed {
        Lanes floor, target, from[2];  // from: each class's two ends
        bool rising;
        Lanes least, above;  // a result fits where its magnitude lies in [least, above)
        LaneBits key;        // the level's bits of sign and exponent, in place
        std::int64_t first[2];
    };
    struct State {
        Lanes balance[2];
        LaneMask moved, sized;  // every win so far moved on; every result's binade fitted
        LaneBits apart;         // sign and exponent bits where results and ends differed
        bool stuck, parted;     // parted: some lanes went on where others stopped
    };
    Fixed fixed() const {
        Fixed fx;
        fx.floor = Lanes{limits_.floor_d, limits_.floor_d};
        fx.target = Lanes{limits_.target_d, limits_.target_d};
        for (int c = 0; c < 2; ++c) fx.from[c] = Lanes{end(c, 0), end(c, 1)};
        fx.rising = limits_.rising;
        fx.least = Lanes{kLeast, kLeast};
        fx.above = Lanes{above(), above()};
        const std::uint64_t key = bits_of(fx.from[0][0]) & ~kSignificandMask;
        fx.key = LaneBits{key, key};
        fx.first[0] = first_[0];
        fx.first[1] = first_[1];
        return fx;
    }
    State start() const {
        const Fixed fx = fixed();
        const LaneMask all = {-1, -1};
        return {{fx.from[0], fx.from[1]}, all, all, LaneBits{0, 0}, false, false};
    }
    static bool step(const Fixed& fx, State& st, std::size_t k, const double* rung, Record out) {
        const double bet = rung[k];
        const Lanes after[2] = {rules::staked(st.balance[0], bet),
                                rules::staked(st.balance[1], bet)};
        const LaneMask on[2] = {rules::keeps_playing(st.balance[0], after[0], fx.floor, fx.target),
                                rules::keeps_playing(st.balance[1], after[1], fx.floor, fx.target)};
        const LaneMask all = on[0] & on[1];
        if (!(all[0] & all[1])) {
            const LaneMask any = on[0] | on[1];
            st.parted = (any[0] | any[1]) != 0;
            st.stuck = !(st.moved[0] & st.moved[1]);
            return false;
        }
        constexpr std::uint64_t kMagnitude = ~(std::uint64_t(1) << 63);
        for (int c = 0; c < 2; ++c) {
            const Lanes won = rules::won(after[c], bet);
            st.moved &= rules::moves_on(fx.rising, fx.from[c], won);
            const LaneBits bits = reinterpret_cast<const LaneBits&>(after[c]);
            const LaneBits won_bits = reinterpret_cast<const LaneBits&>(won);
            const LaneBits magnitude_bits = bits & LaneBits{kMagnitude, kMagnitude};
            const Lanes magnitude = reinterpret_cast<const Lanes&>(magnitude_bits);
            st.apart |= (bits ^ __builtin_shufflevector(bits, bits, 1, 0)) | (won_bits ^ fx.key);
            st.sized &= (magnitude >= fx.least) & (magnitude < fx.above);
            out.by[c][k] = grid_index(won_bits[0]) - fx.first[c];
            st.balance[c] = after[c];
        }
        return true;
    }
    /// Whether every result of the walk fitted, as ClassEndSteps's `fits`.
    static bool fitted(const State& st) {
        const LaneBits fields = st.apart >> kSignificandBits;
        return ((fields[0] | fields[1]) == 0) & ((st.sized[0] & st.sized[1]) != 0);
    }
    /// The low (`high` 0) or high end of class c, as a walk left them.
    static double end_of(const State& st, int c, int high) { return st.balance[c][high]; }
    void keep(const State& st) { ends = st; }
    State ends{};  // as the walk left them
};

#endif
#ifdef AMBER_AVX2
/// ClassPairSteps with both classes' four ends as the four lanes of one vector (class 0's low
/// and high end, then class 1's), for the walks compiled for AVX2 alone, as its steps are: the
/// same operations on each end, in half the instructions.
class ClassQuadSteps : public BothClasses {
public:
    using BothClasses::BothClasses;
    struct Fixed {
        Quad floor, target, from;
        bool rising;
        Lanes4 least, above;
        LaneBits4 key;
        std::int64_t first[2];
    };
    struct State {
        Quad balance;
        LaneMask4 moved, sized;
        LaneBits4 apart;
        bool stuck, parted;
    };
    [[gnu::always_inline]] Fixed fixed() const {
        Fixed fx;
        const double floor = limits_.floor_d, target = limits_.target_d, top = above();
        fx.floor = {Lanes4{floor, floor, floor, floor}, 0.0};
        fx.target = {Lanes4{target, target, target, target}, 0.0};
        fx.from = ends_in_lanes();
        fx.rising = limits_.rising;
        fx.least = Lanes4{kLeast, kLeast, kLeast, kLeast};
        fx.above = Lanes4{top, top, top, top};
        const std::uint64_t key = bits_of(fx.from.v[0]) & ~kSignificandMask;
        fx.key = LaneBits4{key, key, key, key};
        fx.first[0] = first_[0];
        fx.first[1] = first_[1];
        return fx;
    }
    [[gnu::always_inline]] State start() const {
        const LaneMask4 all = {-1, -1, -1, -1};
        return {ends_in_lanes(), all, all, LaneBits4{0, 0, 0, 0}, false, false};
    }
    [[gnu::always_inline]] static bool step(const Fixed& fx, State& st, std::size_t k,
                                            const double* rung, Record out) {
        const double bet = rung[k];
        const Quad after = rules::staked(st.balance, bet);
        const LaneMask4 on = rules::keeps_playing(st.balance, after, fx.floor, fx.target).m;
        if (!(on[0] & on[1] & on[2] & on[3])) {
            st.parted = (on[0] | on[1] | on[2] | on[3]) != 0;
            st.stuck = !(st.moved[0] & st.moved[1] & st.moved[2] & st.moved[3]);
            return false;
        }
        constexpr std::uint64_t kMagnitude = ~(std::uint64_t(1) << 63);
        const Quad won = rules::won(after, bet);
        st.moved &= rules::moves_on(fx.rising, fx.from, won).m;
        const LaneBits4 bits = (LaneBits4)after.v;
        const LaneBits4 won_bits = (LaneBits4)won.v;
        const Lanes4 magnitude = (Lanes4)(bits & kMagnitude);
        st.apart |= (bits ^ __builtin_shufflevector(bits, bits, 1, 0, 3, 2)) | (won_bits ^ fx.key);
        st.sized &= (magnitude >= fx.least) & (magnitude < fx.above);
        out.by[0][k] = grid_index(won_bits[0]) - fx.first[0];
        out.by[1][k] = grid_index(won_bits[2]) - fx.first[1];
        st.balance = after;
        return true;
    }
    /// Whether every result of the walk fitted, as ClassEndSteps's `fits`.
    [[gnu::always_inline]] static bool fitted(const State& st) {
        const LaneBits4 fields = st.apart >> kSignificandBits;
        const LaneMask4 sized = st.sized;
        return ((fields[0] | fields[1] | fields[2] | fields[3]) == 0) &
               ((sized[0] & sized[1] & sized[2] & sized[3]) != 0);
    }
    /// The low (`high` 0) or high end of class c, as a walk left them.
    [[gnu::always_inline]] static double end_of(const State& st, int c, int high) {
        return st.balance.v[2 * c + high];
    }
    [[gnu::always_inline]] void keep(const State& st) { ends = st; }
    State ends{};  // as the walk left them

private:
    /// The four ends where the walk starts.
    [[gnu::always_inline]] Quad ends_in_lanes() const {
        return {Lanes4{end(0, 0), end(0, 1), end(1, 0), end(1, 1)}, 0.0};
    }
};
#endif

/// The chain from one balance, as the run plays it: in doubles where that gives the same
/// result, else in numbers.
inline void trace(const Limits& limits, Stakes& stakes, const Num& start, Chain& chain) {
    chain.clear(start.is_float);
    if (start.is_float && limits.doubles) {
        DoubleSteps steps(limits, start.f, chain);
        const std::size_t spins = walk_chain(steps, stakes);
        if (spins != kNotWalked) {
            chain.spins = spins;
            return;
        }
        chain.clear(true);  // an integer stake too large to convert exactly: in numbers
    }
    NumberSteps steps(limits, start, chain);
    walk_chain(steps, stakes);
}

}  // namespace simulated
}  // namespace odds
