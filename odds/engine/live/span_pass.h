// The kernel of the live walk by cents' rung pass: one span of a rung's rows walked with its
// terms fixed, compiled for the baseline and for AVX2 (wide.h), one variant for every
// combination of terms.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "../wheel.h"
#include "../wide.h"

// A pass's spans are compiled for the baseline and for AVX2 (wide.h; measured: 8 % off the
// benchmark's la partage session). Their shared body is forced inline into both.
#ifdef AMBER_AVX2
#define AMBER_INLINE __attribute__((always_inline)) inline
#define AMBER_INLINE_LAMBDA __attribute__((always_inline))
#else
#define AMBER_INLINE inline
#define AMBER_INLINE_LAMBDA
#endif

namespace odds {
namespace live {

// The sums a rung's pass runs, each over the spans of its own: the lost stakes that end,
// plain and refunded, of each staked row, and the bottom rung's ready row on the goal.
constexpr int kEndChains = 5, kGoalChain = 4;

// The terms of a span of a rung's pass: which staked rows are on, whether the lost stake
// waits plain or refunded (it ends where it does not), whether the rows that carry a
// refund are walked (la partage), whether the bottom rung's ready row ends on the goal,
// whether any wait is there (outside the waits' ranges, with no lost stake waiting, the
// waits stay zero: measured, walking them there cost a third of the rung whose lost
// stakes all end).
constexpr int kStaked0 = 1, kStaked1 = 2, kPlain = 4, kRefunded = 8, kCarried = 16, kGoal = 32,
              kSit = 64;

/// One span of a rung's pass, its terms fixed: each waiting weight w keeps w * kLose (its
/// hit readies the rung above: that row is read with kWin, see Ready), to which the lost
/// stakes of the staked rows (their weights times scale0 and scale1) are added where they
/// wait, the plain row first, as the moves one by one added them; where they end, they
/// add to the final balances (`ended`, plain, and `refunded`) and their weights to the
/// sums of their spans (`sums`, by kEndChains), one addition at a time in order. Each
/// staked weight's win adds to the bottom row. Beside them, the bottom rung's ready row on
/// the goal (`goal`) ends as it is, onto `reached`. Every row is a different array: restrict
/// lets g++ vectorize the loop without a check for overlap; the sums, which wait on each
/// addition, run beside the pass's loads and stores.
template <int kTerms>
AMBER_INLINE void span_of(const double* __restrict wait0, const double* __restrict wait1,
                          double* __restrict kept0, double* __restrict kept1,
                          double* __restrict bottom, const double* __restrict staked0,
                          const double* __restrict staked1, double* __restrict ended,
                          double* __restrict refunded, const double* __restrict goal,
                          double* __restrict reached, double* sums, std::int64_t n, double plain,
                          double scale0, double scale1) {
    constexpr bool kSits = (kTerms & kSit) != 0;
    constexpr bool kCarries = (kTerms & kCarried) != 0;
    double s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
    for (std::int64_t i = 0; i < n; ++i) {
        double w0 = kSits ? wait0[i] * kLose : 0.0;
        double w1 = 0.0;
        if (kSits && kCarries) w1 = wait1[i] * kLose;
        if (kTerms & kGoal) {
            reached[i] += goal[i];
            s4 += goal[i];
        }
        // A staked weight x: its win, then its lost stake waiting or ending, plain and (at
        // la partage) refunded, the weights that end summed into `plain_sum` and
        // `refund_sum`. Inlined by force: the AVX2 passes must take its body into their
        // own code (as a call it cost the la partage session 13 %).
        const auto stake = [&](double x, double& plain_sum, double& refund_sum)
                               AMBER_INLINE_LAMBDA {
                                   bottom[i] += kWin * x;
                                   if (kTerms & kPlain) {
                                       w0 += plain * x;
                                   } else {
                                       ended[i] += plain * x;
                                       plain_sum += x;
                                   }
                                   if (kTerms & kRefunded) {
                                       w1 += kZero * x;
                                   } else if (kCarries) {
                                       refunded[i] += kZero * x;
                                       refund_sum += x;
                                   }
                               };
        if (kTerms & kStaked0) stake(scale0 * staked0[i], s0, s1);
        if (kTerms & kStaked1) stake(scale1 * staked1[i], s2, s3);
        if (kSits) kept0[i] = w0;
        if (kSits && kCarries) kept1[i] = w1;
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
    sums[4] = s4;
}

/// span_of for the baseline of the target, and for AVX2 (see AMBER_AVX2).
template <int kTerms, class... Args>
void span(Args... args) {
    span_of<kTerms>(args...);
}
#ifdef AMBER_AVX2
template <int kTerms, class... Args>
__attribute__((target("avx2"))) void span_avx2(Args... args) {
    span_of<kTerms>(args...);
}
#endif

/// Every combination of terms, by its flags: the AVX2 variants (`wide`) or the baseline.
using SpanPass = void (*)(const double*, const double*, double*, double*, double*, const double*,
                          const double*, double*, double*, const double*, double*, double*,
                          std::int64_t, double, double, double);
template <std::size_t... kAll>
std::array<SpanPass, sizeof...(kAll)> spans(bool wide, std::index_sequence<kAll...>) {
    using A = const double*;
    using B = double*;
    using N = std::int64_t;
    (void)wide;
#ifdef AMBER_AVX2
    if (wide)
        return {&span_avx2<static_cast<int>(kAll), A, A, B, B, B, A, A, B, B, A, B, B, N, double,
                           double, double>...};
#endif
    return {&span<static_cast<int>(kAll), A, A, B, B, B, A, A, B, B, A, B, B, N, double, double,
                  double>...};
}

}  // namespace live
}  // namespace odds
