// The edit layer (see edits.h).
//
// [SECTION] Steps
// [SECTION] Numbers and switches
// [SECTION] Equation lists
// [SECTION] Definitions
// [SECTION] 4D representation
// [SECTION] Presets, mode, theme, optics
// [SECTION] Calculator
// [SECTION] Views and windows
// [SECTION] Undo
// [SECTION] Document state
#include "app/edits.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/rules.h"
#include "polytope4d/polytope.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Steps
//-----------------------------------------------------------------------------

namespace {

// Merge keys: the kind of edit in the high bits, what it edits (row, setting) in the low bits. 0 never
// merges.
enum class MergeKind : uint64_t {
    None, Setting, Text2D, Text3D, Manifold, Complex, Slice, Calc, DefinitionText, DefinitionValue, DefinitionRange
};

uint64_t merge_key(MergeKind kind, uint64_t what = 0) {
    return kind == MergeKind::None ? 0 : (static_cast<uint64_t>(kind) << 48) | (what + 1);
}

// Called before an edit changes the document: records the state before it as an undo step, unless the
// edit continues the open run of its merge key. Every edit clears the redo list.
void begin_edit(Studio& s, uint64_t key) {
    History& h = s.history;
    h.redo.clear();
    if (key != 0 && key == h.open_merge) return;
    h.undo.push_back(History::Step{capture_document(s), h.version});
    if (h.undo.size() > History::LIMIT) h.undo.erase(h.undo.begin());
    h.version = h.next_version++;
    h.open_merge = key;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Numbers and switches
//-----------------------------------------------------------------------------

namespace {

struct SettingInfo {
    double Studio::*number = nullptr; // the field, unless it is a float, an int or in the rotation
    Range range;
    bool integer = false;
    bool view = false; // saved with the document, not an undo step
};

SettingInfo setting_info(Setting setting) {
    constexpr double FOUR_PI = 4.0 * PI;
    switch (setting) {
    case Setting::T: return {&Studio::t, {0.0, 30.0}, false, true};
    case Setting::A: return {&Studio::a, {-5.0, 5.0}};
    case Setting::B: return {&Studio::b, {-5.0, 5.0}};
    case Setting::C: return {&Studio::c, {-5.0, 5.0}};
    case Setting::Speed: return {&Studio::speed, {0.1, 4.0}};
    case Setting::ThetaMax: return {&Studio::theta_max, {PI, 12.0 * PI}};
    case Setting::UMax2D: return {&Studio::u_max_2d, {PI, 8.0 * PI}};
    case Setting::IntegralLower: return {&Studio::integral_a, {-10.0, 10.0}};
    case Setting::IntegralUpper: return {&Studio::integral_b, {-10.0, 10.0}};
    case Setting::Bounds3D: return {&Studio::extent3d, {1.2, 10.0}};
    case Setting::SurfaceGrid: return {nullptr, {20, 96}, true};
    case Setting::VoxelGrid: return {nullptr, {12, 36}, true};
    case Setting::UMax3D: return {&Studio::u_max_3d, {1.0, FOUR_PI}};
    case Setting::VMax3D: return {&Studio::v_max_3d, {1.0, FOUR_PI}};
    case Setting::Radius: return {&Studio::radius_a, {0.6, 2.4}};
    case Setting::Explode: return {&Studio::explode, {0.0, 0.65}};
    case Setting::UMax4D: return {&Studio::u_max_4d, {1.0, FOUR_PI}};
    case Setting::VMax4D: return {&Studio::v_max_4d, {1.0, FOUR_PI}};
    case Setting::MeshGrid4D: return {nullptr, {16, 72}, true};
    case Setting::WSlice: return {&Studio::w_slice, {-2.6, 2.6}};
    case Setting::Bounds4D: return {&Studio::extent4d, {1.2, 6.0}};
    case Setting::VoxelGrid4D: return {nullptr, {12, 32}, true};
    case Setting::RotXW:
    case Setting::RotYW:
    case Setting::RotZW:
    case Setting::RotXY:
    case Setting::RotXZ:
    case Setting::RotYZ: return {nullptr, {-PI, PI}, false, true};
    case Setting::Depth4D: return {nullptr, {1.8, 9.0}, false, true};
    case Setting::FaceOpacity: return {nullptr, {0.12, 1.0}};
    case Setting::Count: break;
    }
    return {};
}

double* rotation_field(Studio& s, Setting setting) {
    poly4d::Rotation4D& r = s.rotation4d;
    switch (setting) {
    case Setting::RotXW: return &r.xw;
    case Setting::RotYW: return &r.yw;
    case Setting::RotZW: return &r.zw;
    case Setting::RotXY: return &r.xy;
    case Setting::RotXZ: return &r.xz;
    case Setting::RotYZ: return &r.yz;
    case Setting::Depth4D: return &r.distance;
    default: return nullptr;
    }
}

int* int_field(Studio& s, Setting setting) {
    switch (setting) {
    case Setting::SurfaceGrid: return &s.surface_grid;
    case Setting::VoxelGrid: return &s.voxel_grid;
    case Setting::MeshGrid4D: return &s.mesh_grid4d;
    case Setting::VoxelGrid4D: return &s.voxel_grid4d;
    default: return nullptr;
    }
}

// Raises the flags of the scenes whose cached geometry was built from the setting.
void raise_flags(Studio& s, Setting setting) {
    switch (setting) {
    case Setting::T: remesh_readers(s, expr::VAR_T); break;
    case Setting::A: remesh_readers(s, expr::VAR_A); break;
    case Setting::B: remesh_readers(s, expr::VAR_B); break;
    case Setting::C: remesh_readers(s, expr::VAR_C); break;
    case Setting::Bounds3D:
    case Setting::SurfaceGrid:
    case Setting::VoxelGrid:
    case Setting::UMax3D:
    case Setting::VMax3D: s.remesh3d = true; break;
    case Setting::Radius:
    case Setting::Explode:
        if (s.rep4d == Rep4D::Polytope) s.remesh4d = true;
        break;
    case Setting::UMax4D:
    case Setting::VMax4D:
        if (s.rep4d == Rep4D::Manifold) s.remesh4d = true;
        break;
    case Setting::MeshGrid4D:
        if (s.rep4d == Rep4D::Manifold || s.rep4d == Rep4D::Complex) s.remesh4d = true;
        break;
    case Setting::Bounds4D:
        if (s.rep4d == Rep4D::Complex || s.rep4d == Rep4D::Slice) s.remesh4d = true;
        break;
    case Setting::VoxelGrid4D:
        if (s.rep4d == Rep4D::Slice) s.remesh4d = true;
        break;
    case Setting::WSlice:
        // Every view evaluates with w = w_slice; the slice is cut there whatever its equation reads.
        if (s.rep4d == Rep4D::Slice) s.remesh4d = true;
        remesh_readers(s, expr::VAR_W);
        break;
    default: break; // 2D is sampled while painting; rotation, opacity and speed are applied per frame
    }
}

} // namespace

Range setting_range(const Studio& s, Setting setting) {
    Range r = setting_info(setting).range;
    switch (setting) {
    case Setting::WSlice: r = {-s.w_slice_range, s.w_slice_range}; break;
    case Setting::MeshGrid4D:
        if (s.rep4d == Rep4D::Complex) r.hi = 68;
        break;
    case Setting::Bounds4D:
        if (s.rep4d == Rep4D::Complex) r.lo = 1.0;
        break;
    default: break;
    }
    return r;
}

bool setting_is_integer(Setting setting) { return setting_info(setting).integer; }

double get_setting(const Studio& s, Setting setting) {
    Studio& m = const_cast<Studio&>(s); // the field pickers are shared with set_setting; nothing is written
    if (double Studio::*field = setting_info(setting).number) return s.*field;
    if (const int* i = int_field(m, setting)) return *i;
    if (const double* r = rotation_field(m, setting)) return *r;
    if (setting == Setting::FaceOpacity) return s.face_opacity;
    return 0.0;
}

void set_setting(Studio& s, Setting setting, double value) {
    const SettingInfo info = setting_info(setting);
    const Range range = setting_range(s, setting);
    if (!(value >= range.lo)) value = range.lo; // also catches NaN
    if (value > range.hi) value = range.hi;
    if (info.integer) value = std::round(value);

    if (setting == Setting::FaceOpacity) {
        // The opacity is a float; compare in float so a float slider's value is not "changed" each frame.
        const float f = static_cast<float>(value);
        if (f == s.face_opacity) return;
        begin_edit(s, merge_key(MergeKind::Setting, static_cast<uint64_t>(setting)));
        s.face_opacity = f;
        return;
    }
    if (get_setting(s, setting) == value) return;
    if (!info.view) begin_edit(s, merge_key(MergeKind::Setting, static_cast<uint64_t>(setting)));
    if (info.number) s.*info.number = value;
    else if (int* i = int_field(s, setting)) *i = static_cast<int>(value);
    else if (double* r = rotation_field(s, setting)) *r = value;
    raise_flags(s, setting);
}

namespace {

bool* switch_field(Studio& s, Switch which) {
    switch (which) {
    case Switch::RootsExtrema: return &s.show_roots_extrema;
    case Switch::Intersections: return &s.show_intersections;
    case Switch::Integral: return &s.show_integral;
    case Switch::CrystalFaces: return &s.crystal_faces;
    case Switch::VertexSpheres: return &s.vertex_spheres;
    case Switch::AutoSweep: return &s.auto_sweep;
    case Switch::AutoRotate: return &s.auto_rotate;
    case Switch::Wireframe: return &s.wireframe;
    case Switch::Axes: return &s.show_axes;
    case Switch::Box: return &s.show_box;
    case Switch::Grid: return &s.show_grid;
    case Switch::TesseractCage: return &s.tesseract_cage;
    case Switch::Faithful: return &s.faithful_2d;
    case Switch::Count: break;
    }
    return nullptr;
}

} // namespace

bool get_switch(const Studio& s, Switch which) {
    const bool* field = switch_field(const_cast<Studio&>(s), which);
    return field && *field;
}

void set_switch(Studio& s, Switch which, bool on) {
    bool* field = switch_field(s, which);
    if (!field || *field == on) return;
    // Crystal faces and vertex spheres are chosen when the frame's polytope mesh is built, and the
    // rest are painting options: no cached geometry depends on any switch.
    if (which != Switch::AutoRotate) begin_edit(s, 0);
    *field = on;
}

void toggle_play(Studio& s) { s.playing = !s.playing; }

//-----------------------------------------------------------------------------
// [SECTION] Equation lists
//-----------------------------------------------------------------------------

std::vector<Equation>& equations(Studio& s, List list) { return list == List::Plane2D ? s.eqs2d : s.eqs3d; }

namespace {

// After a change to a list: the 3D scene is built from its rows, the 2D plane is sampled while painting.
void list_changed(Studio& s, List list) {
    if (list == List::Space3D) s.remesh3d = true;
}

} // namespace

void set_equation_text(Studio& s, List list, size_t row, std::string text) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size() || eqs[row].text == text) return;
    begin_edit(s, merge_key(list == List::Plane2D ? MergeKind::Text2D : MergeKind::Text3D, row));
    eqs[row].form = expr::classify(text, parse_options(s));
    eqs[row].text = std::move(text);
    list_changed(s, list);
}

