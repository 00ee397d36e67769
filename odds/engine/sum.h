// A running sum of doubles that carries what each addition rounded off: the totals of a run
// add up millions of terms, and a plain running sum loses a rounding of the sum at each one.
#pragma once

namespace odds {

/// A sum with its compensation: the exact roundings of the additions summed apart and added
/// back once. Its value is within about two roundings of the exact sum of the terms (and n
/// times 2**-106 of the terms' magnitudes), where a plain running sum of n terms may be off by
/// n roundings of the sum.
class Sum {
public:
    /// One term added: the sum's own rounding kept in the compensation (Knuth's two-sum,
    /// without a branch on which of the two is larger).
    void add(double x) {
        const double t = sum_ + x;
        const double z = t - sum_;
        carry_ += (sum_ - (t - z)) + (x - z);
        sum_ = t;
    }
    Sum& operator+=(double x) {
        add(x);
        return *this;
    }
    /// The sum, its compensation added once.
    double value() const { return sum_ + carry_; }

private:
    double sum_ = 0.0, carry_ = 0.0;
};

}  // namespace odds
