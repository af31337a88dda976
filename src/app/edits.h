// The edit layer: every change a user can make to the studio, as a named operation.
//
// Each operation (1) raises exactly the rebuild flags its inputs need (remesh3d / remesh4d, only when a
// cached scene depends on what changed), (2) marks the document modified, (3) records an undo step: the
// Model before it. An operation whose result equals the current Model records nothing.
// Widgets and keyboard shortcuts only call these; tests call the same functions.
//
// Undo steps: a run of calls with the same merge key (the same slider dragged, the same field typed into)
// is one step until `seal_edit` ends the run; the interface seals whenever no widget is active. Views
// (2D pan and zoom, cameras, the 4D rotation and auto-rotation) and the mode tab are saved with the
// document and, as in peers, are no undo steps: undo leaves them where they are, but moving them marks
// the document modified. Time (t and play) is neither an undo step nor a change that asks to be saved.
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
#include <optional>
#include <string>
#include <string_view>

#include "app/studio.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Numbers and switches
//-----------------------------------------------------------------------------

// Every numeric control, each with the range of its slider (the table is doc/model.h's).
using doc::Range;
using doc::Setting;
using doc::setting_is_integer;

// The slider's range now (a few depend on the 4D representation or the slice's range).
Range setting_range(const Studio& s, Setting setting);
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
// The classifications of that list's rows.
FormList& forms(Studio& s, List list);
// Out-of-range rows are ignored by all of these.
void set_equation_text(Studio& s, List list, size_t row, std::string text);
void set_equation_visible(Studio& s, List list, size_t row, bool visible);
// How a point row draws its markers; the size is held to [MIN_MARKER_SIZE, MAX_MARKER_SIZE].
void set_point_style(Studio& s, List list, size_t row, plot2d::PointStyle style);
// The row's colour becomes the next one of the curve palette.
void cycle_equation_color(Studio& s, List list, size_t row);
// The θ or u range of 2D row `row` (a polar or parametric row; unset, the plane's [0, θ max] or
// [0, u max]). A range needs finite ends with from < to: others are refused (false). Typing in one row's
// fields makes one undo step.
bool set_equation_range(Studio& s, size_t row, std::optional<plot2d::ParameterRange> range);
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

using doc::CALC_TAPE_LIMIT; // entries kept, oldest dropped first
inline constexpr size_t CALC_TAPE_SHOWN = 4;  // newest entries listed under the result

// Replaces the calculator text and parses it.
void set_calc_input(Studio& s, std::string text);
// Pushes the current value onto the tape and makes it `ans`. Returns false, changing nothing,
// when the text does not parse or the value is infinite or NaN.
bool push_calc_result(Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Views and windows
//-----------------------------------------------------------------------------

// What the pointer did over the canvas this frame (the interface reads it from the toolkit).
struct CanvasPointer {
    bool hovered = false;
    bool dragging = false; // held since an earlier frame, so the delta is a real drag
    bool primary = false, secondary_or_middle = false, shift = false;
    float dx = 0, dy = 0; // points
    float scroll = 0;     // points, positive away from the user
    Vec2f pos;
};
// The canvas's pointer controls on the current dimension's view. 2D: pan with any button, zoom with the
// wheel about the pointer (the world point under it stays put). 3D and 4D: orbit with the primary button
// (Shift turns the 4D rotation instead, except for the slice, an unrotated cross-section), pan with the
// others, zoom with the wheel. The views keep their limits (doc/model.h).
void navigate_canvas(Studio& s, Rect canvas, const CanvasPointer& p);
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

// The studio's work and views as a document.
doc::Document document_of(const Studio& s);
// Replaces the work and its views with a document's as it is: the definitions compiled and every text
// parsed again, every cached scene rebuilt (rebuild_caches). Loads, undo and the tests go through it.
void install(Studio& s, doc::Document d);
// The document of a fresh start (what absent keys of a file mean).
const doc::Document& fresh_document();
// A document read from a file, made ready to install: held to its ranges (clamp_to_ranges), and a file
// that names no caption of its own shows its mode's model's.
void prepare_loaded(doc::Document& d);

} // namespace app
