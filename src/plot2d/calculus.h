// Calculus on function-of-x rows: integral shading, root/extremum/intersection markers and the
// hover read-out (snap to a marker, trace a graph, or free coordinates).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/painter.h"
#include "expr/expr.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d {

//-----------------------------------------------------------------------------
// [SECTION] Markers
//-----------------------------------------------------------------------------

inline constexpr draw::Rgba ROOT_COLOR = draw::rgb(52, 211, 153);
inline constexpr draw::Rgba EXTREMUM_COLOR = draw::rgb(251, 191, 36);
inline constexpr draw::Rgba INTERSECT_COLOR = draw::rgb(192, 132, 252);

struct Marker {
    std::string_view label; // "Root", "Min", "Max" or "Intersect"
    double x = 0, y = 0;
    draw::Rgba color;
};

struct MarkerFlags {
    bool roots_extrema = true;
    bool intersections = false;
};

// Roots and extrema of the first function-of-x row, then pairwise intersections of all of them,
// scanned over 260 intervals of the visible x range (at most 80 / 96 markers).
std::vector<Marker> find_markers(std::span<const Row> rows, const Plane& plane,
                                 const expr::EvalVars& base_vars, MarkerFlags flags);

// Draws each marker inside the canvas as a 4.3 px disc with a white ring.
void paint_markers(draw::Painter& painter, std::span<const Marker> markers, const Plane& plane);

// The calculus card's result line: "∫ f(x) dx = …    ·    Arc L = …" (6 decimals each), or the
// undefined-integral message when `result` is empty.
std::string integral_summary(const std::optional<Integral>& result);

//-----------------------------------------------------------------------------
// [SECTION] Integral shading
//-----------------------------------------------------------------------------

struct IntegralShading {
    std::vector<draw::MeshVertex> vertices;
    std::vector<uint32_t> indices;
    // Vertical lines from (x, 0) to (x, f(x)) at the ends where f is finite.
    int end_count = 0;
    draw::Vec2f ends[2][2] = {};
};

// 220 strips between the graph and y = 0 over [min(a, b), max(a, b)], sky where the strip's mean
// is non-negative and rose otherwise; empty when the interval is shorter than 1e-9.
IntegralShading integral_shading(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane,
                                 double a, double b);

void paint_integral_shading(draw::Painter& painter, const IntegralShading& shading);

//-----------------------------------------------------------------------------
// [SECTION] Hover read-out
//-----------------------------------------------------------------------------

struct Readout {
    std::string text;
    draw::Rgba border;
    // The disc drawn at the snapped marker or traced point.
    bool has_dot = false;
    draw::Vec2f dot;
    float dot_radius = 0, ring_width = 0;
    draw::Rgba dot_color;
};

// What the read-out says for the pointer: the nearest marker within 14 px, else the closest traced
// graph within 26 px with its slope, else the pointer's Cartesian and polar coordinates.
Readout hover_readout(std::span<const Row> rows, std::span<const Marker> markers, const Plane& plane,
                      const expr::EvalVars& base_vars, int theme, draw::Vec2f pointer);

struct ReadoutLayout {
    draw::Rect box;
    draw::Vec2f text_pos;
};

// The box fits the text plus (18, 10) px and sits 12 px in from the canvas's bottom-left corner.
ReadoutLayout readout_layout(draw::Rect canvas, draw::Vec2f text_size);

inline constexpr float READOUT_FONT_SIZE = 11.5f;

// Crosshair, the read-out's dot, and the read-out box with its text.
void paint_hover(draw::Painter& painter, std::span<const Row> rows, std::span<const Marker> markers,
                 const Plane& plane, const expr::EvalVars& base_vars, int theme, draw::Vec2f pointer);

} // namespace plot2d
