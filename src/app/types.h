// Small enumerations and the parsed command line shared across the studio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "doc/document.h"
#include "draw/color.h"
#include "draw/painter.h"
#include "expr/numbers.h"
#include "render3d/surfaces.h"

namespace app {

// The studio paints through the drawing module's types and uses the language's circle constants.
using namespace draw;
using expr::PI;
using expr::TAU;

// The user's work as values (doc/model.h): the studio holds a Model and its Views.
using doc::Dimension;
using doc::Model;
using doc::Rep4D;
using doc::Theme;
using doc::Views;

inline int index_of(Dimension d) { return static_cast<int>(d); }
inline int index_of(Theme t) { return static_cast<int>(t); }
inline int index_of(Rep4D r) { return static_cast<int>(r); }
// Lower-case tag used in option values and screenshot names: "2d", "3d", "4d".
inline const char* dimension_tag(Dimension d) {
    static const char* const TAGS[3] = {"2d", "3d", "4d"};
    return TAGS[index_of(d)];
}
inline Theme next_theme(Theme t) { return static_cast<Theme>((index_of(t) + 1) % 3); }

// The mesh grids an export takes per axis: up to the finest grid the surface mesher builds for files.
inline constexpr int EXPORT_RESOLUTION_MIN = 8, EXPORT_RESOLUTION_MAX = render3d::SURFACE_EXPORT_MAX_CELLS;
// An animation's frame rate (above 0) and length (seconds, above 0) at most.
inline constexpr double EXPORT_FPS_MAX = 240, EXPORT_SECONDS_MAX = 3600;

// The canvas of the studio's default 1400 x 860 window (the side panel and the two bars taken off): what a
// command-line export shows, whatever its pixel size.
inline constexpr float REFERENCE_CANVAS_WIDTH = 1060, REFERENCE_CANVAS_HEIGHT = 790;

// What an export writes and how: the command line's --export settings and the Export window's choices.
struct ExportRequest {
    std::string path;
    int width = 1600, height = 1000; // the picture's pixels
    float canvas_width = REFERENCE_CANVAS_WIDTH, canvas_height = REFERENCE_CANVAS_HEIGHT;
    std::optional<double> scale;     // pixels per canvas unit instead of fitting the canvas into the picture
    bool transparent = false;
    bool caption = true;             // the model's caption card
    bool vector_3d = false;          // SVG/PDF: every triangle of a 3D surface a path instead of an image
    std::optional<int> resolution;   // mesh grid per axis; the studio's grids when absent
    std::optional<double> tube;      // radius of a curve's tube in a mesh; the canvas stroke's when absent
    std::optional<double> t;         // t of a still, CSV or mesh; an animation then holds t there
    double t_from = 0, t_to = TAU;   // an animation's t runs over [t_from, t_to): a loop repeats no frame
    double fps = 30, duration = 4;   // animation frames per second and seconds
};

// The parsed command line, handed unchanged to the Studio constructor.
struct StartupOptions {
    std::optional<std::string> preset_id;
    std::optional<std::string> screenshot_exit_path;
    std::optional<std::string> document_path; // the document opened at start (already read and checked)
    std::optional<doc::Document> document; // held to its ranges
    bool show_library = false;
    bool faithful = false; // --faithful: the 2D plane in faithful mode
    // --export and its settings: render headless to a file and exit.
    std::optional<std::string> export_path;
    ExportRequest export_request; // its settings (the path is export_path)
    bool dimension_given = false, theme_given = false; // -m / -t override a document's mode and theme
    Dimension dimension = Dimension::Hyper4D;
    Theme theme = Theme::ObsidianDark;
    // Interface scale (physical pixels per logical point) from --scale or ZORVANE_SCALE; unset, the
    // window follows its monitor's content scale.
    std::optional<float> scale;
};

} // namespace app
