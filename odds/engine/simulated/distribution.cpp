// The spread of the simulated run: its paths walked one spin at a time, so that every run that
// ends is counted with its final balance and its number of spins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../engine.h"
#include "../progress.h"
#include "../rules.h"
#include "../wheel.h"
#include "level_ends.h"
#include "state.h"

namespace odds {
namespace simulated {
namespace {

/// The chance `ended` of the runs that ended on spin `spin`, for walk_spins: listed from
/// the first spin a run ended on (`first_end`, set then), zeros included after it.
void count_spin(SimulatedRunSpread& out, std::size_t& first_end, std::size_t spin, double ended) {
    if (ended == 0.0 && first_end == SIZE_MAX) return;
    if (first_end == SIZE_MAX) first_end = spin;
    out.spin_chances.resize(spin - first_end + 1, 0.0);
    out.spin_chances.back() = ended;
}

/// The spin counts' end, for walk_spins: the counts after the last one that ended a run
/// (none did) dropped, as they are the tail's; the first count a run ended with (the walk's
/// last spin when none ended); the mass still going as the tail of both; the walk's peak.
void close_spins(SimulatedRunSpread& out, std::size_t first_end, std::size_t spin, double going,
                 std::size_t peak) {
    while (!out.spin_chances.empty() && out.spin_chances.back() == 0.0) out.spin_chances.pop_back();
    out.first_spins = first_end == SIZE_MAX ? spin : first_end;
    out.tail = out.balance_tail = going;
    out.walked.peak = peak;
}

/// How far a walk of spins is after `spin` spins with `going` still going, for the poll.
double spins_share(const SimulatedRunSpread& out, std::size_t spin, double going, double tail) {
    return spin_share(static_cast<double>(spin), out.odds.expected_spins, going, tail);
}

/// What one spin of a spread walk tells the loop around it (walk_spins): the chance still
/// going after the spin, the chance of the runs it ended, and the states it held.
struct Spun {
    double going = 0.0, ended = 0.0;
    std::size_t states = 0;
};

/// The loop of every spread walk of spins: `spin_once(spin, spun)` walks spin after spin while
/// more than `tail` is still going; each spin's ended runs are counted (count_spin), the most
/// states one spin held kept as the peak, the poll brought up to date, and the spin counts
/// closed at the end (close_spins).
template <typename SpinOnce>
void walk_spins(double tail, Poller& poller, SimulatedRunSpread& out, SpinOnce spin_once) {
    std::size_t peak = 1, first_end = SIZE_MAX, spin = 0;
    double going = 1.0;
    for (;; ++spin) {
        if (going <= tail) break;
        Spun spun;
        spin_once(spin, spun);
        count_spin(out, first_end, spin, spun.ended);
        peak = std::max(peak, spun.states);
        poller.tick(spun.states, [&] { return spins_share(out, spin, spun.going, tail); });
        going = spun.going;
    }
    close_spins(out, first_end, spin, going, peak);
}

/// A climb from a balance at rung 0, as the rules play it: the balance each won rung leads
/// to, and the rung whose loop test ends the run (with the balance it ends on). It is the same
/// at every spin the balance is met on, so it is worked out once per balance.
struct Climb {
    std::uint32_t won_at = 0;  // the first of its won balances in BalanceWalk::won_
    std::uint32_t end = 0;     // the rung at which the run stops
    std::uint32_t end_id = 0;  // the balance it stops on
};

/// A path within a climb (its rung is told by its generation), `weight` its chance: one state
/// of the walk.
struct Path {
    std::uint32_t id;  // the balance the climb started from
    double weight;     // its chance so far, the losses of the rungs climbed included
};

/// The paths whose climbs started at one spin: after k more spins each of those still going
/// has lost k times and stands at rung k.
struct Generation {
    std::size_t spin;
    std::vector<Path> paths;
};

/// The walk's storage: the balances met (interned by identity), their climbs, and the
/// finished runs' chances by final balance and by spin count.
class BalanceWalk {
public:
    BalanceWalk(const Plan& plan, const Poll& poll) : plan_(plan) {
        bottom_ = set_up(plan, stakes_, limits_);
        poller_.reset(poll);
    }

