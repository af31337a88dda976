// The edit layer: every change a user can make to the studio, as a named operation.
//
// Each operation (1) raises exactly the rebuild flags its inputs need (remesh3d / remesh4d, only when a
// cached scene depends on what changed), (2) marks the document modified, (3) records an undo step.
// Widgets and keyboard shortcuts only call these; tests call the same functions.
//
// Undo steps: a run of calls with the same merge key (the same slider dragged, the same field typed into)
// is one step until `seal_edit` ends the run; the interface seals whenever no widget is active. Views
// (2D pan and zoom, cameras, the 4D rotation and auto-rotation), time (t and play) and the mode tab are
// saved with the document but, as in peers, are neither undo steps nor changes that ask to be saved;
// undo leaves them where they are.
//
// [SECTION] Numbers and switches
// [SECTION] Equation lists
// [SECTION] Definitions
// [SECTION] 4D representation
// [SECTION] Presets, mode, theme, optics
// [SECTION] Calculator
// [SECTION] Views and windows
// [SECTION] Undo and the document state
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/studio.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Numbers and switches
//-----------------------------------------------------------------------------

// Every numeric control, each with the range of its slider.
enum class Setting : uint8_t {
    T, A, B, C, Speed,
    ThetaMax, UMax2D, IntegralLower, IntegralUpper,
    Bounds3D, SurfaceGrid, VoxelGrid, UMax3D, VMax3D,
    Radius, Explode, UMax4D, VMax4D, MeshGrid4D, WSlice, Bounds4D, VoxelGrid4D,
    RotXW, RotYW, RotZW, RotXY, RotXZ, RotYZ, Depth4D,
    FaceOpacity,
    Count
};

struct Range {
    double lo = 0, hi = 0;
};

// The slider's range now (a few depend on the 4D representation or the slice's range).
Range setting_range(const Studio& s, Setting setting);
// True for the grid sliders, whose values are whole numbers.
bool setting_is_integer(Setting setting);
double get_setting(const Studio& s, Setting setting);
// Clamps `value` into the slider's range (NaN gives the low end, integers are rounded) and stores it.
// Nothing happens when the stored value does not change.
void set_setting(Studio& s, Setting setting, double value);

// Every check box.
enum class Switch : uint8_t {
    RootsExtrema, Intersections, Integral,
    CrystalFaces, VertexSpheres, AutoSweep, AutoRotate,
    Wireframe, Axes, Box, Grid, TesseractCage,
    Faithful, // the 2D plane's faithful mode
    Count
};
bool get_switch(const Studio& s, Switch which);
void set_switch(Studio& s, Switch which, bool on);

