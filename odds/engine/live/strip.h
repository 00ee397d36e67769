// The storage of the live session's walk by cents: arrays of weights on a grid of whole cents,
// the balances they stand for, and the proofs that a stake, win or refund moves a balance by a
// whole number of cents.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../number.h"

namespace odds {
namespace live {

// Amounts below 2**28 keep every balance and stake of a walked session below 2**30, where the
// spacing of doubles is at most 2**-23: kUlp bounds one rounding error with room to spare.
constexpr double kLimit = 268435456.0;    // 2**28
constexpr double kUlp = 1.0 / 4194304.0;  // 2**-22
/// A check of what the ladder's proofs make sure of (ladder.h), failed: a fault of the engine,
/// never of a plan's (a plan outside the proofs is left to another walk before any is taken).
[[noreturn]] inline void unproven(const char* what) {
    throw std::logic_error(std::string("the walk by cents left its proofs: ") + what);
}

/// The double that round(x, 2) gives for n cents: n / 100, correctly rounded.
inline double cents_value(std::int64_t n) { return static_cast<double>(n) / 100.0; }

/// The cents of a two-decimal number (an integer, or the double nearest n / 100), or false.
inline bool cents_of(const Num& x, std::int64_t& n) {
    const auto limit = static_cast<std::int64_t>(kLimit);
    if (!x.is_float) {
        if (x.i >= limit || x.i <= -limit) return false;
        n = x.i * 100;
        return true;
    }
    if (!(std::fabs(x.f) < kLimit)) return false;
    n = std::llround(x.f * 100.0);
    return cents_value(n) == x.f;
}

/// The whole cents k nearest `factor` * s, when adding or taking off `factor` / 100 * s from
/// a balance whose error is at most `slack` cents provably lands k cents away: no half cent
/// is within reach of the errors.
inline bool proven_cents(double s, double factor, double slack, std::int64_t& k) {
    if (!(std::fabs(s) < 2 * kLimit)) return false;
    const double t = s * factor;
    k = std::llround(t);
    const double err = std::fabs(t - static_cast<double>(k)) + std::fabs(t) * 0x1p-52 + slack;
    return err < 0.49;
}

/// The cents the walk's balances can take: offset + i * step for whole i, as every stake, win
/// and refund moves a balance by a multiple of the step. A strip's index i stands for them.
struct Grid {
    std::int64_t offset = 0, step = 1;

    /// The first index whose cents are n or more.
    std::int64_t from(std::int64_t n) const {
        const std::int64_t d = n - offset;
        return d >= 0 ? (d + step - 1) / step : -((-d) / step);
    }
    /// The index of n cents, or INT64_MIN when the grid does not hold them.
    std::int64_t at(std::int64_t n) const {
        if (n == INT64_MIN || (n - offset) % step != 0) return INT64_MIN;
        return (n - offset) / step;
    }
};

/// The balance of a state at index i: its two-decimal value.
struct Plain {
    double offset, step;
    double operator()(double i) const { return (offset + i * step) / 100.0; }
};

/// The balance of a state at index i with a refund added (and not rounded again).
struct Refunded {
    double offset, step, refund;
    double operator()(double i) const { return (offset + i * step) / 100.0 + refund; }
};

/// A stretch of weights as a sum reads them: the `n` weights from `w`, each times `scale`.
struct Stretch {
    const double* w;
    std::int64_t n;
    double scale;
};

/// The sum of the stretches' weights (each times its stretch's scale) in eight lanes: within
/// n * 2**-53 of the true sum (n, the weights, below 2**30), every weight being non-negative.
inline double lanes_sum(const std::vector<Stretch>& rows) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (const Stretch& r : rows) {
        std::int64_t i = 0;
        for (; i + 8 <= r.n; i += 8)
            for (int l = 0; l < 8; ++l) lane[l] += r.scale * r.w[i + l];
        for (; i < r.n; ++i) lane[0] += r.scale * r.w[i];
    }
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) +
           ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

/// The chance still going: the sum of the stretches' weights, each times its stretch's scale,
/// for a walk whose stop test asks whether it is above `tail` and which reads its value where
/// it is at most `tail` (the tail the walk ends on) or at least `read` (a sum the walk goes on
/// from by differences). Where the value is read, it is the weights in order, one addition at a
/// time; elsewhere `quick`, a sum within n * 2**-53 of the true one (lanes_sum, or one of its
/// parts added up), decides the stop test as the in-order sum would: both lie far inside the
/// margin of 1e-6. Measured: the sum one addition at a time, waiting on each, took 8 % of the
/// benchmark's la partage session.
inline double chance_going(const std::vector<Stretch>& rows, double tail, double read,
                           double quick) {
    const double margin = quick * 1e-6;
    if (quick - margin > tail && quick + margin < read) return quick;
    double sum = 0.0;
    for (const Stretch& r : rows)
        for (std::int64_t i = 0; i < r.n; ++i) sum += r.scale * r.w[i];
    return sum;
}

/// chance_going with the sum in lanes.
inline double chance_going(const std::vector<Stretch>& rows, double tail, double read) {
    return chance_going(rows, tail, read, lanes_sum(rows));
}

/// Weights on the grid: w[i] belongs to the index origin + i.
struct Strip {
    std::int64_t origin = 0;
    std::vector<double> w;