    /// Walks every path until the chance still going is at most `tail`.
    void run(double tail, SimulatedRunSpread& out) {
        std::vector<Generation> alive;  // oldest first
        alive.push_back({0, {{intern(plan_.initial_balance), 1.0}}});
        std::vector<std::uint32_t> touched;  // the balances the next generation holds
        walk_spins(tail, poller_, out, [&](std::size_t spin, Spun& spun) {
            for (Generation& g : alive) {
                const std::uint32_t k = static_cast<std::uint32_t>(spin - g.spin);
                std::size_t kept = 0;
                for (const Path& p : g.paths) {
                    const std::uint32_t c = climb_of(p.id);
                    const Climb& climb = climbs_[c];
                    if (climb.end == k) {  // the loop test stops it: a finished run
                        balance_chance_[climb.end_id] += p.weight;
                        if (!ended_once_[climb.end_id]) {
                            ended_once_[climb.end_id] = 1;
                            ended_ids_.push_back(climb.end_id);
                        }
                        spun.ended += p.weight;
                        continue;
                    }
                    // One spin: a win goes back to rung 0 on the won balance, a loss climbs on.
                    const std::uint32_t won = won_[climb.won_at + k];
                    const double win = p.weight * kWin, loss = p.weight * kLose;
                    if (next_[won] == 0.0 && win != 0.0) touched.push_back(won);
                    next_[won] += win;
                    spun.going += win + loss;
                    if (loss != 0.0) g.paths[kept++] = {p.id, loss};
                }
                g.paths.resize(kept);
                spun.states += kept;
            }
            alive.erase(std::remove_if(alive.begin(), alive.end(),
                                       [](const Generation& g) { return g.paths.empty(); }),
                        alive.end());
            if (!touched.empty()) {
                Generation g{spin + 1, {}};
                g.paths.reserve(touched.size());
                for (std::uint32_t id : touched) {
                    g.paths.push_back({id, next_[id]});
                    next_[id] = 0.0;
                }
                touched.clear();
                spun.states += g.paths.size();
                alive.push_back(std::move(g));
            }
        });
        finish(out);
    }

private:
    /// The id of a balance, by its identity: a new one the first time it is met.
    std::uint32_t intern(const Num& balance) {
        auto [it, added] =
            ids_.emplace(identity(balance), static_cast<std::uint32_t>(values_.size()));
        if (added) {
            values_.push_back(balance);
            climb_.push_back(kNone);
            next_.push_back(0.0);
            balance_chance_.push_back(0.0);
            ended_once_.push_back(0);
        }
        return it->second;
    }

    /// The climb from balance `id`, worked out the first time it is asked for: each rung asks
    /// the loop test, the stake above, the win and whether the win moves the balance on.
    std::uint32_t climb_of(std::uint32_t id) {
        if (climb_[id] != kNone) return climb_[id];
        Climb climb;
        climb.won_at = static_cast<std::uint32_t>(won_.size());
        const Num start = values_[id];
        Num balance = start;
        for (std::size_t k = 0;; ++k) {
            const Num stake = stakes_[k];
            const Num after = rules::staked(balance, stake);
            if (!rules::keeps_playing(balance, after, limits_.floor, limits_.target)) {
                climb.end = static_cast<std::uint32_t>(k);
                break;
            }
            const Num won = rules::won(after, stake);
            if (!rules::moves_on(limits_.rising, start, won)) throw NoEnd(kNoProgress);
            won_.push_back(intern(won));
            balance = after;
        }
        climb.end_id = intern(balance);
        climb_[id] = static_cast<std::uint32_t>(climbs_.size());
        climbs_.push_back(climb);
        return climb_[id];
    }

    /// The finished runs' final balances, listed as list_final_balances lists them.
    void finish(SimulatedRunSpread& out) {
        Endings ended;
        for (std::uint32_t id : ended_ids_) ended.add(values_[id], balance_chance_[id]);
        list_final_balances(ended, out.final_balances, out.balance_chances);
    }

    static constexpr std::uint32_t kNone = UINT32_MAX;