void set_equation_visible(Studio& s, List list, size_t row, bool visible) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size() || eqs[row].visible == visible) return;
    begin_edit(s, 0);
    eqs[row].visible = visible;
    list_changed(s, list);
}

void cycle_equation_color(Studio& s, List list, size_t row) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size()) return;
    begin_edit(s, 0);
    eqs[row].color = next_curve_color(eqs[row].color);
    // The 3D scene colours by height, not by row colour: nothing to rebuild.
}

void add_equation(Studio& s, List list) {
    std::vector<Equation>& eqs = equations(s, list);
    begin_edit(s, 0);
    const Rgba color = CURVE_PALETTE[eqs.size() % 8];
    if (list == List::Plane2D) {
        eqs.push_back(make_equation("y = cos(x)", color, &s.definitions));
        s.selected_eq2d = eqs.size() - 1;
    } else {
        eqs.push_back(make_equation("z = 0", color, &s.definitions));
    }
    list_changed(s, list);
}

void remove_equation(Studio& s, List list, size_t row) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size()) return;
    begin_edit(s, 0);
    eqs.erase(eqs.begin() + static_cast<std::ptrdiff_t>(row));
    if (list == List::Plane2D) s.selected_eq2d = eqs.empty() ? 0 : std::min(s.selected_eq2d, eqs.size() - 1);
    list_changed(s, list);
}