    std::int64_t end() const { return origin + static_cast<std::int64_t>(w.size()); }
    bool empty() const { return w.empty(); }

    /// Zeros over [lo, hi), reusing the storage.
    void reset(std::int64_t lo, std::int64_t hi) {
        origin = lo;
        w.assign(static_cast<std::size_t>(std::max<std::int64_t>(hi - lo, 0)), 0.0);
    }

    /// Drops the zero weights at both ends.
    void trim() {
        std::size_t lo = 0, hi = w.size();
        while (lo < hi && w[lo] == 0.0) ++lo;
        while (hi > lo && w[hi - 1] == 0.0) --hi;
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(hi), w.end());
        w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(lo));
        origin += static_cast<std::int64_t>(lo);
    }

    /// dst[n + shift] += factor * w[n] for the cents n in [lo, hi) of this strip (dst covers
    /// them); returns the sum of those weights.
    double add_to(Strip& dst, std::int64_t lo, std::int64_t hi, std::int64_t shift,
                  double factor) const {
        lo = std::max(lo, origin);
        hi = std::min(hi, end());
        if (lo >= hi) return 0.0;
        if (lo + shift < dst.origin || hi + shift > dst.end()) unproven("a strip's move");
        const double* in = w.data() + (lo - origin);
        double* out = dst.w.data() + (lo + shift - dst.origin);
        const std::size_t count = static_cast<std::size_t>(hi - lo);
        // Two running sums: one would wait on its own last addition at every weight.
        double s0 = 0.0, s1 = 0.0;
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2) {
            out[i] += factor * in[i];
            out[i + 1] += factor * in[i + 1];
            s0 += in[i];
            s1 += in[i + 1];
        }
        if (i < count) {
            out[i] += factor * in[i];
            s0 += in[i];
        }
        return s0 + s1;
    }

    /// The sum of the weights over the cents [lo, hi).
    double sum(std::int64_t lo, std::int64_t hi) const {
        lo = std::max(lo, origin);
        hi = std::min(hi, end());
        double s0 = 0.0, s1 = 0.0;
        std::int64_t n = lo;
        for (; n + 2 <= hi; n += 2) {
            s0 += w[static_cast<std::size_t>(n - origin)];
            s1 += w[static_cast<std::size_t>(n + 1 - origin)];
        }
        if (n < hi) s0 += w[static_cast<std::size_t>(n - origin)];
        return s0 + s1;
    }
};

}  // namespace live
}  // namespace odds
