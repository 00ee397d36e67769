// The engine on its own, with no interpreter: small plans whose odds are worked out by hand,
// the interpreter's rounding and comparisons, the band, the job a walk's threads run aside. Exits
// non-zero on the first failure.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bits.h"
#include "crew.h"
#include "engine.h"
#include "live/strip.h"
#include "underflow.h"

namespace {

int failures = 0;

/// Records a failed expectation with its line.
void expect(bool ok, const char* what, int line) {
    if (!ok) {
        std::fprintf(stderr, "engine_test.cpp:%d: failed: %s\n", line, what);
        ++failures;
    }
}
#define EXPECT(x) expect((x), #x, __LINE__)

/// Whether two figures agree to 1e-12.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * (1.0 + std::fabs(b)); }

using odds::Num;

/// Python's round(x, 2) and the exact comparisons of ints and floats.
void check_numbers() {
    // round(x, 2): ties to even on the exact binary value, signs kept.
    EXPECT(odds::round2(0.125) == 0.12);
    EXPECT(odds::round2(0.375) == 0.38);
    EXPECT(odds::round2(2.675) == 2.67);
    EXPECT(odds::round2(100.005) == 100.0);
    EXPECT(std::signbit(odds::round2(-0.001)));
    EXPECT(odds::round2(1e15 + 0.125) == 1e15 + 0.125);
    // Integers against doubles compare exactly, not through a conversion.
    EXPECT(odds::lt(Num::real(9007199254740992.0), Num::integer(9007199254740993)));
    EXPECT(odds::eq(Num::integer(3), Num::real(3.0)));
    EXPECT(odds::sub(Num::integer(5), Num::real(0.5)).is_float);
}

/// A simulated run and live sessions small enough to be worked out by hand, and the walk by
/// cents against the replay.
void check_runs() {
    // Balance 10, goal 1, loss limit 1, stake 1: one spin; a win ends at 11, a loss at 9
    // (the doubled stake 2 can no longer be lost).
    odds::Plan one{Num::integer(1), Num::integer(10), Num::integer(1), Num::integer(1)};
    odds::SimulatedRunOdds s = odds::simulated_run(one, nullptr);
    EXPECT(near(s.success, 18.0 / 37.0));
    EXPECT(near(s.expected_spins, 1.0));
    EXPECT(near(s.expected_final_balance, (18.0 * 11 + 19.0 * 9) / 37.0));
    EXPECT(near(s.expected_staked, 1.0));

    // The same session with the floor at 8.5: a loss leaves 9, and the rung above (2) would
    // go below the floor: "Lost" (9 - 1 < 8.5). A zero at a la partage table gives 0.5 back:
    // 9.5 - 2 is below the floor too, 9.5 - 1 is not: "Table Limit".
    odds::Plan wide{Num::integer(1), Num::integer(10), Num::integer(1), Num::real(1.5)};
    odds::LiveRunOdds l = odds::live_run(wide, Num::real(INFINITY), false, nullptr);
    EXPECT(near(l.won, 18.0 / 37.0) && near(l.lost, 19.0 / 37.0) && l.tied == 0.0);
    EXPECT(near(l.expected_spins, 1.0) && near(l.expected_staked, 1.0));
    // The stake refunded in half on zero was placed all the same.
    odds::LiveRunOdds p = odds::live_run(wide, Num::real(INFINITY), true, nullptr);
    EXPECT(near(p.lost, 18.0 / 37.0) && near(p.table_limit, 1.0 / 37.0));
    EXPECT(near(p.expected_final_balance, (18.0 * 11 + 18.0 * 9 + 9.5) / 37.0));
    EXPECT(near(p.expected_staked, 1.0));
    // A table maximum below the stake: no stake at all, "Tied".
    odds::LiveRunOdds t = odds::live_run(one, Num::real(0.5), false, nullptr);
    EXPECT(t.tied == 1.0 && t.expected_spins == 0.0 && t.expected_staked == 0.0);

    // Walked densely by cents and replayed balance by balance, a session at a la partage
    // table with drifting stakes and refunds gives the same odds.
    odds::Plan drift{Num::real(0.35), Num::real(30.75), Num::real(3.5), Num::real(12)};
    odds::LiveRunOdds dense = odds::live_run(drift, Num::real(20), true, nullptr);
    EXPECT(dense.walked.walk == odds::Walk::cents);
    odds::LiveRunOdds replay = odds::live_run(drift, Num::real(20), true, nullptr, true);
    EXPECT(replay.walked.walk == odds::Walk::replay);
    EXPECT(near(dense.won, replay.won) && near(dense.lost, replay.lost));
    EXPECT(near(dense.tied, replay.tied) && near(dense.table_limit, replay.table_limit));
    EXPECT(near(dense.expected_spins, replay.expected_spins));
    EXPECT(near(dense.expected_final_balance, replay.expected_final_balance));
    EXPECT(near(dense.expected_staked, replay.expected_staked));
}

/// The chance still going of the walk by cents.
void check_chance_going() {
    // The chance still going of the walk by cents, where its value is read (at most the tail,
    // or at least where the walk goes on from it by differences): the weights in order, one
    // addition at a time, not the sum in lanes that decides the stop test elsewhere. The
    // weights below sum otherwise in lanes: a large one, then many too small for its last bit,
    // which the lanes gather.
    {
        std::vector<double> w(64, 1e-29);
        w[0] = 9e-13;
        double in_order = 0.0, lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < w.size(); ++i) {
            in_order += w[i];
            lanes[i % 8] += w[i];
        }
        const double in_lanes = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                                ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        EXPECT(in_lanes != in_order);  // the case tells the two sums apart
        const std::vector<odds::live::Stretch> rows{{w.data(), 64, 1.0}};
        EXPECT(odds::live::chance_going(rows, 1e-12, 1e-9) == in_order);
        EXPECT(odds::live::chance_going(rows, 1e-15, 9e-13) == in_order);
        // Between the two, only the stop test reads it: within its margin, either sum.
        const double between = odds::live::chance_going(rows, 1e-15, 1e-9);
        EXPECT(between == in_order || between == in_lanes);
    }
}