// Play / pause t (the Space key and the Play button).
void toggle_play(Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Equation lists
//-----------------------------------------------------------------------------

enum class List : uint8_t { Plane2D, Space3D };

std::vector<Equation>& equations(Studio& s, List list);
// Out-of-range rows are ignored by all of these.
void set_equation_text(Studio& s, List list, size_t row, std::string text);
void set_equation_visible(Studio& s, List list, size_t row, bool visible);
// The row's colour becomes the next one of the curve palette.
void cycle_equation_color(Studio& s, List list, size_t row);
// 2D appends "y = cos(x)" and selects it; 3D appends "z = 0"; colour palette[old count mod 8].
void add_equation(Studio& s, List list);
// Removes the row and keeps the 2D selection inside the list (0 when empty).
void remove_equation(Studio& s, List list, size_t row);
// Appends `text` to the selected 2D row; nothing when no row is selected.
void insert_text(Studio& s, std::string_view text);
// The 2D row the insert buttons type into (not an edit).
void select_equation(Studio& s, size_t row);

//-----------------------------------------------------------------------------
// [SECTION] Definitions
//-----------------------------------------------------------------------------

// Rows of the definitions card (out-of-range rows are ignored by all of these). Adding, removing or
// editing a row compiles the table again and parses every text of every mode with it
// (reparse_with_definitions): only scenes one of whose programs changed, or that read a slider whose
// value changed, are rebuilt. A row that becomes a slider gets a range around its value.
// Appends "k = 1" (or the first of m, n, k1, k2, ... that no row names).
void add_definition(Studio& s);
void remove_definition(Studio& s, size_t row);
void set_definition_text(Studio& s, size_t row, std::string text);
// Moves a slider to `value` snapped to its step (from 0, in the step's decimals) and clamped into its
// range, and writes the value into the row's text; rebuilds only the scenes that read the parameter,
// directly or through definitions. Nothing for a row that is no slider or a value that is not finite.
void set_definition_value(Studio& s, size_t row, double value);
// A slider's range and step; the value is clamped into the new range. False, changing nothing, unless
// min < max and step >= 0, all finite.
bool set_definition_range(Studio& s, size_t row, double min, double max, double step);
// Play / pause a slider, and whether it bounces or loops at the ends of its range. Like t: neither undo
// steps nor changes that ask to be saved.
void toggle_definition_play(Studio& s, size_t row);
void set_definition_bounce(Studio& s, size_t row, bool bounce);

//-----------------------------------------------------------------------------
// [SECTION] 4D representation
//-----------------------------------------------------------------------------

// Selects a representation and moves face_opacity into the range that reads well for it: translucent
// cells for polytopes, near-opaque surfaces otherwise.
void set_rep4d(Studio& s, Rep4D rep);
// Selects polytope `index` (clamped to 0..3) and puts its name and formula line into the caption.
void pick_polytope(Studio& s, uint8_t index);
// Replace a component text (ignored out of range) or the slice equation, parsed again.
void set_manifold_text(Studio& s, size_t i, std::string text);
void set_complex_text(Studio& s, size_t i, std::string text);
void set_slice_text(Studio& s, std::string text);

//-----------------------------------------------------------------------------
// [SECTION] Presets, mode, theme, optics
//-----------------------------------------------------------------------------

// Loads built-in model `index` of dimension `d` (clamped) as one step; `show` also switches to `d`
// (the library's "Load"). The model replaces equations, not definitions.
void load_preset(Studio& s, Dimension d, int index, bool show = false);
// The mode tabs and the 1/2/3 keys (not an undo step); also restores the preset caption.
void set_dimension(Studio& s, Dimension d);
void set_theme(Studio& s, Theme theme);
// The T key and the theme button.
void cycle_theme(Studio& s);
void set_colormap(Studio& s, int index);

//-----------------------------------------------------------------------------
// [SECTION] Calculator
//-----------------------------------------------------------------------------

inline constexpr size_t CALC_TAPE_LIMIT = 16; // entries kept, oldest dropped first
inline constexpr size_t CALC_TAPE_SHOWN = 4;  // newest entries listed under the result

// Replaces the calculator text and parses it.
void set_calc_input(Studio& s, std::string text);
// Pushes the current value onto the tape and makes it `ans`. Returns false, changing nothing,
// when the text does not parse or the value is infinite or NaN.
bool push_calc_result(Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Views and windows
//-----------------------------------------------------------------------------

// The R key and the Reset button: the current dimension's view back to its defaults.
void reset_view(Studio& s);
// The "Zero 4D" button.
void zero_rotation(Studio& s);
// The E key and the Equations button toggle, Escape closes both windows, F1 and "?" toggle the reference.
void toggle_library(Studio& s);
void open_library(Studio& s);
void toggle_reference(Studio& s);
void close_windows(Studio& s);
// Ctrl+Shift+E and the Export button.
void toggle_export_window(Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Undo and the document state
//-----------------------------------------------------------------------------

// Ends the current run of merging edits, so the next edit starts a new step.
void seal_edit(Studio& s);
bool can_undo(const Studio& s);
bool can_redo(const Studio& s);
// Each returns false when there is nothing to undo or redo.
bool undo(Studio& s);
bool redo(Studio& s);
// True when the document differs from the one last saved or opened.
bool is_modified(const Studio& s);
// The current state counts as saved (after Save, Open or New).
void mark_saved(Studio& s);

// The studio's document as a plain value, and a document applied back (numbers clamped as the sliders
// would, texts parsed again, every cached scene rebuilt). `keep_views` leaves views and time alone (undo).
doc::Document capture_document(const Studio& s);
void apply_document(Studio& s, const doc::Document& d, bool keep_views = false);
// The document of a fresh start (what absent keys of a file mean).
const doc::Document& fresh_document();
// Checks what the plain reader cannot (preset ids); empty when the document can be applied.
std::optional<std::string> check_document(const doc::Document& d);

} // namespace app