void insert_text(Studio& s, std::string_view text) {
    if (s.selected_eq2d >= s.eqs2d.size()) return;
    std::string joined = s.eqs2d[s.selected_eq2d].text;
    joined += text;
    seal_edit(s); // a button press is a step of its own, not part of the row's typing
    set_equation_text(s, List::Plane2D, s.selected_eq2d, std::move(joined));
    seal_edit(s);
}

void select_equation(Studio& s, size_t row) {
    if (row < s.eqs2d.size()) s.selected_eq2d = row;
}

//-----------------------------------------------------------------------------
// [SECTION] Definitions
//-----------------------------------------------------------------------------

namespace {

std::vector<std::string> definition_texts(const Studio& s) {
    std::vector<std::string> texts;
    texts.reserve(s.definitions.size());
    for (size_t i = 0; i < s.definitions.size(); ++i) texts.push_back(s.definitions.text(i));
    return texts;
}

std::vector<bool> slider_rows(const Studio& s) {
    std::vector<bool> sliders;
    sliders.reserve(s.definitions.size());
    for (size_t i = 0; i < s.definitions.size(); ++i)
        sliders.push_back(s.definitions.row(i).kind == expr::Definition::Kind::Slider);
    return sliders;
}

// Compiles `texts` as the table (sliders keep their parameter indices), fits the sliders' ranges and
// parses every text again. `was_slider` tells, per new row, whether it was a slider before.
void recompile_definitions(Studio& s, std::vector<std::string> texts, const std::vector<bool>& was_slider) {
    std::array<double, expr::MAX_PARAMS> before;
    std::copy_n(s.definitions.values(), expr::MAX_PARAMS, before.begin());
    s.definitions = expr::Definitions::compile(std::move(texts), &s.definitions);
    fit_definition_sliders(s, was_slider);
    reparse_with_definitions(s);
    // A slider typed to another value changes no program, only what its readers evaluate to.
    for (int p = 0; p < expr::MAX_PARAMS; ++p)
        if (s.definitions.values()[p] != before[p]) remesh_param_readers(s, p);
}

// `value` on the step's grid from 0, then rounded to the step's decimals so that 3 steps of 0.1 read 0.3.
double snapped(double value, double step) {
    if (!(step > 0)) return value;
    double v = std::round(value / step) * step;
    const std::string text = fmt::format("{}", step);
    if (text.find('e') != std::string::npos) return v;
    const size_t dot = text.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(v * scale) / scale;
    return std::isfinite(rounded) ? rounded : v;
}

} // namespace

