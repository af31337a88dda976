// The circle constants, defined once for the language and every module above it.
#pragma once

#include <numbers>

namespace expr {

inline constexpr double PI = std::numbers::pi; // 3.141592653589793
inline constexpr double TAU = 2.0 * PI;        // 6.283185307179586

} // namespace expr
