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
#include "polytope4d/rotation.h"
#include "render3d/scene.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Steps
//-----------------------------------------------------------------------------

namespace {

// Merge keys: the kind of edit in the high bits, what it edits (row, setting) in the low bits. 0 never
// merges.
enum class MergeKind : uint64_t {
    None, Setting, Text2D, Text3D, Manifold, Complex, Slice, Calc, DefinitionText, DefinitionValue, DefinitionRange,
    Range2D, PointStyle2D, PointStyle3D
};

uint64_t merge_key(MergeKind kind, uint64_t what = 0) {
    return kind == MergeKind::None ? 0 : (static_cast<uint64_t>(kind) << 48) | (what + 1);
}

// The ranges of a typed definition run are fitted before any other edit begins.
void settle_definition_ranges(Studio& s) {
    if (!s.session.sliders_before_typing) return;
    const std::vector<bool> before = std::move(*s.session.sliders_before_typing);
    s.session.sliders_before_typing.reset();
    fit_definition_sliders(s, before);
}

const Model& settled(Studio& s, uint64_t key) {
    if (key == 0 || key != s.session.history.open_merge) settle_definition_ranges(s);
    return s.model;
}

// Records one operation, made while it lives. When the operation changed the Model, the Model before it
// becomes an undo step (unless the operation continues the open run of its merge key) and the redo list
// goes; when it moved a view, the document counts as modified. An operation that changed nothing records
// nothing.
class Step {
public:
    Step(Studio& s, uint64_t key) : s_(s), key_(key), model_(settled(s, key)), views_(s.views) {}
    ~Step() {
        History& h = s_.session.history;
        if (!(s_.views == views_)) h.changed_outside_undo = true;
        if (s_.model == model_) return;
        h.redo.clear();
        if (key_ != 0 && key_ == h.open_merge) return;
        h.undo.push_back(History::Step{std::move(model_), h.version});
        if (h.undo.size() > History::LIMIT) h.undo.erase(h.undo.begin());
        h.version = h.next_version++;
        h.open_merge = key_;
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Studio& s_;
    uint64_t key_;
    Model model_;
    Views views_;
};

// Records an operation on the views or the mode tab (and the caption it brings), which are saved with
// the document but are no undo steps: a change marks the document modified.
class ViewStep {
public:
    explicit ViewStep(Studio& s)
        : s_(s), views_(s.views), mode_(s.model.dimension), title_(s.model.model_title), formula_(s.model.model_formula) {}
    ~ViewStep() {
        const Model& m = s_.model;
        if (!(s_.views == views_) || m.dimension != mode_ || m.model_title != title_ || m.model_formula != formula_)
            s_.session.history.changed_outside_undo = true;
    }
    ViewStep(const ViewStep&) = delete;
    ViewStep& operator=(const ViewStep&) = delete;

private:
    Studio& s_;
    Views views_;
    Dimension mode_;
    std::string title_, formula_;
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Numbers and switches
//-----------------------------------------------------------------------------

namespace {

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
    case Setting::VMax3D: s.caches.remesh3d = true; break;
    case Setting::Radius:
    case Setting::Explode:
        if (s.model.rep4d == Rep4D::Polytope) s.caches.remesh4d = true;
        break;
    case Setting::UMax4D:
    case Setting::VMax4D:
        if (s.model.rep4d == Rep4D::Manifold) s.caches.remesh4d = true;
        break;
    case Setting::MeshGrid4D:
        if (s.model.rep4d == Rep4D::Manifold || s.model.rep4d == Rep4D::Complex) s.caches.remesh4d = true;
        break;
    case Setting::Bounds4D:
        if (s.model.rep4d == Rep4D::Complex || s.model.rep4d == Rep4D::Slice) s.caches.remesh4d = true;
        break;
    case Setting::VoxelGrid4D:
        if (s.model.rep4d == Rep4D::Slice) s.caches.remesh4d = true;
        break;
    case Setting::WSlice:
        // Every view evaluates with w = w_slice; the slice is cut there whatever its equation reads.
        if (s.model.rep4d == Rep4D::Slice) s.caches.remesh4d = true;
        remesh_readers(s, expr::VAR_W);
        break;
    default: break; // 2D is sampled while painting; rotation, opacity and speed are applied per frame
    }
}

} // namespace

Range setting_range(const Studio& s, Setting setting) { return doc::setting_range(s.model, setting); }

double get_setting(const Studio& s, Setting setting) { return doc::get_setting(s.model, s.views, setting); }

void set_setting(Studio& s, Setting setting, double value) {
    value = doc::clamp_setting(s.model, setting, value);
    if (setting == Setting::FaceOpacity) {
        // The opacity is a float; compare in float so a float slider's value is not "changed" each frame.
        const float f = static_cast<float>(value);
        if (f == s.model.face_opacity) return;
        const Step recorded(s, merge_key(MergeKind::Setting, static_cast<uint64_t>(setting)));
        s.model.face_opacity = f;
        return;
    }
    if (get_setting(s, setting) == value) return;
    if (setting == Setting::T) {
        // Time is no undo step, and like playing it does not ask to be saved.
        s.model.t = value;
    } else if (doc::setting_is_undo_step(setting)) {
        const Step recorded(s, merge_key(MergeKind::Setting, static_cast<uint64_t>(setting)));
        doc::put_setting(s.model, s.views, setting, value);
    } else {
        const ViewStep recorded(s);
        doc::put_setting(s.model, s.views, setting, value);
    }
    raise_flags(s, setting);
}

namespace {

bool* switch_field(Studio& s, Switch which) {
    switch (which) {
    case Switch::RootsExtrema: return &s.model.show_roots_extrema;
    case Switch::Intersections: return &s.model.show_intersections;
    case Switch::Integral: return &s.model.show_integral;
    case Switch::CrystalFaces: return &s.model.crystal_faces;
    case Switch::VertexSpheres: return &s.model.vertex_spheres;
    case Switch::AutoSweep: return &s.model.auto_sweep;
    case Switch::AutoRotate: return &s.views.auto_rotate;
    case Switch::Wireframe: return &s.model.wireframe;
    case Switch::Axes: return &s.model.show_axes;
    case Switch::Box: return &s.model.show_box;
    case Switch::Grid: return &s.model.show_grid;
    case Switch::TesseractCage: return &s.model.tesseract_cage;
    case Switch::Faithful: return &s.model.faithful_2d;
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
    if (which == Switch::AutoRotate) {
        const ViewStep recorded(s);
        *field = on;
        return;
    }
    const Step recorded(s, 0);
    *field = on;
}

void toggle_play(Studio& s) { s.model.playing = !s.model.playing; }

//-----------------------------------------------------------------------------
// [SECTION] Equation lists
//-----------------------------------------------------------------------------

std::vector<Equation>& equations(Studio& s, List list) { return list == List::Plane2D ? s.model.eqs2d : s.model.eqs3d; }

FormList& forms(Studio& s, List list) { return list == List::Plane2D ? s.caches.forms2d : s.caches.forms3d; }

namespace {

// After a change to a list: the 3D scene is built from its rows, the 2D plane is sampled while painting.
void list_changed(Studio& s, List list) {
    if (list == List::Space3D) s.caches.remesh3d = true;
}

} // namespace

void set_equation_text(Studio& s, List list, size_t row, std::string text) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size() || eqs[row].text == text) return;
    const Step recorded(s, merge_key(list == List::Plane2D ? MergeKind::Text2D : MergeKind::Text3D, row));
    forms(s, list)[row] = expr::classify(text, parse_options(s));
    eqs[row].text = std::move(text);
    list_changed(s, list);
}

void set_equation_visible(Studio& s, List list, size_t row, bool visible) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size() || eqs[row].visible == visible) return;
    const Step recorded(s, 0);
    eqs[row].visible = visible;
    list_changed(s, list);
}

