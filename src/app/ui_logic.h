// The rules behind the editor, library and calculator widgets, kept apart from ImGui so they can
// be checked without a frame: equation list edits, 4D representation switches, library filtering
// and picks, the calculator's tape.
//
// [SECTION] Equation lists
// [SECTION] 4D representation
// [SECTION] Library
// [SECTION] Calculator
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "app/studio.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Equation lists
//-----------------------------------------------------------------------------

// The colour after `c` in the curve palette (7 wraps to 0); a colour outside the palette gives colour 0.
Rgba next_curve_color(Rgba c);
// Replaces `c` by next_curve_color(c).
void cycle_color(Rgba& c);

// Replaces the row's text and classifies it again.
void set_equation_text(Equation& e, std::string text);

// Appends "y = cos(x)" in palette[old count mod 8] and selects it.
void add_equation_2d(Studio& s);
// Appends "z = 0" in palette[old count mod 8] and raises remesh3d.
void add_equation_3d(Studio& s);

// Removes 2D row i (ignored when out of range) and keeps the selection inside the list (0 when empty).
void remove_equation(Studio& s, size_t i);
// Removes 3D row i (ignored when out of range) and raises remesh3d.
void remove_equation_3d(Studio& s, size_t i);

// Appends `text` to the selected 2D equation and classifies it again; nothing when no row is selected.
void insert_text(Studio& s, const char* text);

// The "θ max" slider shows when an error-free row is labelled "r(θ)".
bool shows_theta_max(const std::vector<Equation>& eqs);
// The 2D "u max" slider shows when an error-free row is a parametric vector.
bool shows_u_max_2d(const std::vector<Equation>& eqs);

// Which of the 3D meshing sliders apply to the current rows (by their 3D labels).
struct Sliders3D {
    bool surface_grid = false; // a row labelled "z=f", "S(u,v)" or "C(u)"
    bool voxel_grid = false;   // a row labelled "F=0"
    bool uv_max = false;       // a row labelled "S(u,v)" or "C(u)"
};
Sliders3D sliders_3d(const std::vector<Equation>& eqs);

//-----------------------------------------------------------------------------
// [SECTION] 4D representation
//-----------------------------------------------------------------------------

// Labels of the representation selector, indexed by rep4d.
inline constexpr const char* REP4D_LABELS[4] = {"Polytope", "Manifold", "z,w(x,y)", "w-Slice"};

// Selects a representation (clamped to 0..3), raises remesh4d and moves face_opacity into the
// range that reads well for it: translucent cells for polytopes, near-opaque surfaces otherwise.
void set_rep4d(Studio& s, uint8_t rep);

// Selects polytope `index` (clamped to 0..3), puts its name and formula line into the caption and
// raises remesh4d.
void pick_polytope(Studio& s, uint8_t index);

// "Explode 8 Cells" only means something for the tesseract.
inline bool shows_explode(const Studio& s) { return s.polytope == 0; }

// Replace a component text, parse it again and raise remesh4d.
void set_manifold_text(Studio& s, size_t i, std::string text);
void set_complex_text(Studio& s, size_t i, std::string text);
// Replaces the slice equation, classifies it again and raises remesh4d.
void set_slice_text(Studio& s, std::string text);

//-----------------------------------------------------------------------------
// [SECTION] Library
//-----------------------------------------------------------------------------

// The filter with surrounding white space removed and ASCII letters lowered.
std::string library_filter_key(std::string_view filter);

// True when a preset is listed under the raw filter text: the key is empty or occurs in the
// ASCII-lowered title, category or description.
bool library_matches(const PresetCard& card, std::string_view filter);

// Indices of the presets of `d` listed under the filter, in catalog order.
std::vector<int> library_listing(Dimension d, std::string_view filter);

// At most one "Load" click per frame; kept per dimension as the window records it.
struct LibraryPick {
    std::optional<int> plane2d, space3d, hyper4d;
};

// Shows the picked preset: sets `dimension`, applies the preset and closes the library.
// Nothing happens without a pick.
void apply_library_pick(Studio& s, const LibraryPick& pick);

//-----------------------------------------------------------------------------
// [SECTION] Calculator
//-----------------------------------------------------------------------------

inline constexpr size_t CALC_TAPE_LIMIT = 16; // entries kept, oldest dropped first
inline constexpr size_t CALC_TAPE_SHOWN = 4;  // newest entries listed under the result

// Replaces the calculator text and parses it.
void set_calc_input(Studio& s, std::string text);

// The calculator's value with the studio's current variables; the parse error otherwise.
expr::Result<double> calc_value(const Studio& s);

// Pushes the current value onto the tape and makes it `ans`. Returns false, changing nothing,
// when the text does not parse or the value is infinite or NaN.
bool push_calc_result(Studio& s);

} // namespace app