    const Plan& plan_;
    Num bottom_;
    Limits limits_;
    Stakes stakes_;
    Poller poller_;
    std::unordered_map<std::pair<bool, std::uint64_t>, std::uint32_t, IdentityHash> ids_;
    std::vector<Num> values_;                // by id
    std::vector<std::uint32_t> climb_;       // by id: its climb, or kNone
    std::vector<double> next_;               // by id: its chance at rung 0 after this spin
    std::vector<double> balance_chance_;     // by id: the chance of ending on it
    std::vector<unsigned char> ended_once_;  // by id: whether a run ended on it
    std::vector<std::uint32_t> ended_ids_;   // the balances runs ended on
    std::vector<Climb> climbs_;
    std::vector<std::uint32_t> won_;  // each climb's won balances, rung by rung
};

// Two doubles side by side (GCC's and Clang's vector extension, which the engine's compilers
// both take): each lane is its own IEEE operation, so a loop over pairs gives the very sums of
// the plain loop, and SSE2, every x86-64's, does each pair at once.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairCount __attribute__((vector_size(16)));

/// The pair of doubles at `p`.
inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// Stores the pair `v` at `p`.
inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

/// One spin of `n` cells of a rung that play on, from `w`: a win adds a cell's chance times
/// kWin to `up`, a loss puts it times kLose in `down` (the rows of the cells a win and a loss
/// lead to, three distinct rows), and the cell is cleared. Returns the chance going on, summed
/// in four lanes (cell j of each four into lane j, the last cells into lane 0): one running sum
/// makes the loop wait on each addition (measured some 3 times slower on the long int goal).
/// `held` counts the cells that held a chance. The four lanes are two pairs: the compiler does
/// not pack them itself (it would have to reorder the sums), and packed they take a call on the
/// long int goal from 13.6M instructions to 7.6M (2.5 ms to 1.5 ms).
double spin_cells(double* __restrict w, double* __restrict up, double* __restrict down,
                  std::size_t n, std::size_t& held) {
    const Pair win_share = {kWin, kWin}, loss_share = {kLose, kLose}, zero = {0.0, 0.0};
    Pair low = zero, high = zero;  // lanes 0 and 1, lanes 2 and 3
    PairCount count = {0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Pair x0 = load(w + i), x1 = load(w + i + 2);
        const Pair win0 = x0 * win_share, loss0 = x0 * loss_share;
        const Pair win1 = x1 * win_share, loss1 = x1 * loss_share;
        store(up + i, load(up + i) + win0);
        store(up + i + 2, load(up + i + 2) + win1);
        store(down + i, loss0);
        store(down + i + 2, loss1);
        low += win0 + loss0;
        high += win1 + loss1;
        count -= (x0 != zero) + (x1 != zero);  // a true comparison is -1 in each lane
        store(w + i, zero);
        store(w + i + 2, zero);
    }
    double lane[4] = {low[0], low[1], high[0], high[1]};
    held += static_cast<std::size_t>(count[0] + count[1]);
    for (; i < n; ++i) {
        const double x = w[i];
        const double win = x * kWin, loss = x * kLose;
        up[i] += win;
        down[i] = loss;
        lane[0] += win + loss;
        held += x != 0.0;
        w[i] = 0.0;
    }
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

/// The chances of the paths by rung and cell, now and after the spin being walked, with the
/// cells of each rung that may hold a chance, [first, second): what both walks on rows keep.
struct Rows {
    std::vector<std::vector<double>> now, next;
    std::vector<std::pair<std::size_t, std::size_t>> box, next_box;

    /// Rows of `cells` zeros for `rungs` rungs, every path at rung 0 in cell `start`.
    void reset(std::size_t rungs, std::size_t cells, std::size_t start) {
        for (auto* set : {&now, &next}) {
            set->assign(rungs, {});
            for (auto& row : *set) row.assign(cells, 0.0);
        }
        box.assign(rungs, {0, 0});
        next_box.assign(rungs, {0, 0});
        now[0][start] = 1.0;
        box[0] = {start, start + 1};
    }

    /// A spin's end: the rows it wrote made the rows read.
    void turn() {
        now.swap(next);
        box.swap(next_box);
    }
};

/// The walk on a grid, for a whole positive stake: every balance a path holds is the initial
/// balance plus a whole number of bottom stakes, so the paths at rung k are an array of chances
/// by cell, and a spin moves each array as a whole (a win up by the stake's cells, a loss down).
/// Chosen when the rules, asked at every cell the walk uses, give exactly the neighbouring
/// cells' numbers and each rung's loop test holds on one run of cells; it must then equal the
/// walk by balances (`tests/test_odds_distribution_simulated.py`). Measured on the benchmark's
/// long int goal: 1.5 ms (2.8 ms before its cells moved in pairs) against the walk by
/// balances' 6.8 ms, whose cost is a lookup of the climb per path and spin.
/// The same grid walks a float plan's spins with a cell per level (on_levels), where drifting
/// balances leave no cell one stake from the next: on the long float plan, 0.23 s of its 1 s
/// (the level walk most of the rest), where the walk by balances would take about 2 hours.
class Grid {
    /// The cells of a rung that play on, [begin, end), and how far a win (to rung 0) and a loss
    /// (to the rung above) move a path's cell.
    struct Pass {
        std::size_t begin, end;
        std::ptrdiff_t up, down;
    };

    /// Cell `cell` moved by `by`.
    static std::size_t moved(std::size_t cell, std::ptrdiff_t by) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cell) + by);
    }