void set_point_style(Studio& s, List list, size_t row, plot2d::PointStyle style) {
    std::vector<Equation>& eqs = equations(s, list);
    style.size = std::clamp(style.size, plot2d::MIN_MARKER_SIZE, plot2d::MAX_MARKER_SIZE);
    if (row >= eqs.size() || eqs[row].point == style) return;
    // A drag of the size slider is one undo step.
    const Step recorded(s, merge_key(list == List::Plane2D ? MergeKind::PointStyle2D : MergeKind::PointStyle3D, row));
    eqs[row].point = style;
    // Markers are painted from the Model every frame: nothing to rebuild.
}

void cycle_equation_color(Studio& s, List list, size_t row) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size()) return;
    const Step recorded(s, 0);
    eqs[row].color = next_curve_color(eqs[row].color);
    // The 3D scene colours by height, not by row colour: nothing to rebuild.
}

bool set_equation_range(Studio& s, size_t row, std::optional<plot2d::ParameterRange> range) {
    if (row >= s.model.eqs2d.size()) return false;
    if (range && !(std::isfinite(range->from) && std::isfinite(range->to) && range->from < range->to)) return false;
    Equation& e = s.model.eqs2d[row];
    if (e.range == range) return true;
    // Typing in the fields merges; going back to the plane's range is a step of its own.
    const Step recorded(s, range ? merge_key(MergeKind::Range2D, row) : 0);
    e.range = range;
    // The plane draws its rows from the Model every frame: nothing to rebuild.
    return true;
}

