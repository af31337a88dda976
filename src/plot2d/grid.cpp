// Plane mapping, grid steps, tick-label text and the grid/axes painter.
#include "plot2d/grid.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace plot2d {

namespace {

// Minimum on-screen spacing of major lines, in pixels.
constexpr double MAJOR_SPACING_PX = 84.0;
// Guards the line loops against views so far out that k·step stops advancing.
constexpr int MAX_GRID_LINES = 4096;

// Calls f(v) for v = k·step, k from floor(lo/step) while v <= hi. v is a product, not a running
// sum, so labels of the same value read the same however far the view was panned.
template <class F> void for_each_multiple(double lo, double hi, double step, F&& f) {
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return;
    double k = std::floor(lo / step);
    for (int n = 0; n < MAX_GRID_LINES; ++n, k += 1.0) {
        double v = k * step;
        if (v > hi) break;
        f(v);
    }
}

template <class... T> void put(TickLabel& out, fmt::format_string<T...> format, T&&... args) {
    const size_t cap = sizeof(out.text) - 1;
    out.size = std::min(cap, fmt::format_to_n(out.text, cap, format, std::forward<T>(args)...).size);
}

} // namespace

Plane make_plane(draw::Rect rect, const View2D& view) {
    Plane p;
    p.rect = rect;
    p.view = view;
    p.sxc = (static_cast<double>(rect.min_x) + rect.max_x) * 0.5;
    p.syc = (static_cast<double>(rect.min_y) + rect.max_y) * 0.5;
    double half_w = rect.width() / (2.0 * view.scale), half_h = rect.height() / (2.0 * view.scale);
    p.xmin = view.cx - half_w;
    p.xmax = view.cx + half_w;
    p.ymin = view.cy - half_h;
    p.ymax = view.cy + half_h;
    return p;
}

GridSteps grid_steps(double scale) {
    double raw = MAJOR_SPACING_PX / scale;
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    double r = raw / p;
    double major = r <= 1 ? p : (r <= 2 ? 2 * p : (r <= 5 ? 5 * p : 10 * p));
    return {major, major / 4};
}

TickLabel tick_label(double v) {
    TickLabel out;
    double mag = std::fabs(v);
    if (mag < 1e-12) {
        put(out, "0");
    } else if (mag >= 0.001 && mag < 100000) {
        double whole = std::round(v);
        if (std::fabs(v - whole) < 1e-9) {
            put(out, "{:.0f}", whole);
        } else {
            put(out, "{:.4f}", v);
            while (out.size > 0 && out.text[out.size - 1] == '0') --out.size;
            if (out.size > 0 && out.text[out.size - 1] == '.') --out.size;
        }
    } else {
        // fmt writes "2.50e-04"; the label drops the exponent's plus sign and leading zeros.
        put(out, "{:.2e}", v);
        std::string_view s = out.view();
        size_t e = s.find('e');
        if (e != std::string_view::npos) {
            size_t w = e + 1, r = e + 1;
            if (r < s.size() && (s[r] == '+' || s[r] == '-')) {
                if (s[r] == '-') out.text[w++] = '-';
                ++r;
            }
            while (r + 1 < s.size() && s[r] == '0') ++r;
            while (r < s.size()) out.text[w++] = s[r++];
            out.size = w;
        }
    }
    out.text[out.size] = '\0';
    return out;
}

void paint_grid(draw::Painter& painter, const Plane& plane, int theme) {
    const int t = theme_slot(theme);
    const draw::Rect& rc = plane.rect;
    const double scale = plane.view.scale;
    const GridSteps steps = grid_steps(scale);
    auto sx = [&](double x) { return static_cast<float>(plane.sxc + (x - plane.view.cx) * scale); };
    auto sy = [&](double y) { return static_cast<float>(plane.syc - (y - plane.view.cy) * scale); };

    for_each_multiple(plane.xmin, plane.xmax, steps.minor, [&](double v) {
        painter.line({sx(v), rc.min_y}, {sx(v), rc.max_y}, 1.0f, MINOR_GRID[t]);
    });
    for_each_multiple(plane.ymin, plane.ymax, steps.minor, [&](double v) {
        painter.line({rc.min_x, sy(v)}, {rc.max_x, sy(v)}, 1.0f, MINOR_GRID[t]);
    });

    // The label rows follow the axes while they are on screen and stick to the edges otherwise;
    // the clamp ranges are empty on a canvas under 32 px high or 54 px wide.
    const float y_lo = rc.min_y + 14, y_hi = rc.max_y - 18;
    const float x_lo = rc.min_x + 6, x_hi = rc.max_x - 48;
    const float axis_x = sx(0), axis_y = sy(0);
    if (y_lo <= y_hi && x_lo <= x_hi) {
        const float label_y = std::clamp(axis_y, y_lo, y_hi) + 3;
        const float label_x = std::clamp(axis_x, x_lo, x_hi) + 4;
        const double zero_band = steps.major / 4;
        for_each_multiple(plane.xmin, plane.xmax, steps.major, [&](double v) {
            float x = sx(v);
            painter.line({x, rc.min_y}, {x, rc.max_y}, 1.0f, MAJOR_GRID[t]);
            if (std::fabs(v) > zero_band) {
                TickLabel label = tick_label(v);
                painter.text({x + 3, label_y}, draw::Anchor::LeftTop, draw::Font::Monospace, TICK_FONT_SIZE,
                             TICK_TEXT[t], label.view());
            }
        });
        for_each_multiple(plane.ymin, plane.ymax, steps.major, [&](double v) {
            float y = sy(v);
            painter.line({rc.min_x, y}, {rc.max_x, y}, 1.0f, MAJOR_GRID[t]);
            if (std::fabs(v) > zero_band) {
                TickLabel label = tick_label(v);
                painter.text({label_x, y - 2}, draw::Anchor::LeftBottom, draw::Font::Monospace, TICK_FONT_SIZE,
                             TICK_TEXT[t], label.view());
            }
        });
    }

    if (axis_y >= rc.min_y && axis_y <= rc.max_y)
        painter.line({rc.min_x, axis_y}, {rc.max_x, axis_y}, 1.7f, AXIS_LINE[t]);
    if (axis_x >= rc.min_x && axis_x <= rc.max_x)
        painter.line({axis_x, rc.min_y}, {axis_x, rc.max_y}, 1.7f, AXIS_LINE[t]);
}

} // namespace plot2d
