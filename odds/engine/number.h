// The numbers of a run as the interpreter computes them: an exact integer or a double, with
// the interpreter's rules for mixing the two, its exact comparisons and its round(x, 2).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "bits.h"
#include "wide.h"

namespace odds {

// Two doubles as one vector, each lane computed as a double (a class's two ends walked in
// lockstep): the processor's baseline vector width, so that no build needs more. A lane
// compared gives all ones (true) or zero. Only where the compiler has GCC's vector extensions
// (GCC, Clang; AMBER_LANES): elsewhere the walks that use them decline.
#if defined(__GNUC__) || defined(__clang__)
#define AMBER_LANES 1
typedef double Lanes __attribute__((vector_size(16)));
typedef std::int64_t LaneMask __attribute__((vector_size(16)));
typedef std::uint64_t LaneBits __attribute__((vector_size(16)));
#endif
#ifdef AMBER_AVX2
// Four doubles as one vector (both parity classes' two ends at once), for the passes compiled
// for AVX2 alone (wide.h). The rules take them as a Quad: a struct that every calling
// convention passes in memory, with AVX2 or without (its spare slot makes it larger than a
// register), so that no call carries a bare vector of four, whose convention the baseline
// would change. Its operations are always inlined, into the code compiled for AVX2 that alone
// asks them, and compiled as that code is.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef std::int64_t LaneMask4 __attribute__((vector_size(32)));
typedef std::uint64_t LaneBits4 __attribute__((vector_size(32)));
struct Quad {
    Lanes4 v;
    double spare;
};
struct QuadMask {
    LaneMask4 m;
    std::int64_t spare;
};
// The comparisons and joins of lanes, each lane as the vectors of two give it, so that a rule
// of rules.h written with any of them holds for four lanes too.
[[gnu::always_inline]] inline QuadMask operator<(const Quad& a, const Quad& b) {
    return {a.v < b.v, 0};
}
[[gnu::always_inline]] inline QuadMask operator<=(const Quad& a, const Quad& b) {
    return {a.v <= b.v, 0};
}
[[gnu::always_inline]] inline QuadMask operator>(const Quad& a, const Quad& b) {
    return {a.v > b.v, 0};
}
[[gnu::always_inline]] inline QuadMask operator>=(const Quad& a, const Quad& b) {
    return {a.v >= b.v, 0};
}
[[gnu::always_inline]] inline QuadMask operator&&(const QuadMask& a, const QuadMask& b) {
    return {a.m && b.m, 0};
}
[[gnu::always_inline]] inline QuadMask operator||(const QuadMask& a, const QuadMask& b) {
    return {a.m || b.m, 0};
}
[[gnu::always_inline]] inline Quad operator-(const Quad& a, double b) { return {a.v - b, 0.0}; }
[[gnu::always_inline]] inline Quad operator+(const Quad& a, double b) { return {a.v + b, 0.0}; }
#endif

/// An amount too large for the engine's exact integers (the interpreter's are unbounded).
struct Overflow : std::overflow_error {
    using std::overflow_error::overflow_error;
};

/// An amount as the caller passed it, or a value the run computed from amounts: an integer
/// while every operand so far was an integer, a double as soon as one was a double.
struct Num {
    bool is_float = false;
    std::int64_t i = 0;
    double f = 0.0;

    static Num integer(std::int64_t v) {
        Num n;
        n.i = v;
        return n;
    }
    static Num real(double v) {
        Num n;
        n.is_float = true;
        n.f = v;
        return n;
    }