void add_equation(Studio& s, List list) {
    std::vector<Equation>& eqs = equations(s, list);
    const Step recorded(s, 0);
    const Rgba color = CURVE_PALETTE[eqs.size() % std::size(CURVE_PALETTE)];
    eqs.push_back({list == List::Plane2D ? "y = cos(x)" : "z = 0", color, true, std::nullopt, {}});
    forms(s, list).push_back(expr::classify(eqs.back().text, parse_options(s)));
    if (list == List::Plane2D) s.ui.selected_eq2d = eqs.size() - 1;
    list_changed(s, list);
}

void remove_equation(Studio& s, List list, size_t row) {
    std::vector<Equation>& eqs = equations(s, list);
    if (row >= eqs.size()) return;
    const Step recorded(s, 0);
    eqs.erase(eqs.begin() + static_cast<std::ptrdiff_t>(row));
    forms(s, list).erase(forms(s, list).begin() + static_cast<std::ptrdiff_t>(row));
    if (list == List::Plane2D) s.ui.selected_eq2d = eqs.empty() ? 0 : std::min(s.ui.selected_eq2d, eqs.size() - 1);
    list_changed(s, list);
}

void insert_text(Studio& s, std::string_view text) {
    if (s.ui.selected_eq2d >= s.model.eqs2d.size()) return;
    std::string joined = s.model.eqs2d[s.ui.selected_eq2d].text;
    joined += text;
    seal_edit(s); // a button press is a step of its own, not part of the row's typing
    set_equation_text(s, List::Plane2D, s.ui.selected_eq2d, std::move(joined));
    seal_edit(s);
}

void select_equation(Studio& s, size_t row) {
    if (row < s.model.eqs2d.size()) s.ui.selected_eq2d = row;
}

//-----------------------------------------------------------------------------
// [SECTION] Definitions
//-----------------------------------------------------------------------------