    /// The cells [begin, end) of the first `held` that play on at a rung whose stake is `stake`
    /// (begin == held: none), each landing on the grid: what taking the stake leaves `d` cells
    /// below, the win `d` cells above. False where one does not, or two runs of cells play on.
    bool rung_cells(const Num& stake, std::size_t d, const Limits& limits, std::size_t held,
                    std::size_t& begin, std::size_t& end) const {
        const std::size_t cells = values_.size();
        for (std::size_t i = 0; i < held; ++i) {
            const Num after = rules::staked(values_[i], stake);
            const bool plays = rules::keeps_playing(values_[i], after, limits.floor, limits.target);
            if (!plays) {
                if (begin != held && end == held) end = i;
                continue;
            }
            if (end != held) return false;  // a second run of cells playing on
            if (begin == held) begin = i;
            if (i < d || i + d >= cells) return false;
            if (!after.same(values_[i - d])) return false;
            // The payout is asked for only where a path plays on (it is then within the grid's
            // span, far from the integers' limit).
            if (!rules::won(after, stake).same(values_[i + d])) return false;
        }
        return true;
    }

    /// The cells of rung k's stake, `d`: false where the rules' stake is not a whole positive
    /// number of bottom stakes (the grid cannot hold it) or leaves the engine's integers.
    static bool cells_of(Stakes& stakes, std::size_t k, const Num& bottom, std::size_t& d) {
        Num stake;
        try {
            stake = stakes[k];
        } catch (const Overflow&) {
            return false;
        }
        if (stake.is_float || stake.i <= 0 || stake.i % bottom.i != 0) return false;
        d = static_cast<std::size_t>(stake.i / bottom.i);
        return true;
    }

