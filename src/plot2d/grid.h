// The 2D Plane's world/screen mapping, per-theme plane colours, the 1-2-5 grid and tick labels.
//
// [SECTION] Plane mapping
// [SECTION] Theme colours
// [SECTION] Grid steps and tick labels
// [SECTION] Grid painting
#pragma once

#include <cstddef>
#include <string_view>

#include "draw/painter.h"
#include "plot2d/plot.h"

namespace plot2d {

//-----------------------------------------------------------------------------
// [SECTION] Plane mapping
//-----------------------------------------------------------------------------

struct Vec2d {
    double x = 0, y = 0;
};

// A view bound to a canvas rectangle: the mapping both ways and the visible world box.
struct Plane {
    draw::Rect rect;
    View2D view;
    // Pixels of the picture per canvas unit (1 on screen; k for an export at k times the canvas): the
    // sampling grids and curve sample counts grow with it, so finer pictures get finer curves.
    float density = 1.0f;
    double sxc = 0, syc = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;

    // World to screen in double precision, rounded to float at the end.
    draw::Vec2f to_screen(double x, double y) const {
        return {static_cast<float>(sxc + (x - view.cx) * view.scale),
                static_cast<float>(syc - (y - view.cy) * view.scale)};
    }
    Vec2d to_world(draw::Vec2f p) const {
        return {view.cx + (p.x - sxc) / view.scale, view.cy - (p.y - syc) / view.scale};
    }
    double width() const { return rect.width(); }
    double height() const { return rect.height(); }
};

// Binds `view` to `rect`; the scale must be positive.
Plane make_plane(draw::Rect rect, const View2D& view);

//-----------------------------------------------------------------------------
// [SECTION] Theme colours
//-----------------------------------------------------------------------------

inline constexpr draw::Rgba MINOR_GRID[3] = {draw::rgba(56, 189, 248, 15), draw::rgba(125, 211, 252, 24),
                                            draw::rgba(30, 64, 120, 18)};
inline constexpr draw::Rgba MAJOR_GRID[3] = {draw::rgba(56, 189, 248, 36), draw::rgba(125, 211, 252, 52),
                                            draw::rgba(30, 64, 120, 38)};
inline constexpr draw::Rgba AXIS_LINE[3] = {draw::rgba(165, 208, 255, 155), draw::rgba(165, 208, 255, 155),
                                           draw::rgba(30, 48, 78, 180)};
inline constexpr draw::Rgba TICK_TEXT[3] = {draw::rgb(172, 188, 212), draw::rgb(172, 188, 212),
                                           draw::rgb(56, 72, 96)};
inline constexpr draw::Rgba BACKGROUND_TOP[3] = {draw::rgb(12, 18, 31), draw::rgb(11, 28, 54),
                                                draw::rgb(247, 250, 254)};
inline constexpr draw::Rgba BACKGROUND_BOTTOM[3] = {draw::rgb(6, 9, 17), draw::rgb(6, 15, 31),
                                                   draw::rgb(233, 239, 248)};

// Theme index clamped to the three themes.
inline int theme_slot(int theme) { return theme < 0 ? 0 : (theme > 2 ? 2 : theme); }

//-----------------------------------------------------------------------------
// [SECTION] Grid steps and tick labels
//-----------------------------------------------------------------------------

struct GridSteps {
    double major = 1, minor = 0.25;
};

// 1-2-5 major step at least 84 px apart at `scale` pixels per unit; minor is a quarter of it.
GridSteps grid_steps(double scale);

// Tick label text held inline, so labelling a frame allocates nothing.
struct TickLabel {
    char text[32] = {};
    size_t size = 0;

    std::string_view view() const { return {text, size}; }
};

// "0", an integer, up to 4 trimmed decimals, or "2.50e-4"-style scientific text.
TickLabel tick_label(double v);

//-----------------------------------------------------------------------------
// [SECTION] Grid painting
//-----------------------------------------------------------------------------

inline constexpr float TICK_FONT_SIZE = 11.0f;

// Minor lines, major lines with tick labels, then the axes; labels and major lines are left out
// when the canvas is too small for the label clamps (under 54 x 32 px).
void paint_grid(draw::Painter& painter, const Plane& plane, int theme);

} // namespace plot2d
