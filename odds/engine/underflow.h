// Products that underflow, taken on whole steps of the finest grid: the very bits the
// processor's product gives, without the microcode assist it takes for every subnormal operand
// or result (some 150 cycles each here, against one for a normal product).
#pragma once

#include <cmath>
#include <cstdint>

#include "bits.h"
#include "wide.h"

#ifdef AMBER_AVX2
#include <immintrin.h>
#endif

namespace odds {

/// Factors below this (or not finite) have no product taken apart: the scaled product and its
/// rounding error would come near underflow themselves.
constexpr double kLeastApartFactor = 0x1p-900;

/// The weights whose product with `factor` is taken apart: those above zero and below the
/// bound returned. A weight at or above it is normal and so is its product, which the
/// processor takes at full speed: the bound is c / factor rounded, c the least normal double
/// 2**-1022 a unit of its last place up, so that the product is at least
/// c * (1 - 2**-53) > 2**-1022. 0, so that none is, for a factor below kLeastApartFactor.
inline double apart_below(double factor) {
    if (!(factor >= kLeastApartFactor) || !std::isfinite(factor)) return 0.0;
    // Not fmax, a call of the library's: the quotient is a number here.
    const double bound = 0x1.0000000000001p-1022 / factor;
    return bound > 0x1p-1022 ? bound : 0x1p-1022;
}

/// Whether the product of `w` is taken apart against `below` (apart_below): zeros and negative
/// weights are quick as they are.
inline bool taken_apart(double w, double below) { return w > 0.0 && w < below; }

/// w * factor bit for bit as the processor rounds it, for 0 < w < 2**-120 and a factor of at
/// least kLeastApartFactor (as every weight taken apart against apart_below(factor) is). Below
/// 2**-1021 a double's bits count its steps of 2**-1074, the finest grid, and both the
/// subnormals and the binade above them lie on that grid: the product is taken on counts of
/// steps in normal doubles, and rounded to whole steps once.
inline double product_apart(double w, double factor) {
    // 1. The weight as a count of steps: its bits, or (a normal weight) itself scaled by a
    // power of two, exact either way.
    const std::uint64_t bits = bits_of(w);
    constexpr std::uint64_t kFinestGrid = std::uint64_t(1) << 53;  // 2**-1021 in steps
    const double count = bits < kFinestGrid ? static_cast<double>(bits) : w * 0x1p537 * 0x1p537;
    // 2. The product in steps. From 2**53 steps on it is a normal double, rounded to 53 bits
    // as the processor rounds it: scaled back exactly.
    const double hi = count * factor;
    if (hi >= 0x1p53) return hi * 0x1p-537 * 0x1p-537;
    // 3. Rounded to whole steps, ties to even: from 2**52 steps on hi is whole already; below,
    // adding and taking away 2**52 rounds it. hi was rounded once already, and half-steps are
    // doubles there: a half-step left in hi is a tie only when hi is the exact product.
    double steps = hi < 0x1p52 ? (hi + 0x1p52) - 0x1p52 : hi;
    const double left = steps - hi;
    if (std::fabs(left) == 0.5) {
        const double lo = std::fma(count, factor, -hi);  // exact: hi + lo is the product
        if ((left > 0.0 && lo < 0.0) || (left < 0.0 && lo > 0.0)) steps = hi - left;
    }
    // 4. The double of that many steps: its bits are the count.
    return double_of(static_cast<std::uint64_t>(steps));
}

#ifdef AMBER_AVX2
/// Four products w * factor at once, each as the processor rounds it: those taken apart against
/// `below` as product_apart gives them, in AVX2 with a fused multiply-add, every operation on
/// normal doubles only. The steps, on each lane:
/// 1. The plain product, of a weight not taken apart (a 1 in place of one that is).
/// 2. The weight as a count of steps of 2**-1074: a subnormal's bits, read through the
///    significand of 2**52 + bits; a normal weight scaled by 2**1074, exactly.
/// 3. From 2**52 steps on the product is a normal double: the count's product scaled back.
/// 4. Below, count * factor + 2**52 rounded once (the fused multiply-add) is 2**52 plus the
///    exact product rounded to whole steps, ties to even, as the processor rounds a subnormal
///    product; the significand of that sum holds the steps, which are the result's bits.
__attribute__((target("avx2,fma"))) inline __m256d times_apart_avx2(__m256d w, double factor,
                                                                    double below) {
    const __m256d f = _mm256_set1_pd(factor), one = _mm256_set1_pd(1.0);
    const __m256d grid = _mm256_set1_pd(0x1p52);
    const __m256d up = _mm256_set1_pd(0x1p537), down = _mm256_set1_pd(0x1p-537);
    // 1. Taken apart: above zero and below the bound (taken_apart).
    const __m256d apart = _mm256_and_pd(_mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_GT_OQ),
                                        _mm256_cmp_pd(w, _mm256_set1_pd(below), _CMP_LT_OQ));
    const __m256d plain = _mm256_mul_pd(_mm256_blendv_pd(w, one, apart), f);
    // 2. The count of steps.
    const __m256d subnormal = _mm256_cmp_pd(w, _mm256_set1_pd(0x1p-1022), _CMP_LT_OQ);
    const __m256d from_bits = _mm256_sub_pd(_mm256_or_pd(w, grid), grid);
    const __m256d normal_weight = _mm256_andnot_pd(subnormal, apart);
    const __m256d scaled =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_blendv_pd(one, w, normal_weight), up), up);
    const __m256d count = _mm256_blendv_pd(scaled, from_bits, subnormal);
    // 3. A normal product, scaled back.
    const __m256d hi = _mm256_mul_pd(count, f);
    const __m256d whole = _mm256_cmp_pd(hi, grid, _CMP_GE_OQ);
    const __m256d normal =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_blendv_pd(grid, hi, whole), down), down);
    // 4. A subnormal product, from the steps in the significand.
    const __m256d sum = _mm256_fmadd_pd(count, f, grid);
    const __m256d steps =
        _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_castpd_si256(sum), _mm256_castpd_si256(grid)));
    return _mm256_blendv_pd(plain, _mm256_blendv_pd(steps, normal, whole), apart);
}
#endif

}  // namespace odds
