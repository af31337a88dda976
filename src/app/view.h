// The canvas picture of the current mode, painted through any Painter: the screen (ImGui draw list), the
// recording painter of the tests, and the file exports. No toolkit or window is involved.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/caches.h"
#include "plot2d/faithful.h"
#include "plot2d/plot.h"
#include "render3d/scene.h"

namespace app {

// Working memory of painting, kept from frame to frame so that painting allocates nothing once the sizes
// have settled: the list of the plane's rows, and the 4D object turned by this frame's rotation.
struct PaintScratch {
    std::vector<plot2d::Row> rows;
    std::vector<double> member_params; // the parameter values of the members of rows reading lists
    render3d::Mesh3D frame_mesh;
    // Faithful pictures of the plane (plot2d/faithful.h), refined a little every frame on screen.
    plot2d::FaithfulCache faithful;
};

// What a picture of the canvas leaves out, and how fine it is: the screen paints everything at density 1;
// exports may leave the background or the caption card out and paint at more pixels per canvas unit.
struct CanvasLook {
    bool background = true;
    bool caption = true;
    float density = 1.0f; // the picture's pixels per canvas unit (2D sampling follows it)
};

// Paints the canvas of a Model seen through its Views into `rect`, from caches whose geometry is built
// (build_geometry): background, the 2D plot or the 3D/4D scene with its legend, and the model caption card,
// as `look` says. `hover` is the pointer over the canvas (2D read-outs). The screen, the file exports and
// the tests all paint through it. `screen_pixel_ratio` is given for the screen (the display's pixels per
// canvas unit): faithful pictures are then kept in `scratch` and refined a little each frame; exports
// compute them whole at the look's density.
void paint_canvas(const Model& m, const Views& v, const Caches& c, PaintScratch& scratch, Painter& painter, Rect rect,
                  std::optional<Vec2f> hover = std::nullopt, const CanvasLook& look = {},
                  std::optional<double> screen_pixel_ratio = std::nullopt);

// The renderer switches of the current optics and theme.
render3d::RenderOptions render_options(const Model& m);

// The 3D and 4D axis labels X, Y, Z and W in `theme` (0 to 2): the text shades of the axis colours.
std::array<Rgba, 4> axis_label_colors(int theme);

// The caption's formula line: whole up to 64 code points, else its first 61 code points and "…".
std::string caption_formula(std::string_view formula);

// The model caption card at the canvas's top-left corner; nothing when `title` is empty.
void paint_caption(Painter& painter, Rect canvas, int theme, std::string_view title, std::string_view formula);

} // namespace app