/// The flat baseline: the gambler's ruin, no stake at all, and amounts near the largest float.
void check_flat() {
    // The flat baseline from 1000 with a stake of 1, 100 up and 100 down: the gambler's ruin,
    // whose chance of the goal is (1 - r**100) / (1 - r**200) with r = 19/18 and whose mean
    // length is 37 * (100 - 200 * won) spins (a spin's drift is -1/37).
    odds::Plan ruin{Num::integer(1), Num::integer(1000), Num::integer(100), Num::integer(100)};
    odds::FlatRunOdds f = odds::flat_run(ruin, false, nullptr);
    const double r = 19.0 / 18.0;
    const double won = (1.0 - std::pow(r, 100)) / (1.0 - std::pow(r, 200));
    EXPECT(near(f.won, won) && near(f.expected_spins, 37.0 * (100.0 - 200.0 * won)));
    EXPECT(near(f.expected_final_balance, 900.0 + 200.0 * won));
    EXPECT(f.expected_staked == f.expected_spins);
    // A stake that cannot be lost within the floor: nothing is staked.
    odds::Plan steep{Num::integer(2), Num::integer(10), Num::integer(1), Num::real(1.5)};
    odds::FlatRunOdds none = odds::flat_run(steep, true, nullptr);
    EXPECT(none.won == 0.0 && none.expected_spins == 0.0 && none.expected_final_balance == 10.0);
    // Amounts near the largest float, whose stake in cents overflows: refused by the count of
    // the span before a single balance is walked (the walk polls every 4096 of them).
    odds::Plan huge{Num::real(1e307), Num::real(1e308), Num::real(1e308), Num::real(1e308)};
    int polls = 0;
    bool refused = false;
    try {
        odds::flat_run(huge, false, [&polls](double) { ++polls; });
    } catch (const std::length_error&) {
        refused = true;
    }
    EXPECT(refused && polls == 0);
    // A span of a few such stakes is solved.
    odds::Plan few{Num::real(1e307), Num::real(1e307), Num::real(1e307), Num::real(1e307)};
    odds::FlatRunOdds stakes = odds::flat_run(few, false, nullptr);
    EXPECT(stakes.expected_spins >= 1.0 && stakes.won > 0.0);
}

