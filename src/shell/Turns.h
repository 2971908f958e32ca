// Angles in turns: the radians of one whole turn, for each precision the units compute in.
//
//   const long double radians = TwoPi<long double> * turns;
#pragma once
#include <numbers>

template <class T> inline constexpr T TwoPi = 2 * std::numbers::pi_v<T>;