    /// The value as a double, converted as the interpreter converts an int (nearest, ties even).
    double as_double() const { return is_float ? f : static_cast<double>(i); }
    /// The same object kind and value bit for bit (a key for merging paths).
    bool same(const Num& o) const {
        return is_float == o.is_float && (is_float ? bits_of(f) == bits_of(o.f) : i == o.i);
    }
};

/// A number's identity as a key: its kind, then its value's bits. Equal keys are the same
/// number of the same kind (1000 and 1000.0 differ: their runs may differ in what follows); the
/// order groups equal numbers and is not a numeric one.
inline std::pair<bool, std::uint64_t> identity(const Num& n) {
    return n.is_float ? std::make_pair(true, bits_of(n.f))
                      : std::make_pair(false, static_cast<std::uint64_t>(n.i));
}

/// The key of a number's identity in a hash map.
struct IdentityHash {
    std::size_t operator()(const std::pair<bool, std::uint64_t>& key) const {
        // The bits of nearby doubles differ in their low bits: a multiplicative mix spreads them.
        const std::uint64_t mixed =
            (key.second ^ (key.first ? 0x9e3779b97f4a7c15ULL : 0)) * 0xbf58476d1ce4e5b9ULL;
        return static_cast<std::size_t>(mixed ^ (mixed >> 31));
    }
};

/// The bound of the engine's exact integers: they stay well inside int64, every stake and
/// balance is checked against it, so a sum or difference of two of them can never wrap.
constexpr std::int64_t kIntLimit = std::int64_t(1) << 62;

namespace detail {

[[noreturn]] inline void too_large() {
    throw Overflow("an integer amount of the run leaves the engine's exact range (|x| < 2**62)");
}

inline std::int64_t checked(std::int64_t v) {
    if (v >= kIntLimit || v <= -kIntLimit) too_large();
    return v;
}

/// -1, 0 or 1 as the integer a is below, equal to or above the double b; exact, like the
/// interpreter's int/float comparison (b is never NaN here).
inline int compare_int_double(std::int64_t a, double b) {
    if (b >= 9223372036854775808.0) return -1;  // 2**63 and above, +inf included
    if (b < -9223372036854775808.0) return 1;   // below -2**63, -inf included
    double fb = std::floor(b);
    std::int64_t ib = static_cast<std::int64_t>(fb);
    if (a < ib) return -1;
    if (a > ib) return 1;
    return b > fb ? -1 : 0;
}

}  // namespace detail

/// a + b with the interpreter's types.
inline Num add(const Num& a, const Num& b) {
    if (!a.is_float && !b.is_float) return Num::integer(detail::checked(a.i + b.i));
    return Num::real(a.as_double() + b.as_double());
}
/// a - b with the interpreter's types.
inline Num sub(const Num& a, const Num& b) {
    if (!a.is_float && !b.is_float) return Num::integer(detail::checked(a.i - b.i));
    return Num::real(a.as_double() - b.as_double());
}
/// a * 2, the doubled stake.
inline Num twice(const Num& a) {
    if (!a.is_float) return Num::integer(detail::checked(a.i * 2));
    return Num::real(a.f * 2.0);
}
/// 2 ** k * a: an exact power of two times the base unit.
inline Num pow2_times(int k, const Num& a) {
    if (k >= 62) {
        if (!a.is_float) {
            if (a.i == 0) return Num::integer(0);
            detail::too_large();
        }
        if (k > 1023) detail::too_large();  // the power itself has no double
        return Num::real(std::ldexp(1.0, k) * a.f);
    }
    std::int64_t p = std::int64_t(1) << k;
    if (!a.is_float) {
        if (a.i != 0 && (a.i >= kIntLimit / p || a.i <= -kIntLimit / p)) detail::too_large();
        return Num::integer(a.i * p);
    }
    return Num::real(static_cast<double>(p) * a.f);
}
/// a * x for a double factor x (the 0.5 of a half-stake refund).
inline Num times(const Num& a, double x) { return Num::real(a.as_double() * x); }

/// -1, 0 or 1 for a < b, a == b, a > b, exactly as the interpreter compares the two numbers.
inline int compare(const Num& a, const Num& b) {
    if (!a.is_float && !b.is_float) return (a.i > b.i) - (a.i < b.i);
    if (!a.is_float) return detail::compare_int_double(a.i, b.f);
    if (!b.is_float) return -detail::compare_int_double(b.i, a.f);
    return (a.f > b.f) - (a.f < b.f);
}
inline bool lt(const Num& a, const Num& b) { return compare(a, b) < 0; }
inline bool le(const Num& a, const Num& b) { return compare(a, b) <= 0; }
inline bool ge(const Num& a, const Num& b) { return compare(a, b) >= 0; }
inline bool eq(const Num& a, const Num& b) { return compare(a, b) == 0; }

/// round(x, 2) of a double as the interpreter computes it: x times 100 rounded to an integer
/// on its exact binary value, ties to even, then the double nearest that integer over 100.
inline double round2(double x) {
    if (!std::isfinite(x)) return x;
    double a = std::fabs(x);
    if (a >= 4503599627370496.0) return x;  // 2**52 and above: already an integer
    if (a == 0.0) return x;
    // a = m * 2**-s exactly, with m an integer below 2**53 and s >= 1 (a < 2**52), read off
    // the bits: the significand with its leading bit, and the exponent.
    const std::uint64_t bits = bits_of(a);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
    int s = 1074;  // subnormal
    if (biased != 0) {
        m |= std::uint64_t(1) << 52;
        s = 1075 - biased;
    }
    std::uint64_t scaled = m * 100u;  // below 2**60
    std::uint64_t n;
    if (s >= 64) {
        n = 0;  // below 2**60 / 2**64: under one half
    } else {
        std::uint64_t q = scaled >> s;
        std::uint64_t r = scaled & ((std::uint64_t(1) << s) - 1);
        std::uint64_t half = std::uint64_t(1) << (s - 1);
        n = q + ((r > half || (r == half && (q & 1u))) ? 1u : 0u);
    }
    double y;
    if (n <= (std::uint64_t(1) << 53)) {
        // n and 100 are exact doubles, so one division is already correctly rounded.
        y = static_cast<double>(n) / 100.0;
    } else {
        // Beyond 2**53 the integer itself has no double: the C library reads the exact
        // decimal, correctly rounded.
        char text[40];
        std::snprintf(text, sizeof text, "%llue-2", static_cast<unsigned long long>(n));
        y = std::strtod(text, nullptr);
    }
    return std::copysign(y, x);
}

/// round(x, 2) with the interpreter's types: an integer comes back unchanged.
inline Num round2(const Num& x) { return x.is_float ? Num::real(round2(x.f)) : x; }

}  // namespace odds