    /// The most cells a won climb moves its start up by (one at rung 0, whose stake is one
    /// cell), over the rungs whose stakes span at most `span` cells, the floor's distance to the
    /// target (a larger stake is never placed): a climb won on rung k lands its stake's cells
    /// above the path, which stands the stakes below it beneath the start. One on every rung
    /// where a lost stake doubles. False where a won climb would not move up.
    static bool ladder_shape(Stakes& stakes, const Num& bottom, double span,
                             std::size_t& most_net) {
        std::size_t lost = 0, d = 0;
        most_net = 1;
        for (std::size_t k = 0; cells_of(stakes, k, bottom, d) && static_cast<double>(d) <= span;
             ++k) {
            if (d <= lost) return false;
            most_net = std::max(most_net, d - lost);
            lost += d;
        }
        return true;
    }

public:
    /// Whether the plan's balances lie on the grid, set up if so.
    bool fits(const Plan& plan, const Num& bottom, const Limits& limits) {
        if (bottom.is_float || bottom.i <= 0) return false;
        const double s0 = static_cast<double>(bottom.i);
        const double init = plan.initial_balance.as_double();
        // The cells from a stake below the floor to the largest win from below the target
        // (a start that plays on moves up `most_net` cells at most).
        Stakes stakes;
        stakes.reset(bottom);
        std::size_t most_net = 0;
        const double span = std::ceil((limits.target.as_double() - limits.floor.as_double()) / s0);
        if (!ladder_shape(stakes, bottom, std::min(span, kMaxCells), most_net)) return false;
        const double low = std::floor((limits.floor.as_double() - init) / s0) - 1.0;
        const double high = std::ceil((limits.target.as_double() - init) / s0) + 1.0 +
                            static_cast<double>(most_net);
        if (!(low > -kMaxCells && high < kMaxCells && high - low < kMaxCells)) return false;
        first_ = static_cast<std::int64_t>(std::min(low, 0.0));
        const std::int64_t last = static_cast<std::int64_t>(std::max(high, 0.0));
        const std::size_t cells = static_cast<std::size_t>(last - first_ + 1);
        values_.clear();
        for (std::int64_t i = first_; i <= last; ++i)
            values_.push_back(i == 0 ? plan.initial_balance
                                     : add(plan.initial_balance, Num::integer(bottom.i * i)));
        // A won climb moves its start up a cell or more: it moves on where the cells ascend.
        for (std::size_t i = 0; i + 1 < cells; ++i)
            if (!rules::moves_on(limits.rising, values_[i], values_[i + 1])) return false;
        // Each rung's cells that play on, and the cells a win and a loss lead to. A path at rung
        // k stands the cells of the stakes below it (`lost`) beneath its climb's start, a start
        // that played on: below `top`, one above the highest such start that can be reached,
        // so the cells from top - lost up are never held at rung k.
        origin_ = static_cast<std::size_t>(-first_);
        balances_ = true;
        pass_.clear();
        std::size_t top = 0, lost = 0;
        for (std::size_t k = 0;; ++k) {
            const std::size_t held = k == 0 ? cells : top > lost ? top - lost : 0;
            if (held == 0) break;  // no path reaches rung k
            std::size_t d = 0;
            if (!cells_of(stakes, k, bottom, d)) return false;
            std::size_t begin = held, end = held;
            if (!rung_cells(stakes[k], d, limits, held, begin, end)) return false;
            if (begin == held) break;  // every path at rung k ends
            const auto shift = static_cast<std::ptrdiff_t>(d);
            pass_.push_back({begin, end, shift, -shift});
            // The starts that play on lie below `end`; above the initial balance's, a won
            // climb reaches them from one that played on; below it, any can be.
            if (k == 0)
                top = origin_ >= begin && origin_ < end ? end
                      : begin < origin_                 ? std::min(end, origin_)
                                                        : 0;
            lost += d;
        }
        return true;
    }

    /// Sets the grid up on the levels of `ends`: cell l is level l at every rung, a win moves a
    /// path up one level to rung 0, a loss keeps its level and climbs a rung, and a level's
    /// paths stop at its rung. Whether each rung's playing levels are one run of cells (they
    /// are where the balances rise with the level: the loop test's two sides are monotone).
    bool on_levels(const LevelEnds& ends) {
        balances_ = false;
        origin_ = 0;
        levels_ = ends.end.size();
        pass_.clear();
        for (std::uint32_t k = 0;; ++k) {
            std::size_t begin = levels_, end = levels_;
            for (std::size_t l = 0; l < levels_; ++l) {
                if (ends.end[l] <= k) {
                    if (begin != levels_ && end == levels_) end = l;
                    continue;
                }
                if (end != levels_) return false;  // a second run of levels playing on
                if (begin == levels_) begin = l;
            }
            if (begin == levels_) return true;  // every path at rung k ends
            // The last level, which nothing reaches, stops at rung 0: a win lands within.
            pass_.push_back({begin, end, 1, 0});
        }
    }

