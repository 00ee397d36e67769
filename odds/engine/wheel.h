// The chances of one spin of a uniform 37-pocket wheel for an even-money bet.
#pragma once

namespace odds {

/// 18 winning pockets, zero, 18 others; a stake is lost on zero or on another pocket.
constexpr double kWin = 18.0 / 37.0;
constexpr double kZero = 1.0 / 37.0;
constexpr double kOther = 18.0 / 37.0;
constexpr double kLose = 19.0 / 37.0;

}  // namespace odds