namespace {

std::vector<bool> slider_rows(const Studio& s) {
    std::vector<bool> sliders;
    sliders.reserve(s.caches.definitions.size());
    for (size_t i = 0; i < s.caches.definitions.size(); ++i)
        sliders.push_back(s.caches.definitions.row(i).kind == expr::Definition::Kind::Slider);
    return sliders;
}

// Compiles the Model's rows as the table (sliders keep their parameter indices), fits the sliders' ranges
// (unless a row is being typed into) and parses every text again. `was_slider` tells, per row, whether it
// was a slider before.
void recompile_definitions(Studio& s, const std::vector<bool>& was_slider, bool hold_values = true) {
    std::array<double, expr::MAX_PARAMS> before;
    std::copy_n(s.caches.definitions.values(), expr::MAX_PARAMS, before.begin());
    compile_definitions(s.model, s.caches);
    fit_definition_sliders(s, was_slider, hold_values);
    reparse_with_definitions(s.model, s.caches);
    // A slider typed to another value changes no program, only what its readers evaluate to.
    for (int p = 0; p < expr::MAX_PARAMS; ++p)
        if (s.caches.definitions.values()[p] != before[p]) remesh_param_readers(s, p);
}

} // namespace

void add_definition(Studio& s) {
    auto taken = [&s](const std::string& name) {
        for (size_t i = 0; i < s.caches.definitions.size(); ++i)
            if (s.caches.definitions.row(i).name == name) return true;
        return false;
    };
    std::string name;
    for (const char* candidate : {"k", "m", "n"})
        if (name.empty() && !taken(candidate)) name = candidate;
    for (int i = 1; name.empty(); ++i)
        if (!taken(fmt::format("k{}", i))) name = fmt::format("k{}", i);
    const Step recorded(s, 0);
    s.model.definitions.push_back({name + " = 1"});
    recompile_definitions(s, slider_rows(s));
}

void remove_definition(Studio& s, size_t row) {
    if (row >= s.caches.definitions.size()) return;
    const Step recorded(s, 0);
    std::vector<bool> was_slider = slider_rows(s);
    const auto at = static_cast<std::ptrdiff_t>(row);
    was_slider.erase(was_slider.begin() + at);
    s.model.definitions.erase(s.model.definitions.begin() + at);
    s.session.slider_play.erase(s.session.slider_play.begin() + at);
    recompile_definitions(s, was_slider);
}

void set_definition_text(Studio& s, size_t row, std::string text) {
    if (row >= s.model.definitions.size() || s.model.definitions[row].text == text) return;
    const uint64_t key = merge_key(MergeKind::DefinitionText, row);
    // Every keystroke is a value passed on the way (k = 1/0 while typing k = 1/0.5): the ranges follow the
    // value the run settles on, when it is sealed.
    const bool continues = s.session.history.open_merge == key && s.session.sliders_before_typing;
    std::optional<std::vector<bool>> before = continues ? std::move(s.session.sliders_before_typing) : slider_rows(s);
    const Step recorded(s, key);
    s.model.definitions[row].text = std::move(text);
    recompile_definitions(s, *before, false);
    s.session.sliders_before_typing = std::move(before);
}

void set_definition_value(Studio& s, size_t row, double value) {
    if (row >= s.caches.definitions.size() || s.caches.definitions.row(row).kind != expr::Definition::Kind::Slider ||
        !std::isfinite(value))
        return;
    const DefinitionRow& d = s.model.definitions[row];
    value = std::clamp(snap_to_step(value, d.step), d.min, d.max);
    if (value == s.caches.definitions.row(row).value) return;
    const Step recorded(s, merge_key(MergeKind::DefinitionValue, row));
    set_slider_value(s, row, value);
}

bool set_definition_range(Studio& s, size_t row, double min, double max, double step) {
    if (row >= s.model.definitions.size() || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) ||
        !(min < max) || step < 0)
        return false;
    DefinitionRow& d = s.model.definitions[row];
    if (d.min == min && d.max == max && d.step == step) return true;
    const Step recorded(s, merge_key(MergeKind::DefinitionRange, row));
    d.min = min;
    d.max = max;
    d.step = step;
    const expr::Definition& r = s.caches.definitions.row(row);
    if (r.kind == expr::Definition::Kind::Slider && (r.value < min || r.value > max))
        set_slider_value(s, row, std::clamp(r.value, min, max));
    return true;
}

void toggle_definition_play(Studio& s, size_t row) {
    if (row >= s.caches.definitions.size() || s.caches.definitions.row(row).kind != expr::Definition::Kind::Slider) return;
    s.session.slider_play[row].playing = !s.session.slider_play[row].playing;
}