    /// Walks every path until the chance still going is at most `tail`.
    void run(double tail, const Poll& poll, SimulatedRunSpread& out) {
        const std::size_t cells = balances_ ? values_.size() : levels_, rungs = pass_.size() + 1;
        Poller poller;
        poller.reset(poll);
        rows_.reset(rungs, cells, origin_);
        auto &now_ = rows_.now, &next_ = rows_.next;
        auto &box_ = rows_.box, &next_box_ = rows_.next_box;
        std::vector<double> ended_on(cells, 0.0);
        walk_spins(tail, poller, out, [&](std::size_t, Spun& spun) {
            std::size_t up_begin = cells, up_end = 0;  // the box of rung 0 after the spin
            next_box_.assign(rungs, {0, 0});
            for (std::size_t k = 0; k < rungs; ++k) {
                auto [lo, hi] = box_[k];
                if (lo >= hi) continue;
                double* w = now_[k].data();
                const Pass pass = k < pass_.size() ? pass_[k] : Pass{hi, hi, 0, 0};
                const std::size_t plo = std::max(lo, pass.begin),
                                  phi = std::max(plo, std::min(hi, pass.end));
                // The cells outside the run that plays on end here.
                for (std::size_t i = lo; i < hi; ++i) {
                    if (i == plo) i = phi;
                    if (i >= hi) break;
                    if (w[i] == 0.0) continue;
                    ended_on[i] += w[i];
                    spun.ended += w[i];
                    ++spun.states;
                    w[i] = 0.0;
                }
                if (plo >= phi) continue;
                const std::size_t up = moved(plo, pass.up), down = moved(plo, pass.down),
                                  n = phi - plo;
                spun.going += spin_cells(w + plo, next_[0].data() + up, next_[k + 1].data() + down,
                                         n, spun.states);
                next_box_[k + 1] = {down, down + n};
                up_begin = std::min(up_begin, up);
                up_end = std::max(up_end, up + n);
            }
            next_box_[0] = up_begin < up_end ? std::make_pair(up_begin, up_end)
                                             : std::make_pair(std::size_t(0), std::size_t(0));
            rows_.turn();
        });
        if (!balances_) return;  // the level walk lists the final balances
        for (std::size_t i = 0; i < cells; ++i) {
            if (ended_on[i] == 0.0) continue;
            out.final_balances.push_back(values_[i]);
            out.balance_chances.push_back(ended_on[i]);
        }
    }

private:
    static constexpr double kMaxCells = double(1 << 20);