void add_definition(Studio& s) {
    auto taken = [&s](const std::string& name) {
        for (size_t i = 0; i < s.definitions.size(); ++i)
            if (s.definitions.row(i).name == name) return true;
        return false;
    };
    std::string name;
    for (const char* candidate : {"k", "m", "n"})
        if (name.empty() && !taken(candidate)) name = candidate;
    for (int i = 1; name.empty(); ++i)
        if (!taken(fmt::format("k{}", i))) name = fmt::format("k{}", i);
    begin_edit(s, 0);
    std::vector<std::string> texts = definition_texts(s);
    texts.push_back(name + " = 1");
    recompile_definitions(s, std::move(texts), slider_rows(s));
}

void remove_definition(Studio& s, size_t row) {
    if (row >= s.definitions.size()) return;
    begin_edit(s, 0);
    std::vector<std::string> texts = definition_texts(s);
    std::vector<bool> was_slider = slider_rows(s);
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(row));
    was_slider.erase(was_slider.begin() + static_cast<std::ptrdiff_t>(row));
    s.definition_sliders.erase(s.definition_sliders.begin() + static_cast<std::ptrdiff_t>(row));
    recompile_definitions(s, std::move(texts), was_slider);
}

void set_definition_text(Studio& s, size_t row, std::string text) {
    if (row >= s.definitions.size() || s.definitions.text(row) == text) return;
    begin_edit(s, merge_key(MergeKind::DefinitionText, row));
    std::vector<std::string> texts = definition_texts(s);
    texts[row] = std::move(text);
    recompile_definitions(s, std::move(texts), slider_rows(s));
}

void set_definition_value(Studio& s, size_t row, double value) {
    if (row >= s.definitions.size() || s.definitions.row(row).kind != expr::Definition::Kind::Slider ||
        !std::isfinite(value))
        return;
    const DefinitionSlider& d = s.definition_sliders[row];
    value = std::clamp(snapped(value, d.step), d.min, d.max);
    if (value == s.definitions.row(row).value) return;
    begin_edit(s, merge_key(MergeKind::DefinitionValue, row));
    s.definitions.set_value(row, value);
    remesh_param_readers(s, s.definitions.row(row).slot);
}

bool set_definition_range(Studio& s, size_t row, double min, double max, double step) {
    if (row >= s.definition_sliders.size() || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) ||
        !(min < max) || step < 0)
        return false;
    DefinitionSlider& d = s.definition_sliders[row];
    if (d.min == min && d.max == max && d.step == step) return true;
    begin_edit(s, merge_key(MergeKind::DefinitionRange, row));
    d.min = min;
    d.max = max;
    d.step = step;
    const expr::Definition& r = s.definitions.row(row);
    if (r.kind == expr::Definition::Kind::Slider && (r.value < min || r.value > max)) {
        s.definitions.set_value(row, std::clamp(r.value, min, max));
        remesh_param_readers(s, r.slot);
    }
    return true;
}

void toggle_definition_play(Studio& s, size_t row) {
    if (row >= s.definitions.size() || s.definitions.row(row).kind != expr::Definition::Kind::Slider) return;
    s.definition_sliders[row].playing = !s.definition_sliders[row].playing;
}

void set_definition_bounce(Studio& s, size_t row, bool bounce) {
    if (row < s.definition_sliders.size()) s.definition_sliders[row].bounce = bounce;
}

//-----------------------------------------------------------------------------
// [SECTION] 4D representation
//-----------------------------------------------------------------------------

void set_rep4d(Studio& s, Rep4D rep) {
    // Picking the shown representation again applies it again (opacity taste, fresh mesh), like a preset.
    begin_edit(s, 0);
    s.rep4d = rep;
    s.remesh4d = true;
    // Only opacities far from the new representation's taste are moved, so a value the user
    // tuned in the middle of the range survives switching back and forth.
    if (rep == Rep4D::Polytope) {
        if (s.face_opacity > 0.65f) s.face_opacity = 0.34f;
    } else if (s.face_opacity < 0.5f) {
        s.face_opacity = 0.86f;
    }
    // The mesh grid and bounds sliders have per-representation ranges; values follow them in this step.
    const Range grid = setting_range(s, Setting::MeshGrid4D), bounds = setting_range(s, Setting::Bounds4D);
    s.mesh_grid4d = std::clamp(s.mesh_grid4d, static_cast<int>(grid.lo), static_cast<int>(grid.hi));
    s.extent4d = std::clamp(s.extent4d, bounds.lo, bounds.hi);
}

