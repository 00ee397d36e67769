// The dense blocks of a simulated run's level walked in windows of balances that provably move
// alike, each moved as a whole (a shifted sum of the block) with the arithmetic checked on its
// ends.
#pragma once

#include "walk.h"

namespace odds {
namespace simulated {

/// The walk of dense blocks by windows, with its own scratch.
class Windows {
public:
    explicit Windows(Shared& s) : s_(s) {}
    void reset() { split_parity = false; }
    /// A dense block: its balances with weight, in windows that move alike.
    void walk_block(const Binade& b, const Block& block, Builder& next);
    /// One balance replayed alone (the general step), with this walk's scratch.
    void replay(const Num& balance, double weight, Builder& next) {
        step_balance(s_, one_, balance, weight, next);
    }

    bool split_parity = false;  // a rounding tie split the last window by parity

private:
    enum class Move { moved, parity, split };
    void walk_window(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                     std::size_t step, Builder& next);
    void walk_parities(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                       Builder& next);
    Move move_window(const Binade& b, const Block& block, std::size_t lo, std::size_t hi,
                     std::size_t step, Builder& next);
    int trace_ends(double low, double high, int exp);
    bool ends_alike_in_numbers(double low, double high, int exp);
    void emit(const Binade& b, const double* w, std::size_t count, std::size_t step, double total,
              Builder& next);

    Shared& s_;
    Chain one_, low_, next_, high_;
};

}  // namespace simulated
}  // namespace odds
