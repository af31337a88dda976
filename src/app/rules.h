// Questions the interface asks of the studio state, kept apart from ImGui so they can be checked without a
// frame: which sliders a list needs, library filtering, the calculator's value and number format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "app/studio.h"

namespace app {

// The colour after `c` in the curve palette (7 wraps to 0); a colour outside the palette gives colour 0.
Rgba next_curve_color(Rgba c);

// The "θ max" slider shows when an error-free row is labelled "r(θ)" (rows given by their forms).
bool shows_theta_max(const FormList& forms);
// The 2D "u max" slider shows when an error-free row is a parametric vector.
bool shows_u_max_2d(const FormList& forms);
// The parameter range 2D row `row` is drawn over, when it is a polar or parametric row: its own, else the
// plane's [0, θ max] or [0, u max]. Nothing for other rows.
std::optional<plot2d::ParameterRange> row_parameter_range(const Studio& s, size_t row);

// Which of the 3D meshing sliders apply to the current rows (by their 3D labels).
struct Sliders3D {
    bool surface_grid = false; // a row labelled "z=f", "S(u,v)" or "C(u)"
    bool voxel_grid = false;   // a row labelled "F=0"
    bool uv_max = false;       // a row labelled "S(u,v)" or "C(u)"
};
Sliders3D sliders_3d(const FormList& forms);

// Labels of the representation selector, in Rep4D order.
inline constexpr const char* REP4D_LABELS[4] = {"Polytope", "Manifold", "z,w(x,y)", "w-Slice"};

// "Explode 8 Cells" only means something for the tesseract.
inline bool shows_explode(const Studio& s) { return s.model.polytope == 0; }

// The active built-in model of a dimension.
int active_preset(const Studio& s, Dimension d);

// The filter with surrounding white space removed and ASCII letters lowered.
std::string library_filter_key(std::string_view filter);
// True when a preset is listed under the raw filter text: the key is empty or occurs in the
// ASCII-lowered title, category or description.
bool library_matches(const PresetCard& card, std::string_view filter);
// Indices of the presets of `d` listed under the filter, in catalog order.
std::vector<int> library_listing(Dimension d, std::string_view filter);

// The calculator's value with the studio's current variables; the parse error otherwise.
expr::Result<double> calc_value(const Studio& s);
// What the calculator shows under a value computed with integrals, sums or products: the largest estimated
// error of its integrals, or why the value is NaN. Empty when the text has none of them or does not parse.
std::string calc_note(const Studio& s);
// Calculator number format.
std::string format_number(double value);

} // namespace app