    std::int64_t first_ = 0;   // the cell of values_[0], counted from the initial balance
    std::size_t origin_ = 0;   // the initial balance's index
    std::vector<Num> values_;  // by cell, ascending
    bool balances_ = true;     // the cells are balances (else levels, their finals known)
    std::size_t levels_ = 0;   // the cells, when they are levels
    std::vector<Pass> pass_;   // by rung: the cells playing on
    Rows rows_;                // by cell
};

/// The walk of spin counts by classes (level_classes): a row of chances per rung, by class; a
/// spin takes each class of a rung that plays on to the class its win leads to, at rung 0, and
/// to the rung above, and ends the paths of a class whose climbs stop at that rung.
class ClassGrid {
public:
    /// Walks every path until the chance still going is at most `tail`.
    void run(const LevelClasses& classes, double tail, const Poll& poll, SimulatedRunSpread& out) {
        const std::size_t cells = classes.end.size();
        const std::size_t rungs =
            std::size_t(*std::max_element(classes.end.begin(), classes.end.end())) + 1;
        Poller poller;
        poller.reset(poll);
        rows_.reset(rungs, cells, classes.start);
        auto &now_ = rows_.now, &next_ = rows_.next;
        auto &box_ = rows_.box, &next_box_ = rows_.next_box;
        walk_spins(tail, poller, out, [&](std::size_t, Spun& spun) {
            std::size_t up_begin = cells, up_end = 0;
            next_box_.assign(rungs, {0, 0});
            for (std::size_t k = 0; k < rungs; ++k) {
                const auto [lo, hi] = box_[k];
                double* w = now_[k].data();
                double* up = next_[0].data();
                double* down = k + 1 < rungs ? next_[k + 1].data() : nullptr;
                bool plays = false;
                for (std::size_t i = lo; i < hi; ++i) {
                    const double x = w[i];
                    if (x == 0.0) continue;
                    ++spun.states;
                    w[i] = 0.0;
                    if (classes.end[i] == k) {  // the loop test stops it: a finished run
                        spun.ended += x;
                        continue;
                    }
                    const double win = x * kWin, loss = x * kLose;
                    const std::uint32_t to = classes.won[classes.won_at[i] + k];
                    up[to] += win;
                    up_begin = std::min<std::size_t>(up_begin, to);
                    up_end = std::max<std::size_t>(up_end, to + 1);
                    down[i] = loss;
                    spun.going += win + loss;
                    plays = true;
                }
                if (plays) next_box_[k + 1] = {lo, hi};
            }
            if (up_begin < up_end) next_box_[0] = {up_begin, up_end};
            rows_.turn();
        });
    }

private:
    Rows rows_;  // by class
};

/// The most balances the walk by classes keeps (each with its wins: some 80 bytes).
constexpr std::size_t kMostClassBalances = std::size_t(1) << 20;

/// The walk simulated_distribution starts with, from the plan alone (the one test that picks
/// it): none for a stake of zero (every path is the same), balances when asked, cells where the
/// rules put every balance on a grid of whole stakes (set up in `grid`), else levels. The walk
/// by levels plays each level's climbs as its rung's where those that stop at another rung are
/// reached with at most the allowance, and goes by classes below; it declines where those
/// levels hold more than kMostClassBalances balances, for the walk by balances: the one place
/// where it finds that it does not apply.
Walk first_spread_walk(const Plan& plan, bool by_balances, Grid& grid) {
    const Num bottom = rules::bottom_stake(plan.base_unit);
    if (rules::never_spins(bottom)) return Walk::none;
    if (by_balances) return Walk::balances;
    Limits limits;
    limits.reset(plan, bottom);
    return grid.fits(plan, bottom, limits) ? Walk::cells : Walk::levels;
}

/// The spread of a run that makes no spin: its initial balance after 0 spins.
void no_spin_spread(const Plan& plan, SimulatedRunSpread& out) {
    out.final_balances.push_back(plan.initial_balance);
    out.balance_chances.push_back(1.0);
    out.first_spins = 0;
    out.spin_chances.push_back(1.0);
    out.tail = out.balance_tail = 0.0;
    out.walked = {Walk::none, 1, 0.0, 0};
}

/// The walk by levels, or false where it declines (see first_spread_walk): every level's
/// climbs played as its rung's from the lowest level on whose climbs that stop at another rung
/// are reached with at most `allowed` in all (levels_by_rung); the levels below it, if any, by
/// classes, which must then hold at most kMostClassBalances balances. With no such climb among
/// those played by their rung, the walk is exact: the walk by classes. The final balances
/// over every run.
bool by_levels(const Plan& plan, const Poll& poll, double tail, double allowed, Grid& grid,
               SimulatedRunSpread& out) {
    // The poll's shares: two fifths for the levels, the rest for the classes and the spins.
    LevelEnds ends;
    level_ends(plan, phase(poll, 0.0, 0.4), ends);
    double misplaced = 0.0;
    const std::size_t below = levels_by_rung(ends, allowed, misplaced);
    // The misplaced chance and the chance left going share the tail (an allowance beyond the
    // default's, for the tests, leaves the spins half of it).
    const double going = tail - std::min(misplaced, tail * kMisplacedShare);
    if (below == 0 && grid.on_levels(ends)) {
        grid.run(going, phase(poll, 0.4, 0.6), out);
        out.walked.walk = Walk::levels;
    } else {
        LevelClasses classes;
        if (!level_classes(plan, phase(poll, 0.4, 0.3), kMostClassBalances, ends, below, classes))
            return false;
        ClassGrid walk;
        walk.run(classes, going, phase(poll, 0.7, 0.3), out);
        out.walked.walk = below == 0 || misplaced > 0.0 ? Walk::levels : Walk::classes;
        out.walked.classes = classes.end.size();
    }
    out.walked.misplaced = misplaced;
    out.final_balances = std::move(ends.final_balances);
    out.balance_chances = std::move(ends.balance_chances);
    out.balance_tail = 0.0;
    return true;
}

}  // namespace
}  // namespace simulated

SimulatedRunSpread simulated_distribution(const Plan& plan, const Poll& poll, double tail,
                                          bool by_balances, std::optional<double> allowance) {
    SimulatedRunSpread out;
    // The success and the means over every path, the tail's included; NoEnd as the run raises
    // it. The poll's shares: the run first (a twentieth), then the walk.
    out.odds = simulated_run(plan, phase(poll, 0.0, 0.05));
    const Poll rest = phase(poll, 0.05, 0.95);
    simulated::Grid grid;
    switch (simulated::first_spread_walk(plan, by_balances, grid)) {
        case Walk::none:
            simulated::no_spin_spread(plan, out);
            return out;
        case Walk::cells:
            grid.run(tail, rest, out);
            out.walked.walk = Walk::cells;
            return out;
        case Walk::levels:
            if (simulated::by_levels(plan, rest, tail,
                                     allowance ? *allowance : tail * kMisplacedShare, grid, out))
                return out;
            break;
        default:
            break;
    }
    simulated::BalanceWalk walk(plan, rest);
    walk.run(tail, out);
    out.walked.walk = Walk::balances;
    return out;
}

}  // namespace odds