void pick_polytope(Studio& s, uint8_t index) {
    index = std::min<uint8_t>(index, 3);
    begin_edit(s, 0);
    s.polytope = index;
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[index];
    s.model_title = info.name;
    s.model_formula = fmt::format("{}   ·   Schläfli {}", info.formula, info.symbol);
    if (s.rep4d == Rep4D::Polytope) s.remesh4d = true;
}

void set_manifold_text(Studio& s, size_t i, std::string text) {
    if (i >= s.manifold_texts.size() || s.manifold_texts[i] == text) return;
    begin_edit(s, merge_key(MergeKind::Manifold, i));
    s.manifold_exprs[i] = expr::parse(text, parse_options(s));
    s.manifold_texts[i] = std::move(text);
    if (s.rep4d == Rep4D::Manifold) s.remesh4d = true;
}

void set_complex_text(Studio& s, size_t i, std::string text) {
    if (i >= s.complex_texts.size() || s.complex_texts[i] == text) return;
    begin_edit(s, merge_key(MergeKind::Complex, i));
    s.complex_exprs[i] = expr::parse(text, parse_options(s));
    s.complex_texts[i] = std::move(text);
    if (s.rep4d == Rep4D::Complex) s.remesh4d = true;
}

void set_slice_text(Studio& s, std::string text) {
    if (s.slice_text == text) return;
    begin_edit(s, merge_key(MergeKind::Slice));
    s.slice_form = expr::classify(text, parse_options(s));
    s.slice_text = std::move(text);
    if (s.rep4d == Rep4D::Slice) s.remesh4d = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Presets, mode, theme, optics
//-----------------------------------------------------------------------------

void load_preset(Studio& s, Dimension d, int index, bool show) {
    begin_edit(s, 0);
    seal_edit(s);
    if (show) s.dimension = d;
    switch (d) {
    case Dimension::Plane2D: apply_preset_2d(s, index); break;
    case Dimension::Space3D: apply_preset_3d(s, index); break;
    case Dimension::Hyper4D: apply_preset_4d(s, index); break;
    }
    if (show) {
        refresh_model_caption(s);
        s.library_open = false;
    }
}

void set_dimension(Studio& s, Dimension d) {
    // Also when already there: the tab restores the preset caption after picker edits.
    s.dimension = d;
    refresh_model_caption(s);
}

void set_theme(Studio& s, Theme theme) {
    if (theme == s.theme) return;
    begin_edit(s, 0);
    s.theme = theme;
}

void cycle_theme(Studio& s) { set_theme(s, next_theme(s.theme)); }

void set_colormap(Studio& s, int index) {
    index = std::clamp(index, 0, 4);
    if (index == s.colormap) return;
    begin_edit(s, 0);
    s.colormap = static_cast<uint8_t>(index);
}

//-----------------------------------------------------------------------------
// [SECTION] Calculator
//-----------------------------------------------------------------------------

void set_calc_input(Studio& s, std::string text) {
    if (text == s.calc_input) return;
    begin_edit(s, merge_key(MergeKind::Calc));
    s.calc_parsed = expr::parse(text, parse_options(s));
    s.calc_input = std::move(text);
}

bool push_calc_result(Studio& s) {
    const expr::Result<double> value = calc_value(s);
    if (!expr::is_ok(value) || !std::isfinite(expr::value_of(value))) return false;
    begin_edit(s, 0);
    seal_edit(s);
    s.ans = expr::value_of(value);
    s.calc_tape.push_back({s.calc_input, s.ans});
    if (s.calc_tape.size() > CALC_TAPE_LIMIT)
        s.calc_tape.erase(s.calc_tape.begin(), s.calc_tape.end() - static_cast<std::ptrdiff_t>(CALC_TAPE_LIMIT));
    s.calc_parsed = expr::parse(s.calc_input, parse_options(s));
    // Cached 3D and 4D meshes whose expressions read ans would otherwise keep the old value.
    remesh_readers(s, expr::VAR_ANS);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Views and windows
//-----------------------------------------------------------------------------

void reset_view(Studio& s) {
    switch (s.dimension) {
    case Dimension::Plane2D:
        s.view2d = plot2d::View2D{0, 0, presets_2d()[s.active_preset_2d].view_scale};
        break;
    case Dimension::Space3D:
        s.camera3d = render3d::CAMERA3D_DEFAULT;
        break;
    case Dimension::Hyper4D:
        s.camera4d = render3d::CAMERA4D_DEFAULT;
        s.rotation4d = poly4d::ROTATION4D_DEFAULT;
        break;
    }
}

void zero_rotation(Studio& s) {
    s.rotation4d = poly4d::Rotation4D{0, 0, 0, 0, 0, 0, 4.2};
}

void toggle_library(Studio& s) {
    s.library_tab = s.dimension;
    s.library_open = !s.library_open;
}

void open_library(Studio& s) {
    s.library_tab = s.dimension;
    s.library_open = true;
}

void toggle_reference(Studio& s) { s.reference_open = !s.reference_open; }

void toggle_export_window(Studio& s) { s.export_settings.open = !s.export_settings.open; }

void close_windows(Studio& s) {
    s.library_open = false;
    s.reference_open = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Undo
//-----------------------------------------------------------------------------

void seal_edit(Studio& s) { s.history.open_merge = 0; }

bool can_undo(const Studio& s) { return !s.history.undo.empty(); }
bool can_redo(const Studio& s) { return !s.history.redo.empty(); }

bool undo(Studio& s) {
    History& h = s.history;
    if (h.undo.empty()) return false;
    History::Step step = std::move(h.undo.back());
    h.undo.pop_back();
    h.redo.push_back(History::Step{capture_document(s), h.version});
    apply_document(s, step.document, true);
    h.version = step.version;
    h.open_merge = 0;
    return true;
}

bool redo(Studio& s) {
    History& h = s.history;
    if (h.redo.empty()) return false;
    History::Step step = std::move(h.redo.back());
    h.redo.pop_back();
    h.undo.push_back(History::Step{capture_document(s), h.version});
    apply_document(s, step.document, true);
    h.version = step.version;
    h.open_merge = 0;
    return true;
}

bool is_modified(const Studio& s) { return s.history.version != s.history.saved_version; }

void mark_saved(Studio& s) {
    s.history.open_merge = 0;
    s.history.saved_version = s.history.version;
}

//-----------------------------------------------------------------------------
// [SECTION] Document state
//-----------------------------------------------------------------------------

namespace {

std::vector<doc::EquationRow> rows_of(const std::vector<Equation>& eqs) {
    std::vector<doc::EquationRow> rows;
    rows.reserve(eqs.size());
    for (const Equation& e : eqs) {
        doc::EquationRow row{e.text, e.color, e.visible, std::nullopt};
        if (e.range) row.range = std::array<double, 2>{e.range->from, e.range->to};
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Equation> equations_of(const std::vector<doc::EquationRow>& rows, const expr::Definitions& definitions) {
    std::vector<Equation> eqs;
    eqs.reserve(rows.size());
    for (const doc::EquationRow& r : rows) {
        Equation e = make_equation(r.text, r.color, &definitions);
        e.visible = r.visible;
        if (r.range) e.range = plot2d::ParameterRange{(*r.range)[0], (*r.range)[1]};
        eqs.push_back(std::move(e));
    }
    return eqs;
}

doc::Camera camera_of(const render3d::Camera3D& c) {
    return doc::Camera{c.yaw, c.pitch, c.distance, {c.target.x, c.target.y, c.target.z}};
}

render3d::Camera3D camera_from(const doc::Camera& c) {
    render3d::Camera3D out;
    out.yaw = c.yaw;
    out.pitch = c.pitch;
    out.distance = c.distance;
    out.target = render3d::Vec3{c.target[0], c.target[1], c.target[2]};
    return out;
}

int preset_index(Dimension d, const std::string& id) {
    if (id.empty()) return 0;
    if (auto found = find_preset(id); found && found->first == d) return found->second;
    return 0;
}

double clamped(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

} // namespace

doc::Document capture_document(const Studio& s) {
    doc::Document d;
    d.mode = static_cast<uint8_t>(s.dimension);
    d.theme = static_cast<uint8_t>(s.theme);
    d.caption = {s.model_title, s.model_formula, s.model_description};
    d.parameters = {s.a, s.b, s.c};
    for (size_t i = 0; i < s.definitions.size(); ++i) {
        const DefinitionSlider& slider = s.definition_sliders[i];
        d.definitions.push_back({s.definitions.text(i), slider.min, slider.max, slider.step});
    }
    d.time = {s.t, s.speed, s.playing};
    d.calculator.input = s.calc_input;
    d.calculator.ans = s.ans;
    for (const TapeEntry& e : s.calc_tape) d.calculator.tape.push_back({e.expression, e.value});

    doc::Document::Plane2D& p = d.plane2d;
    p.preset = preset_card(Dimension::Plane2D, s.active_preset_2d).id;
    p.equations = rows_of(s.eqs2d);
    p.center = {s.view2d.cx, s.view2d.cy};
    p.scale = s.view2d.scale;
    p.theta_max = s.theta_max;
    p.u_max = s.u_max_2d;
    p.roots_extrema = s.show_roots_extrema;
    p.faithful = s.faithful_2d;
    p.intersections = s.show_intersections;
    p.integral = s.show_integral;
    p.integral_lower = s.integral_a;
    p.integral_upper = s.integral_b;

    doc::Document::Space3D& q = d.space3d;
    q.preset = preset_card(Dimension::Space3D, s.active_preset_3d).id;
    q.equations = rows_of(s.eqs3d);
    q.bounds = s.extent3d;
    q.surface_grid = s.surface_grid;
    q.voxel_grid = s.voxel_grid;
    q.u_max = s.u_max_3d;
    q.v_max = s.v_max_3d;
    q.camera = camera_of(s.camera3d);

    doc::Document::Hyper4D& h = d.hyper4d;
    h.preset = preset_card(Dimension::Hyper4D, s.active_preset_4d).id;
    h.representation = static_cast<uint8_t>(s.rep4d);
    h.polytope = s.polytope;
    h.radius = s.radius_a;
    h.explode = s.explode;
    h.crystal_faces = s.crystal_faces;
    h.vertex_spheres = s.vertex_spheres;
    h.manifold = s.manifold_texts;
    h.u_max = s.u_max_4d;
    h.v_max = s.v_max_4d;
    h.mesh_grid = s.mesh_grid4d;
    h.complex = s.complex_texts;
    h.bounds = s.extent4d;
    h.slice = {s.slice_text, s.w_slice, s.w_slice_range, s.sweep_dir, s.auto_sweep, s.voxel_grid4d};
    h.camera = camera_of(s.camera4d);
    const poly4d::Rotation4D& r = s.rotation4d;
    h.rotation = {r.xw, r.yw, r.zw, r.xy, r.xz, r.yz, r.distance};
    h.auto_rotate = s.auto_rotate;

    doc::Document::Optics& o = d.optics;
    o.colormap = s.colormap;
    o.face_opacity = s.face_opacity;
    o.wireframe = s.wireframe;
    o.axes = s.show_axes;
    o.box = s.show_box;
    o.grid = s.show_grid;
    o.tesseract_cage = s.tesseract_cage;
    return d;
}

void apply_document(Studio& s, const doc::Document& d, bool keep_views) {
    // Views and time are not undo steps, so undo leaves them as they are.
    if (!keep_views) {
        s.dimension = static_cast<Dimension>(std::min<uint8_t>(d.mode, 2));
        s.t = clamped(d.time.t, 0.0, 30.0);
        s.playing = d.time.playing;
        s.view2d = plot2d::View2D{d.plane2d.center[0], d.plane2d.center[1], clamped(d.plane2d.scale, 4.0, 6000.0)};
        s.camera3d = camera_from(d.space3d.camera);
        s.camera4d = camera_from(d.hyper4d.camera);
        const auto& r = d.hyper4d.rotation;
        s.rotation4d = poly4d::Rotation4D{clamped(r[0], -PI, PI), clamped(r[1], -PI, PI), clamped(r[2], -PI, PI),
                                          clamped(r[3], -PI, PI), clamped(r[4], -PI, PI), clamped(r[5], -PI, PI),
                                          clamped(r[6], 1.8, 9.0)};
        s.auto_rotate = d.hyper4d.auto_rotate;
        s.sweep_dir = d.hyper4d.slice.direction < 0 ? -1.0 : 1.0;
    }
    s.theme = static_cast<Theme>(std::min<uint8_t>(d.theme, 2));
    s.model_title = d.caption.title;
    s.model_formula = d.caption.formula;
    s.model_description = d.caption.description;
    const bool caption_given = !keep_views && !(d.caption == fresh_document().caption && d.mode != 2);
    s.a = clamped(d.parameters.a, -5.0, 5.0);
    s.b = clamped(d.parameters.b, -5.0, 5.0);
    s.c = clamped(d.parameters.c, -5.0, 5.0);
    s.speed = clamped(d.time.speed, 0.1, 4.0);

    // Definitions first: every text below is parsed with them. Undo keeps the sliders playing as they were.
    {
        std::vector<std::string> texts;
        std::vector<DefinitionSlider> sliders;
        texts.reserve(d.definitions.size());
        for (size_t i = 0; i < d.definitions.size(); ++i) {
            const doc::DefinitionRow& row = d.definitions[i];
            texts.push_back(row.text);
            DefinitionSlider slider;
            if (keep_views && i < s.definition_sliders.size()) slider = s.definition_sliders[i];
            slider.min = row.min;
            slider.max = row.max;
            slider.step = row.step;
            sliders.push_back(slider);
        }
        s.definitions = expr::Definitions::compile(std::move(texts), &s.definitions);
        s.definition_sliders = std::move(sliders);
        fit_definition_sliders(s, {});
    }

    s.calc_input = d.calculator.input;
    s.calc_parsed = expr::parse(s.calc_input, parse_options(s));
    s.ans = d.calculator.ans;
    s.calc_tape.clear();
    for (const doc::TapeEntry& e : d.calculator.tape) s.calc_tape.push_back({e.expression, e.value});
    if (s.calc_tape.size() > CALC_TAPE_LIMIT)
        s.calc_tape.erase(s.calc_tape.begin(), s.calc_tape.end() - static_cast<std::ptrdiff_t>(CALC_TAPE_LIMIT));

    const doc::Document::Plane2D& p = d.plane2d;
    s.active_preset_2d = preset_index(Dimension::Plane2D, p.preset);
    s.eqs2d = equations_of(p.equations, s.definitions);
    s.selected_eq2d = std::min(s.selected_eq2d, s.eqs2d.empty() ? size_t{0} : s.eqs2d.size() - 1);
    s.theta_max = clamped(p.theta_max, PI, 12.0 * PI);
    s.u_max_2d = clamped(p.u_max, PI, 8.0 * PI);
    s.show_roots_extrema = p.roots_extrema;
    s.faithful_2d = p.faithful;
    s.show_intersections = p.intersections;
    s.show_integral = p.integral;
    s.integral_a = clamped(p.integral_lower, -10.0, 10.0);
    s.integral_b = clamped(p.integral_upper, -10.0, 10.0);

    const doc::Document::Space3D& q = d.space3d;
    s.active_preset_3d = preset_index(Dimension::Space3D, q.preset);
    s.eqs3d = equations_of(q.equations, s.definitions);
    s.extent3d = clamped(q.bounds, 1.2, 10.0);
    s.surface_grid = std::clamp(q.surface_grid, 20, 96);
    s.voxel_grid = std::clamp(q.voxel_grid, 12, 36);
    s.u_max_3d = clamped(q.u_max, 1.0, 4.0 * PI);
    s.v_max_3d = clamped(q.v_max, 1.0, 4.0 * PI);

    const doc::Document::Hyper4D& h = d.hyper4d;
    s.active_preset_4d = preset_index(Dimension::Hyper4D, h.preset);
    s.rep4d = static_cast<Rep4D>(std::min<uint8_t>(h.representation, 3));
    s.polytope = std::min<uint8_t>(h.polytope, 3);
    s.radius_a = clamped(h.radius, 0.6, 2.4);
    s.explode = clamped(h.explode, 0.0, 0.65);
    s.crystal_faces = h.crystal_faces;
    s.vertex_spheres = h.vertex_spheres;
    for (size_t i = 0; i < 4; ++i) {
        s.manifold_texts[i] = h.manifold[i];
        s.manifold_exprs[i] = expr::parse(s.manifold_texts[i], parse_options(s));
    }
    s.u_max_4d = clamped(h.u_max, 1.0, 4.0 * PI);
    s.v_max_4d = clamped(h.v_max, 1.0, 4.0 * PI);
    s.mesh_grid4d = std::clamp(h.mesh_grid, 16, s.rep4d == Rep4D::Complex ? 68 : 72);
    for (size_t i = 0; i < 2; ++i) {
        s.complex_texts[i] = h.complex[i];
        s.complex_exprs[i] = expr::parse(s.complex_texts[i], parse_options(s));
    }
    s.extent4d = clamped(h.bounds, s.rep4d == Rep4D::Complex ? 1.0 : 1.2, 6.0);
    s.slice_text = h.slice.text;
    s.slice_form = expr::classify(s.slice_text, parse_options(s));
    // The slider's range follows the model's; a hostile range is held to what the catalog uses.
    s.w_slice_range = clamped(h.slice.range, 0.1, 100.0);
    s.w_slice = clamped(h.slice.w, -s.w_slice_range, s.w_slice_range);
    s.auto_sweep = h.slice.auto_sweep;
    s.voxel_grid4d = std::clamp(h.slice.voxel_grid, 12, 32);

    const doc::Document::Optics& o = d.optics;
    s.colormap = std::min<uint8_t>(o.colormap, 4);
    s.face_opacity = static_cast<float>(clamped(o.face_opacity, 0.12, 1.0));
    s.wireframe = o.wireframe;
    s.show_axes = o.axes;
    s.show_box = o.box;
    s.show_grid = o.grid;
    s.tesseract_cage = o.tesseract_cage;

    // A file without a caption (written by hand) shows the caption of its mode's model, not a fresh
    // start's 4D one.
    if (!keep_views && !caption_given) refresh_model_caption(s);

    s.remesh3d = true;
    s.remesh4d = true;
}

const doc::Document& fresh_document() {
    static const doc::Document fresh = capture_document(Studio(StartupOptions{}));
    return fresh;
}

std::optional<std::string> check_document(const doc::Document& d) {
    const std::pair<const char*, Dimension> presets[3] = {
        {"plane2d.preset", Dimension::Plane2D}, {"space3d.preset", Dimension::Space3D}, {"hyper4d.preset", Dimension::Hyper4D}};
    const std::string* ids[3] = {&d.plane2d.preset, &d.space3d.preset, &d.hyper4d.preset};
    for (int i = 0; i < 3; ++i) {
        if (ids[i]->empty()) continue;
        auto found = find_preset(*ids[i]);
        if (!found || found->first != presets[i].second)
            return fmt::format("{}: unknown model '{}'", presets[i].first, *ids[i]);
    }
    return std::nullopt;
}

} // namespace app