/// The binomial band of the estimate.
void check_band() {
    // The band of a certain and of an impossible success, and its ends for one half.
    EXPECT(odds::binomial_band(0.0, 100, 0.95) == std::make_pair(0L, 0L));
    EXPECT(odds::binomial_band(1.0, 100, 0.95) == std::make_pair(100L, 100L));
    std::pair<long, long> half = odds::binomial_band(0.5, 10000, 0.95);
    EXPECT(half.first == 4902 && half.second == 5098);
}

}  // namespace

/// Whether product_apart gives the processor's own product of `w` and `f`, bit for bit.
bool same_product_apart(double w, double f) {
    return odds::bits_of(odds::product_apart(w, f)) == odds::bits_of(w * f);
}

#ifdef AMBER_AVX2
/// Whether times_apart_avx2 gives the processor's own products of the four weights `w` and
/// `f`, bit for bit: against the bound for `f`, and with none taken apart.
__attribute__((target("avx2,fma"))) bool same_products_wide(const double w[4], double f) {
    for (const double below : {odds::apart_below(f), 0.0}) {
        double got[4];
        _mm256_storeu_pd(got, odds::times_apart_avx2(_mm256_loadu_pd(w), f, below));
        for (int i = 0; i < 4; ++i)
            if (odds::bits_of(got[i]) != odds::bits_of(w[i] * f)) return false;
    }
    return true;
}
#endif

/// Products that underflow taken apart: ties on the finest grid to even, a product a shade off
/// a tie, results in the first normal binade and beyond it, and pairs drawn over the range
/// where products are taken apart, each against the processor's own product.
void check_products_apart() {
    const double step = odds::double_of(1);  // 2**-1074
    struct Case {
        double w, f;
    };
    const Case cases[] = {
        {3 * step, 0.5},                          // 1.5 steps: 2, the even one
        {5 * step, 0.5},                          // 2.5 steps: 2
        {7 * step, 0.25},                         // 1.75 steps: 2
        {step, 0.5},                              // half a step: 0
        {0x1p-1030 * 3, 1.0 / 3.0},               // a third of a subnormal
        {0x1p-1022, 0.75},                        // the least normal weight, a subnormal product
        {0x1.8p-1015, 0x1p-10},                   // a normal weight, a subnormal product
        {0x1.fffffffffffffp-1022, 0.9999999999},  // a product just below 2**-1021
        {0x1p-1001, 0x1.8p-20},                   // a product beyond the first normal binade
        {0x1p-1070, 0x1p-900},                    // the least factor taken apart
        {odds::double_of((std::uint64_t(1) << 52) - 1), 0.5 + 0x1p-53},  // the largest subnormal
    };
    for (const Case& c : cases) EXPECT(same_product_apart(c.w, c.f));
    // Weights below the bound only: 1 is never taken apart, nor zero, nor a negative weight,
    // nor any against a factor too small for the scaled product; a weight whose product is
    // subnormal is, and one whose product is two units above the least normal is not.
    EXPECT(!odds::taken_apart(1.0, odds::apart_below(0.5)));
    EXPECT(!odds::taken_apart(0.0, odds::apart_below(0.5)));
    EXPECT(!odds::taken_apart(-step, odds::apart_below(0.5)));
    EXPECT(!odds::taken_apart(step, odds::apart_below(0x1p-901)));
    EXPECT(odds::taken_apart(0x1.fffffffffffffp-1022, odds::apart_below(0.5)));
    EXPECT(!odds::taken_apart(0x1.0000000000002p-1021, odds::apart_below(0.5)));
    // Drawn pairs: subnormal and small normal weights, against factors with short significands
    // (which make exact ties and products a shade off them) and long ones.
    std::uint64_t state = 20240517;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    };
    const auto factor = [&next](int i) {
        const std::uint64_t draw = next();
        double f = static_cast<double>(draw | 1) * 0x1p-53;  // in (0, 1), 53 bits
        if (i % 3 == 1) f = static_cast<double>((draw >> 40) | 1) * 0x1p-13;
        if (i % 3 == 2) f = std::ldexp(1.0 + static_cast<double>(draw % 8) / 8, -int(draw % 40));
        return f;
    };
    const auto weight = [&next](int i) {
        std::uint64_t bits = next() % (std::uint64_t(1) << 53);
        if (i % 5 == 0) bits = next() % 4096;
        if (i % 5 == 1) bits = (std::uint64_t(2 + next() % 60) << 52) | (next() & 0xfffffffffffff);
        return odds::double_of(bits);
    };
    int wrong = 0;
    for (int i = 0; i < 200000; ++i) {
        const double f = factor(i);
        const double w = weight(i);
        if (f >= odds::kLeastApartFactor && !same_product_apart(w, f)) ++wrong;
    }
    EXPECT(wrong == 0);
