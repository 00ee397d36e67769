// Products that underflow, taken on whole steps of the finest grid: the very bits the
// processor's product gives, without the microcode assist it takes for every subnormal operand
// or result (some 150 cycles each here, against one for a normal product).
#pragma once

#include <cmath>
#include <cstdint>

#include "bits.h"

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
    return std::fmax(0x1p-1022, 0x1.0000000000001p-1022 / factor);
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

}  // namespace odds
