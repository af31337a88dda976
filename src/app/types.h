// Small enumerations and the parsed command line shared across the studio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "doc/document.h"
#include "draw/color.h"
#include "draw/painter.h"
#include "expr/numbers.h"

namespace app {

// The studio paints through the drawing module's types and uses the language's circle constants.
using namespace draw;
using expr::PI;
using expr::TAU;

enum class Dimension : uint8_t { Plane2D = 0, Space3D = 1, Hyper4D = 2 };
enum class Theme : uint8_t { ObsidianDark = 0, Blueprint = 1, SolarPaper = 2 };
// The four ways the 4D view shows something, in the order of the representation selector.
enum class Rep4D : uint8_t { Polytope = 0, Manifold = 1, Complex = 2, Slice = 3 };

inline int index_of(Dimension d) { return static_cast<int>(d); }
inline int index_of(Theme t) { return static_cast<int>(t); }
inline int index_of(Rep4D r) { return static_cast<int>(r); }
// Lower-case tag used in option values and screenshot names: "2d", "3d", "4d".
inline const char* dimension_tag(Dimension d) {
    static const char* const TAGS[3] = {"2d", "3d", "4d"};
    return TAGS[index_of(d)];
}
inline Theme next_theme(Theme t) { return static_cast<Theme>((index_of(t) + 1) % 3); }

// The parsed command line, handed unchanged to the Studio constructor.
struct StartupOptions {
    std::optional<std::string> preset_id;
    std::optional<std::string> screenshot_exit_path;
    std::optional<std::string> document_path; // the document opened at start (already read and checked)
    std::optional<doc::Document> document;
    bool show_library = false;
    // --export and its settings: render headless to a file and exit.
    std::optional<std::string> export_path;
    int export_width = 1600, export_height = 1000;
    bool export_transparent = false;
    double export_t_from = 0, export_t_to = TAU, export_fps = 30, export_duration = 4;
    std::optional<int> export_resolution;
    std::optional<double> export_tube;
    bool dimension_given = false, theme_given = false; // -m / -t override a document's mode and theme
    Dimension dimension = Dimension::Hyper4D;
    Theme theme = Theme::ObsidianDark;
    // Interface scale (physical pixels per logical point) from --scale or ZORVANE_SCALE; unset, the
    // window follows its monitor's content scale.
    std::optional<float> scale;
};

} // namespace app