void set_definition_bounce(Studio& s, size_t row, bool bounce) {
    if (row < s.session.slider_play.size()) s.session.slider_play[row].bounce = bounce;
}

//-----------------------------------------------------------------------------
// [SECTION] 4D representation
//-----------------------------------------------------------------------------

void set_rep4d(Studio& s, Rep4D rep) {
    // Picking the shown representation again applies it again (opacity taste, fresh mesh), like a preset.
    const Step recorded(s, 0);
    s.model.rep4d = rep;
    s.caches.remesh4d = true;
    // Only opacities far from the new representation's taste are moved, so a value the user
    // tuned in the middle of the range survives switching back and forth.
    if (rep == Rep4D::Polytope) {
        if (s.model.face_opacity > 0.65f) s.model.face_opacity = 0.34f;
    } else if (s.model.face_opacity < 0.5f) {
        s.model.face_opacity = 0.86f;
    }
    // The mesh grid and bounds sliders have per-representation ranges; values follow them in this step.
    doc::clamp_dependent_settings(s.model);
}

void pick_polytope(Studio& s, uint8_t index) {
    index = static_cast<uint8_t>(std::min<int>(index, doc::POLYTOPE_COUNT - 1));
    const Step recorded(s, 0);
    s.model.polytope = index;
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[index];
    s.model.model_title = info.name;
    s.model.model_formula = fmt::format("{}   ·   Schläfli {}", info.formula, info.symbol);
    if (s.model.rep4d == Rep4D::Polytope) s.caches.remesh4d = true;
}

void set_manifold_text(Studio& s, size_t i, std::string text) {
    if (i >= s.model.manifold_texts.size() || s.model.manifold_texts[i] == text) return;
    const Step recorded(s, merge_key(MergeKind::Manifold, i));
    s.caches.manifold_exprs[i] = expr::parse(text, parse_options(s));
    s.model.manifold_texts[i] = std::move(text);
    if (s.model.rep4d == Rep4D::Manifold) s.caches.remesh4d = true;
}

void set_complex_text(Studio& s, size_t i, std::string text) {
    if (i >= s.model.complex_texts.size() || s.model.complex_texts[i] == text) return;
    const Step recorded(s, merge_key(MergeKind::Complex, i));
    s.caches.complex_exprs[i] = expr::parse(text, parse_options(s));
    s.model.complex_texts[i] = std::move(text);
    if (s.model.rep4d == Rep4D::Complex) s.caches.remesh4d = true;
}

