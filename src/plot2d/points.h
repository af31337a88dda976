// Points of the plane: rows (x, y), drawn as markers.
#pragma once

#include <cstdint>
#include <optional>

#include "draw/painter.h"
#include "expr/expr.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d {

// The point a Point2 form gives under `vars`; nothing when a coordinate is not finite (a gap).
std::optional<Vec2d> point_of(const expr::EquationForm& form, const expr::EvalVars& vars);

// One marker at `at`, in `color`, with the coordinates `world` written beside it when the style asks.
void paint_point_marker(draw::Painter& painter, draw::Vec2f at, Vec2d world, const PointStyle& style,
                        draw::Rgba color);

} // namespace plot2d