#ifdef AMBER_AVX2
    // The same four at a time where the processor has AVX2 and FMA: each case beside a zero,
    // its negative and the least normal weight, then four drawn weights a drawn factor.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        for (const Case& c : cases) {
            const double w[4] = {c.w, 0.0, -c.w, 0x1p-1022};
            EXPECT(same_products_wide(w, c.f));
        }
        int wrong_wide = 0;
        for (int i = 0; i < 50000; ++i) {
            const double f = factor(i);
            const double w[4] = {weight(i), weight(i + 1), weight(i + 2), weight(i + 3)};
            if (f >= odds::kLeastApartFactor && !same_products_wide(w, f)) ++wrong_wide;
        }
        EXPECT(wrong_wide == 0);
    }
#endif
}

/// A job aside beside a crew's rounds: its output read once it is in, what it throws rethrown
/// on the calling thread, and a job still running when the crew ends stopped by it.
void check_crew_aside() {
    using clock = std::chrono::steady_clock;
    for (unsigned threads : {1u, 3u}) {
        odds::Crew crew(threads);
        std::int64_t aside = 0;
        crew.aside([&aside] {
            for (std::int64_t i = 1; i <= 100000; ++i) aside += i;
        });
        // The rounds go on meanwhile, over the other threads.
        std::vector<long> pieces(64, 0);
        crew.run(pieces.size(), [&pieces](std::size_t i) { pieces[i] = static_cast<long>(i); });
        EXPECT(pieces[63] == 63);
        crew.join_aside([] {});
        EXPECT(crew.aside_done() && aside == 5000050000);
    }
    {
        odds::Crew crew(2);
        crew.aside([] { throw std::runtime_error("aside failed"); });
        bool rethrown = false;
        try {
            crew.join_aside([] {});
        } catch (const std::runtime_error& e) {
            rethrown = std::string(e.what()) == "aside failed";
        }
        EXPECT(rethrown);
    }
    {
        // What the waiting caller's poll throws leaves join_aside; the crew's end then stops
        // the job, which looks at stopping().
        std::atomic<bool> stopped{false};
        const clock::time_point started = clock::now();
        bool left = false;
        try {
            odds::Crew crew(2);
            crew.aside([&crew, &stopped, started] {
                while (clock::now() - started < std::chrono::seconds(20))
                    if (crew.stopping()) {
                        stopped = true;
                        return;
                    }
            });
            crew.join_aside([] { throw std::runtime_error("stop"); });
        } catch (const std::runtime_error&) {
            left = true;
        }
        EXPECT(left && stopped);
        EXPECT(clock::now() - started < std::chrono::seconds(5));
    }
}

int main() {
    check_numbers();
    check_crew_aside();
    check_products_apart();
    check_runs();
    check_chance_going();
    check_flat();
    check_band();
    if (failures == 0) std::puts("engine: all checks passed");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