void set_slice_text(Studio& s, std::string text) {
    if (s.model.slice_text == text) return;
    const Step recorded(s, merge_key(MergeKind::Slice));
    s.caches.slice_form = expr::classify(text, parse_options(s));
    s.model.slice_text = std::move(text);
    if (s.model.rep4d == Rep4D::Slice) s.caches.remesh4d = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Presets, mode, theme, optics
//-----------------------------------------------------------------------------

void load_preset(Studio& s, Dimension d, int index, bool show) {
    seal_edit(s); // a model is a step of its own
    const Step recorded(s, 0);
    if (show) s.model.dimension = d;
    switch (d) {
    case Dimension::Plane2D: apply_preset_2d(s, index); break;
    case Dimension::Space3D: apply_preset_3d(s, index); break;
    case Dimension::Hyper4D: apply_preset_4d(s, index); break;
    }
    if (show) {
        refresh_model_caption(s.model);
        s.ui.library_open = false;
    }
}

void set_dimension(Studio& s, Dimension d) {
    const ViewStep recorded(s);
    // Also when already there: the tab restores the preset caption after picker edits.
    s.model.dimension = d;
    refresh_model_caption(s.model);
}

void set_theme(Studio& s, Theme theme) {
    if (theme == s.model.theme) return;
    const Step recorded(s, 0);
    s.model.theme = theme;
}

void cycle_theme(Studio& s) { set_theme(s, next_theme(s.model.theme)); }

void set_colormap(Studio& s, int index) {
    index = std::clamp(index, 0, render3d::COLORMAP_COUNT - 1);
    if (index == s.model.colormap) return;
    const Step recorded(s, 0);
    s.model.colormap = static_cast<uint8_t>(index);
}

//-----------------------------------------------------------------------------
// [SECTION] Calculator
//-----------------------------------------------------------------------------

void set_calc_input(Studio& s, std::string text) {
    if (text == s.model.calc_input) return;
    const Step recorded(s, merge_key(MergeKind::Calc));
    s.caches.calc_parsed = expr::parse(text, parse_options(s));
    s.model.calc_input = std::move(text);
}

bool push_calc_result(Studio& s) {
    const expr::Result<double> value = calc_value(s);
    if (!expr::is_ok(value) || !std::isfinite(expr::value_of(value))) return false;
    const Step recorded(s, 0);
    seal_edit(s);
    s.model.ans = expr::value_of(value);
    s.model.calc_tape.push_back({s.model.calc_input, s.model.ans});
    if (s.model.calc_tape.size() > CALC_TAPE_LIMIT)
        s.model.calc_tape.erase(s.model.calc_tape.begin(), s.model.calc_tape.end() - static_cast<std::ptrdiff_t>(CALC_TAPE_LIMIT));
    s.caches.calc_parsed = expr::parse(s.model.calc_input, parse_options(s));
    // Cached 3D and 4D meshes whose expressions read ans would otherwise keep the old value.
    remesh_readers(s, expr::VAR_ANS);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Views and windows
//-----------------------------------------------------------------------------

namespace {

void navigate_2d(plot2d::View2D& view, Rect rect, const CanvasPointer& p) {
    if (p.dragging && (p.dx != 0 || p.dy != 0)) {
        view.cx -= p.dx / view.scale;
        view.cy += p.dy / view.scale;
    }
    if (p.scroll != 0) {
        const double old_scale = view.scale;
        const double new_scale =
            std::clamp(old_scale * std::exp(0.0018 * p.scroll), doc::VIEW2D_SCALE.lo, doc::VIEW2D_SCALE.hi);
        const Vec2f c = rect.center();
        const double qx = p.pos.x - c.x, qy = p.pos.y - c.y;
        view.cx += qx / old_scale - qx / new_scale;
        view.cy += -qy / old_scale + qy / new_scale;
        view.scale = new_scale;
    }
    view = doc::clamp_view2d(view);
}

void navigate_3d(render3d::Camera3D& camera, poly4d::Rotation4D* rotation, const CanvasPointer& p) {
    if (p.dragging && (p.dx != 0 || p.dy != 0)) {
        if (p.primary) {
            if (rotation && p.shift)
                poly4d::drag_rotate(*rotation, p.dx, p.dy);
            else
                render3d::orbit(camera, p.dx, p.dy);
        }
        if (p.secondary_or_middle) render3d::pan(camera, p.dx, p.dy);
    }
    if (p.scroll != 0) render3d::zoom(camera, p.scroll);
    camera = doc::clamp_camera(camera, camera);
}

} // namespace

void navigate_canvas(Studio& s, Rect canvas, const CanvasPointer& p) {
    const ViewStep recorded(s);
    Views& v = s.views;
    switch (s.model.dimension) {
    case Dimension::Plane2D: navigate_2d(v.view2d, canvas, p); break;
    case Dimension::Space3D: navigate_3d(v.camera3d, nullptr, p); break;
    case Dimension::Hyper4D:
        navigate_3d(v.camera4d, s.model.rep4d == Rep4D::Slice ? nullptr : &v.rotation4d, p);
        break;
    }
}

void reset_view(Studio& s) {
    const ViewStep recorded(s);
    switch (s.model.dimension) {
    case Dimension::Plane2D:
        s.views.view2d = plot2d::View2D{0, 0, presets_2d()[s.model.active_preset_2d].view_scale};
        break;
    case Dimension::Space3D:
        s.views.camera3d = render3d::CAMERA3D_DEFAULT;
        break;
    case Dimension::Hyper4D:
        s.views.camera4d = render3d::CAMERA4D_DEFAULT;
        s.views.rotation4d = poly4d::ROTATION4D_DEFAULT;
        break;
    }
}

void zero_rotation(Studio& s) {
    const ViewStep recorded(s);
    s.views.rotation4d = poly4d::Rotation4D{0, 0, 0, 0, 0, 0, 4.2};
}

void toggle_library(Studio& s) {
    s.ui.library_tab = s.model.dimension;
    s.ui.library_open = !s.ui.library_open;
}

void open_library(Studio& s) {
    s.ui.library_tab = s.model.dimension;
    s.ui.library_open = true;
}

void toggle_reference(Studio& s) { s.ui.reference_open = !s.ui.reference_open; }

void toggle_export_window(Studio& s) { s.ui.export_settings.open = !s.ui.export_settings.open; }

void close_windows(Studio& s) {
    s.ui.library_open = false;
    s.ui.reference_open = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Undo
//-----------------------------------------------------------------------------

void seal_edit(Studio& s) {
    s.session.history.open_merge = 0;
    settle_definition_ranges(s);
}

bool can_undo(const Studio& s) { return !s.session.history.undo.empty(); }
bool can_redo(const Studio& s) { return !s.session.history.redo.empty(); }

namespace {

// Puts a Model of the history back. The mode tab and time are not undo steps: they stay as they are.
void restore(Studio& s, Model m) {
    // A caption belongs to the mode it was made for: over another mode it is that mode's model's.
    const bool other_mode = m.dimension != s.model.dimension;
    m.dimension = s.model.dimension;
    if (other_mode) refresh_model_caption(m);
    m.t = s.model.t;
    m.playing = s.model.playing;
    s.model = std::move(m);
    rebuild_caches(s);
}

} // namespace

namespace {

// Moves one step from `from` to `to`: the state the step holds comes back, the current one goes onto `to`.
bool travel(Studio& s, std::vector<History::Step>& from, std::vector<History::Step>& to) {
    History& h = s.session.history;
    if (from.empty()) return false;
    settle_definition_ranges(s);
    History::Step step = std::move(from.back());
    from.pop_back();
    to.push_back(History::Step{s.model, h.version});
    restore(s, std::move(step.model));
    h.version = step.version;
    h.open_merge = 0;
    return true;
}

} // namespace

bool undo(Studio& s) { return travel(s, s.session.history.undo, s.session.history.redo); }

bool redo(Studio& s) { return travel(s, s.session.history.redo, s.session.history.undo); }

bool is_modified(const Studio& s) {
    const History& h = s.session.history;
    return h.version != h.saved_version || h.changed_outside_undo;
}

void mark_saved(Studio& s) {
    History& h = s.session.history;
    h.open_merge = 0;
    h.saved_version = h.version;
    h.changed_outside_undo = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Document state
//-----------------------------------------------------------------------------

doc::Document document_of(const Studio& s) { return doc::Document{s.model, s.views}; }

void install(Studio& s, doc::Document d) {
    s.model = std::move(d.model);
    s.views = std::move(d.views);
    rebuild_caches(s);
}

const doc::Document& fresh_document() {
    static const doc::Document fresh = document_of(Studio(StartupOptions{}));
    return fresh;
}

void prepare_loaded(doc::Document& d) {
    doc::clamp_to_ranges(d);
    // A file without a caption (written by hand) shows the caption of its mode's model, not a fresh
    // start's 4D one.
    const Model& fresh = fresh_document().model;
    if (d.model.dimension != Dimension::Hyper4D && d.model.model_title == fresh.model_title &&
        d.model.model_formula == fresh.model_formula && d.model.model_description == fresh.model_description)
        refresh_model_caption(d.model);
}

} // namespace app
