// The bits of a double read and written: its sign and exponent field, its binade, and its
// position on that binade's grid.
#pragma once

#include <cstdint>
#include <cstring>

namespace odds {

/// The bits of a double.
inline std::uint64_t bits_of(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

/// The double of these bits.
inline double double_of(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

/// The significand's stored bits: a binade's grid has 2**52 positions.
constexpr int kSignificandBits = 52;
constexpr std::uint64_t kSignificandMask = (std::uint64_t(1) << kSignificandBits) - 1;
/// The implicit leading bit of a normal double: grid positions lie in [2**52, 2**53).
constexpr std::uint64_t kLeadingBit = std::uint64_t(1) << kSignificandBits;
constexpr int kExponentBias = 1023;
constexpr std::uint64_t kExponentMask = 0x7ff;

/// The sign and exponent field of a double (its top 12 bits): equal for two doubles exactly
/// when they share sign and binade.
inline std::uint64_t sign_exponent(double v) { return bits_of(v) >> kSignificandBits; }

/// The biased exponent field of the binade of exponent `exp`.
inline std::uint64_t biased(int exp) { return static_cast<std::uint64_t>(exp + kExponentBias); }

/// Whether a sign and exponent field is a normal double's with a biased exponent at most
/// `finest`: its grid is then at most as fine as that binade's. Plain `&` rather than `&&`:
/// the tracing loops combine these tests without branches.
inline bool normal_at_most(std::uint64_t field, std::uint64_t finest) {
    const std::uint64_t e = field & kExponentMask;
    return (e != 0) & (e <= finest);
}

/// Where a finite normal double lies: its sign and binade, whose grid is 2**(exp - 52).
struct Binade {
    int sign;
    int exp;
    bool operator==(const Binade& o) const { return sign == o.sign && exp == o.exp; }
};

/// The binade of a finite normal double, read off its exponent bits.
inline Binade binade_of(double v) {
    const std::uint64_t field = sign_exponent(v);
    return {(field >> 11) ? -1 : 1, static_cast<int>(field & kExponentMask) - kExponentBias};
}

/// A normal double's position on its binade's grid, from its bits: the significand with the
/// leading bit, in [2**52, 2**53).
inline std::int64_t grid_index(std::uint64_t bits) {
    return static_cast<std::int64_t>((bits & kSignificandMask) | kLeadingBit);
}
inline std::int64_t index_of(double v) { return grid_index(bits_of(v)); }

/// The double at a position of a binade's grid (a position in [2**52, 2**53)).
inline double value_at(const Binade& b, std::int64_t index) {
    const std::uint64_t bits = (b.sign < 0 ? std::uint64_t(1) << 63 : 0) |
                               (biased(b.exp) << kSignificandBits) |
                               (static_cast<std::uint64_t>(index) - kLeadingBit);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace odds
