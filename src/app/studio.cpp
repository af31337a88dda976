// Studio: construction, the state half of the frame cycle, catalog application and geometry rebuilds.
//
// [SECTION] Helpers
// [SECTION] Definitions
// [SECTION] Catalog application
// [SECTION] Construction
// [SECTION] Frame cycle
// [SECTION] Geometry
// [SECTION] Screenshots
#include "app/studio.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/studio_export.h"
#include "common/heap.h"
#include "render3d/surfaces.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

Equation make_equation(std::string text, Rgba color, const expr::Definitions* definitions) {
    Equation e;
    expr::ParseOptions options;
    options.definitions = definitions;
    e.form = expr::classify(text, options);
    e.text = std::move(text);
    e.color = color;
    e.visible = true;
    return e;
}

expr::EvalVars base_vars(const Studio& s) {
    expr::EvalVars v;
    v.w = s.w_slice;
    v.t = s.t;
    v.a = s.a;
    v.b = s.b;
    v.c = s.c;
    v.ans = s.ans;
    v.params = s.definitions.values();
    return v;
}

expr::ParseOptions parse_options(const Studio& s) {
    expr::ParseOptions options;
    options.definitions = &s.definitions;
    return options;
}

namespace {

// Freed memory kept resident beyond what trimming left last time, before it goes back; checked every
// 8 frames (a read of /proc and of the allocator's statistics). A 200,000-frame
// soak with two threads peaked at 107.6 MiB with 16 MiB every 32 frames and at 101.0 MiB with these;
// at 83.7 MiB once large blocks also went back as soon as they were freed (below).
constexpr size_t TRIM_SLACK_BYTES = size_t{8} << 20;
constexpr uint64_t TRIM_EVERY_FRAMES = 8;
// Frames a start-up screenshot waits at most for a faithful 2D plane to finish refining.
constexpr uint64_t FAITHFUL_SCREENSHOT_FRAMES = 600;
// Blocks from this size on (draw lists, meshes, sort buffers of large scenes) are mapped on their own
// and return to the system when freed, rather than waiting in the heap for the next trim. Smaller ones
// stay in the heap, where a new block reuses freed pages instead of faulting in fresh ones (11 us per
// 4 KB page on a virtual machine). The soak's 2-thread peak: 81.4 MiB with 1 MiB here, 83.7 with 4.
constexpr size_t LARGE_BLOCK_BYTES = size_t{4} << 20;

template <class Table>
std::vector<Equation> equations_of(const Table& preset, const expr::Definitions& definitions) {
    std::vector<Equation> list;
    list.reserve(preset.equations.size());
    for (size_t i = 0; i < preset.equations.size(); ++i)
        list.push_back(make_equation(preset.equations[i], CURVE_PALETTE[i % 8], &definitions));
    return list;
}

// True when any expression of the form passes `reads`.
template <class Reads>
bool form_reads(const expr::EquationForm& f, Reads reads) {
    int count = f.kind == expr::FormKind::Parametric3 ? 3 : (f.kind == expr::FormKind::Parametric2 ? 2 : 1);
    for (int i = 0; i < count; ++i)
        if (reads(f.exprs[i])) return true;
    return false;
}

template <class Reads>
bool result_reads(const expr::Result<expr::Expr>& r, Reads reads) {
    const expr::Expr* e = expr::ok_ptr(r);
    return e && reads(*e);
}

// True when a cached scene of that dimension evaluates an expression that passes `reads`.
template <class Reads>
bool scene_3d_reads_if(const Studio& s, Reads reads) {
    for (const Equation& e : s.eqs3d) {
        const expr::EquationForm* form = expr::ok_ptr(e.form);
        if (e.visible && form && form_reads(*form, reads)) return true;
    }
    return false;
}

template <class Reads>
bool scene_4d_reads_if(const Studio& s, Reads reads) {
    switch (s.rep4d) {
    case Rep4D::Polytope: return false; // built from radius and explode only
    case Rep4D::Manifold:
        for (const auto& r : s.manifold_exprs)
            if (result_reads(r, reads)) return true;
        return false;
    case Rep4D::Complex: return result_reads(s.complex_exprs[0], reads) || result_reads(s.complex_exprs[1], reads);
    case Rep4D::Slice: break;
    }
    const expr::EquationForm* form = expr::ok_ptr(s.slice_form);
    return form && form_reads(*form, reads);
}

void reset_4d_view(Studio& s) {
    s.camera4d = render3d::CAMERA4D_DEFAULT;
    s.rotation4d = poly4d::ROTATION4D_DEFAULT;
}

} // namespace

bool scene_3d_reads(const Studio& s, int var) {
    return scene_3d_reads_if(s, [var](const expr::Expr& e) { return e.uses(var); });
}

bool scene_4d_reads(const Studio& s, int var) {
    return scene_4d_reads_if(s, [var](const expr::Expr& e) { return e.uses(var); });
}

void remesh_readers(Studio& s, int var) {
    if (scene_3d_reads(s, var)) s.remesh3d = true;
    if (scene_4d_reads(s, var)) s.remesh4d = true;
}

bool scene_3d_reads_param(const Studio& s, int p) {
    return scene_3d_reads_if(s, [p](const expr::Expr& e) { return e.uses_param(p); });
}

bool scene_4d_reads_param(const Studio& s, int p) {
    return scene_4d_reads_if(s, [p](const expr::Expr& e) { return e.uses_param(p); });
}

void remesh_param_readers(Studio& s, int p) {
    if (scene_3d_reads_param(s, p)) s.remesh3d = true;
    if (scene_4d_reads_param(s, p)) s.remesh4d = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Definitions
//-----------------------------------------------------------------------------

namespace {

bool same_form(const expr::EquationForm& a, const expr::EquationForm& b) {
    return a.kind == b.kind && a.relation == b.relation && expr::same_program(a.exprs[0], b.exprs[0]) &&
           expr::same_program(a.exprs[1], b.exprs[1]) && expr::same_program(a.exprs[2], b.exprs[2]);
}

// Equal results: the same message, or programs equal bit for bit.
template <class T>
bool same_result(const expr::Result<T>& a, const expr::Result<T>& b) {
    if (a.index() != b.index()) return false;
    if (!expr::is_ok(a)) return expr::error_of(a) == expr::error_of(b);
    if constexpr (std::is_same_v<T, expr::EquationForm>) return same_form(expr::value_of(a), expr::value_of(b));
    else return expr::same_program(expr::value_of(a), expr::value_of(b));
}

// Replaces `target` with `next`; true when that changed a program or a message.
template <class T>
bool replace_result(expr::Result<T>& target, expr::Result<T> next) {
    const bool changed = !same_result(target, next);
    target = std::move(next);
    return changed;
}

} // namespace

void reparse_with_definitions(Studio& s) {
    const expr::ParseOptions options = parse_options(s);
    // The plane is sampled while painting: its rows only need their forms.
    for (Equation& e : s.eqs2d) e.form = expr::classify(e.text, options);
    bool changed3d = false;
    for (Equation& e : s.eqs3d) changed3d |= replace_result(e.form, expr::classify(e.text, options)) && e.visible;
    if (changed3d) s.remesh3d = true;

    bool manifold = false, complex = false;
    for (size_t i = 0; i < 4; ++i) manifold |= replace_result(s.manifold_exprs[i], expr::parse(s.manifold_texts[i], options));
    for (size_t i = 0; i < 2; ++i) complex |= replace_result(s.complex_exprs[i], expr::parse(s.complex_texts[i], options));
    const bool slice = replace_result(s.slice_form, expr::classify(s.slice_text, options));
    if ((s.rep4d == Rep4D::Manifold && manifold) || (s.rep4d == Rep4D::Complex && complex) ||
        (s.rep4d == Rep4D::Slice && slice))
        s.remesh4d = true;

    s.calc_parsed = expr::parse(s.calc_input, options);
}

DefinitionSlider default_definition_slider(double value) {
    DefinitionSlider d;
    double m = 10;
    while (!(std::fabs(value) <= m) && m < 1e300) m *= 10;
    d.min = -m;
    d.max = m;
    d.step = m / 100;
    return d;
}

void fit_definition_sliders(Studio& s, const std::vector<bool>& was_slider) {
    s.definition_sliders.resize(s.definitions.size());
    for (size_t i = 0; i < s.definitions.size(); ++i) {
        const expr::Definition& row = s.definitions.row(i);
        DefinitionSlider& slider = s.definition_sliders[i];
        const bool is_slider = row.kind == expr::Definition::Kind::Slider;
        const double v = is_slider ? row.value : 0.0;
        auto reset = [&] {
            DefinitionSlider fresh = default_definition_slider(v);
            slider.min = fresh.min;
            slider.max = fresh.max;
            slider.step = fresh.step;
        };
        if (!(slider.min < slider.max) || !(slider.step >= 0)) reset();
        if (!is_slider) slider.playing = false;
        if (!is_slider || (v >= slider.min && v <= slider.max)) continue;
        if (i < was_slider.size() && !was_slider[i]) {
            reset();
        } else {
            slider.min = std::min(slider.min, v);
            slider.max = std::max(slider.max, v);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Catalog application
//-----------------------------------------------------------------------------

void apply_preset_2d(Studio& s, int index) {
    index = std::clamp(index, 0, 11);
    const Preset2D& p = presets_2d()[index];
    s.active_preset_2d = index;
    s.view2d = plot2d::View2D{0, 0, p.view_scale};
    s.theta_max = p.theta_max;
    s.u_max_2d = TAU;
    s.eqs2d = equations_of(p, s.definitions);
    s.selected_eq2d = 0;
    if (s.dimension == Dimension::Plane2D) refresh_model_caption(s);
}

void apply_preset_3d(Studio& s, int index) {
    index = std::clamp(index, 0, 9);
    const Preset3D& p = presets_3d()[index];
    s.active_preset_3d = index;
    s.camera3d = render3d::CAMERA3D_DEFAULT;
    s.extent3d = p.extent;
    s.u_max_3d = p.u_max;
    s.v_max_3d = TAU;
    s.face_opacity = 0.92f;
    s.wireframe = false;
    s.eqs3d = equations_of(p, s.definitions);
    s.remesh3d = true;
    if (s.dimension == Dimension::Space3D) refresh_model_caption(s);
}

void apply_preset_4d(Studio& s, int index) {
    index = std::clamp(index, 0, 11);
    const Preset4D& p = presets_4d()[index];
    const double w_before = s.w_slice;
    s.active_preset_4d = index;
    reset_4d_view(s);
    switch (p.kind) {
    case Kind4D::Polytope:
        s.rep4d = Rep4D::Polytope;
        s.polytope = static_cast<uint8_t>(p.polytope);
        s.radius_a = p.radius;
        s.explode = p.explode;
        s.crystal_faces = true;
        s.vertex_spheres = true;
        s.auto_rotate = true;
        s.tesseract_cage = false;
        s.face_opacity = 0.34f;
        s.wireframe = false;
        s.extent4d = 2.6;
        break;
    case Kind4D::Manifold:
        s.rep4d = Rep4D::Manifold;
        for (int i = 0; i < 4; ++i) {
            s.manifold_texts[i] = p.manifold[i];
            s.manifold_exprs[i] = expr::parse(s.manifold_texts[i], parse_options(s));
        }
        s.u_max_4d = p.u_max;
        s.v_max_4d = p.v_max;
        if (std::string_view(p.id) == "clifford-torus") {
            s.camera4d.pitch = 0.62;
            s.camera4d.distance = 12.2;
            s.rotation4d = poly4d::Rotation4D{0.32, 0.12, 0.18, 0, 0, 0, 2.05};
        }
        s.face_opacity = 1.0f;
        s.wireframe = false;
        s.tesseract_cage = true;
        s.auto_rotate = true;
        s.extent4d = 2.8;
        break;
    case Kind4D::Complex:
        s.rep4d = Rep4D::Complex;
        for (int i = 0; i < 2; ++i) {
            s.complex_texts[i] = p.complex[i];
            s.complex_exprs[i] = expr::parse(s.complex_texts[i], parse_options(s));
        }
        s.extent4d = p.extent;
        s.face_opacity = 1.0f;
        s.wireframe = false;
        s.tesseract_cage = true;
        s.auto_rotate = true;
        break;
    case Kind4D::Slice:
        s.rep4d = Rep4D::Slice;
        s.slice_text = p.slice_equation;
        s.slice_form = expr::classify(s.slice_text, parse_options(s));
        s.extent4d = p.extent;
        s.w_slice = p.w_start;
        s.w_slice_range = p.w_range;
        s.face_opacity = 0.92f;
        s.wireframe = false;
        s.auto_sweep = false;
        break;
    }
    s.remesh4d = true;
    // The 3D scene evaluates its rows with w = w_slice too.
    if (s.w_slice != w_before && scene_3d_reads(s, expr::VAR_W)) s.remesh3d = true;
    if (s.dimension == Dimension::Hyper4D) refresh_model_caption(s);
}

void refresh_model_caption(Studio& s) {
    auto set = [&s](const char* title, const char* formula, const char* description) {
        s.model_title = title;
        s.model_formula = formula;
        s.model_description = description;
    };
    switch (s.dimension) {
    case Dimension::Plane2D: {
        const Preset2D& p = presets_2d()[s.active_preset_2d];
        set(p.title, p.equations[0], p.description); // the table's text, not the edited row
        break;
    }
    case Dimension::Space3D: {
        const Preset3D& p = presets_3d()[s.active_preset_3d];
        set(p.title, p.equations[0], p.description);
        break;
    }
    case Dimension::Hyper4D: {
        const Preset4D& p = presets_4d()[s.active_preset_4d];
        set(p.title, p.formula, p.description);
        break;
    }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Construction
//-----------------------------------------------------------------------------

Studio::Studio(const StartupOptions& options) : ui_scratch(nullptr, [](UiScratch*) {}) {
    dimension = options.dimension;
    library_tab = options.dimension;
    theme = options.theme;
    library_open = options.show_library;
    faithful_2d = options.faithful;
    screenshot_exit_path = options.screenshot_exit_path;
    uses_state_folder = !options.screenshot_exit_path;

    const expr::ParseOptions parsing = parse_options(*this);
    calc_parsed = expr::parse(calc_input, parsing);
    calc_tape = {{"gamma(5)", 24.0}, {"hypot(3, 4, 12)", 13.0}};
    polytope_geometry = poly4d::build_polytope(0, 1.3, 0.0);
    for (int i = 0; i < 4; ++i) manifold_exprs[i] = expr::parse(manifold_texts[i], parsing);
    for (int i = 0; i < 2; ++i) complex_exprs[i] = expr::parse(complex_texts[i], parsing);
    slice_form = expr::classify(slice_text, parsing);

    apply_preset_2d(*this, 0);
    apply_preset_3d(*this, 0);
    apply_preset_4d(*this, 0);
    refresh_model_caption(*this);

    if (options.document) {
        apply_document(*this, *options.document);
        if (options.document_path) document_path = *options.document_path;
        // -m and -t given beside a document override its mode and theme.
        if (options.dimension_given) dimension = options.dimension;
        if (options.theme_given) theme = options.theme;
        if (options.dimension_given) refresh_model_caption(*this);
        library_tab = dimension;
    }

    if (options.preset_id) {
        if (auto found = find_preset(*options.preset_id)) {
            dimension = found->first;
            switch (found->first) {
            case Dimension::Plane2D: apply_preset_2d(*this, found->second); break;
            case Dimension::Space3D: apply_preset_3d(*this, found->second); break;
            case Dimension::Hyper4D: apply_preset_4d(*this, found->second); break;
            }
        }
    }
    mark_saved(*this);
    // A model given beside a document replaced part of it.
    if (options.document && options.preset_id) history.version = history.next_version++;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame cycle
//-----------------------------------------------------------------------------

namespace {

// Shortcut keys: each key counts once per frame, handled in a fixed order; none while a text field has
// keyboard focus.
void handle_keys(Studio& s, FrameIO& io) {
    if (io.text_focus || io.keys.empty()) return;
    auto pressed = [&](Key k) { return std::find(io.keys.begin(), io.keys.end(), k) != io.keys.end(); };
    if (pressed(Key::Num1)) set_dimension(s, Dimension::Plane2D);
    if (pressed(Key::Num2)) set_dimension(s, Dimension::Space3D);
    if (pressed(Key::Num3)) set_dimension(s, Dimension::Hyper4D);
    if (pressed(Key::Space)) toggle_play(s);
    if (pressed(Key::R)) reset_view(s);
    if (pressed(Key::E)) toggle_library(s);
    if (pressed(Key::T)) cycle_theme(s);
    if (pressed(Key::F1)) toggle_reference(s);
    if (pressed(Key::F12)) request_screenshot(s, io, screenshot_name(s));
    if (pressed(Key::Escape)) close_windows(s);
    if (pressed(Key::CtrlZ)) undo(s);
    if (pressed(Key::CtrlShiftZ) || pressed(Key::CtrlY)) redo(s);
    if (pressed(Key::CtrlN)) request_new(s);
    if (pressed(Key::CtrlO)) request_open(s);
    if (pressed(Key::CtrlS)) save(s);
    if (pressed(Key::CtrlShiftS)) save_as(s);
    if (pressed(Key::CtrlShiftE)) toggle_export_window(s);
}

// A playing slider runs over its whole range in this time.
constexpr double DEFINITION_SWEEP_SECONDS = 6.0;

// Moves every playing slider on by dt, over its range and not by its step (the motion stays smooth).
// Like t: no undo step, and no change that asks to be saved. True when one moved.
bool play_definitions(Studio& s, double dt) {
    bool moved = false;
    for (size_t i = 0; i < s.definition_sliders.size() && i < s.definitions.size(); ++i) {
        DefinitionSlider& d = s.definition_sliders[i];
        const expr::Definition& row = s.definitions.row(i);
        if (!d.playing || row.kind != expr::Definition::Kind::Slider) continue;
        const double span = d.max - d.min;
        double v = row.value + (d.bounce ? d.direction : 1.0) * span * dt / DEFINITION_SWEEP_SECONDS;
        if (v > d.max) {
            if (d.bounce) {
                v = d.max - (v - d.max);
                d.direction = -1.0;
            } else {
                v = d.min + (v - d.max);
            }
        } else if (v < d.min) {
            v = d.min + (d.min - v);
            d.direction = 1.0;
        }
        s.definitions.set_value(i, std::clamp(v, d.min, d.max));
        remesh_param_readers(s, row.slot);
        moved = true;
    }
    return moved;
}

} // namespace

void step_frame(Studio& s, FrameIO& io) {
    // Screenshot-and-exit schedule: five frames let fonts and panel sizes settle, and a faithful 2D
    // plane finishes refining first (for at most FAITHFUL_SCREENSHOT_FRAMES more frames).
    const bool refining = s.faithful_2d && s.dimension == Dimension::Plane2D && s.faithful_cache.refining();
    if (s.screenshot_exit_path) {
        if (s.frame_count >= 6 && !s.screenshot_taken &&
            (!refining || s.frame_count >= 6 + FAITHFUL_SCREENSHOT_FRAMES)) {
            request_screenshot(s, io, *s.screenshot_exit_path);
            s.screenshot_taken = true;
        }
        io.repaint = true;
    }
    if (refining) io.repaint = true; // the next frame refines further

    handle_keys(s, io);
    if (io.close_requested) request_close(s);

    // Clock and smoothed frame rate.
    double dt = 1.0 / 60.0;
    if (s.last_frame_time) dt = std::clamp(io.now - *s.last_frame_time, 0.0001, 0.05);
    s.last_frame_time = io.now;
    s.fps = 0.9 * s.fps + 0.1 * std::clamp(1.0 / dt, 1.0, 240.0);

    // Animation, frozen while a start-up screenshot is pending.
    if (!s.screenshot_exit_path) {
        if (s.playing) {
            s.t += s.speed * dt;
            // A cached mesh whose expressions do not read t is unchanged by time.
            remesh_readers(s, expr::VAR_T);
        }
        if (play_definitions(s, dt)) io.repaint = true;
        if (s.dimension == Dimension::Hyper4D && s.rep4d != Rep4D::Slice && s.auto_rotate) {
            poly4d::advance_auto_rotation(s.rotation4d, dt);
            io.repaint = true;
        } else if (s.dimension == Dimension::Hyper4D && s.rep4d == Rep4D::Slice && s.auto_sweep) {
            poly4d::sweep_w(s.w_slice, s.sweep_dir, s.w_slice_range, dt);
            s.remesh4d = true;
            if (scene_3d_reads(s, expr::VAR_W)) s.remesh3d = true;
            io.repaint = true;
        } else if (s.playing) {
            io.repaint = true;
        }
    }

    autosave_recovery(s, io.now);
    poll_export(s);
    if (s.export_job) io.repaint = true; // the progress bar moves
    if (close_confirmed(s)) io.close = true;
    io.title = window_title(s);

    // Geometry of the current dimension (2D is sampled while painting).
    if (s.dimension == Dimension::Space3D) rebuild_3d(s);
    else if (s.dimension == Dimension::Hyper4D) rebuild_4d(s);

    // The room of a large scene that was left (meshes, sort and vertex buffers, draw lists) goes back
    // to the system within a few frames instead of staying resident between the blocks still in use.
    // One process-wide heap, so one trimmer for every studio.
    static heap::Trimmer trimmer = [] {
        heap::map_large_blocks(LARGE_BLOCK_BYTES);
        return heap::Trimmer(TRIM_SLACK_BYTES);
    }();
    if (s.frame_count % TRIM_EVERY_FRAMES == 0) trimmer.check();
}

//-----------------------------------------------------------------------------
// [SECTION] Geometry
//-----------------------------------------------------------------------------

void rebuild_3d(Studio& s) {
    if (!s.remesh3d) return;
    s.remesh3d = false;
    const expr::EvalVars vars = base_vars(s);
    render3d::SurfaceSettings settings{s.surface_grid, s.voxel_grid, s.extent3d, s.u_max_3d, s.v_max_3d};
    auto shown = [](const Equation& e) { return e.visible ? expr::ok_ptr(e.form) : nullptr; };
    const expr::EquationForm* only = nullptr;
    size_t count = 0;
    for (const Equation& e : s.eqs3d) {
        if (const expr::EquationForm* form = shown(e)) {
            only = form;
            ++count;
        }
    }
    // Straight into the studio's mesh: a fresh mesh per equation and a copy of it cost more than the
    // meshing at the largest grids. One equation replaces the mesh (an isosurface then writes over
    // the old triangles without clearing them first); several are appended one after another.
    if (count == 1) {
        render3d::mesh_for_form_into(s.mesh3d, *only, vars, settings);
    } else {
        s.mesh3d.clear();
        for (const Equation& e : s.eqs3d)
            if (const expr::EquationForm* form = shown(e))
                render3d::append_mesh_for_form(s.mesh3d, *form, vars, settings);
    }
    s.mesh3d.fit(); // the lists keep the room of the largest model so far
}

void rebuild_4d(Studio& s) {
    if (!s.remesh4d) return;
    s.remesh4d = false;
    const expr::EvalVars vars = base_vars(s);
    switch (s.rep4d) {
    case Rep4D::Polytope:
        s.polytope_geometry = poly4d::build_polytope(s.polytope, s.radius_a, s.explode);
        break;
    case Rep4D::Manifold: {
        const expr::Expr* e[4];
        for (int i = 0; i < 4; ++i) e[i] = expr::ok_ptr(s.manifold_exprs[i]);
        if (e[0] && e[1] && e[2] && e[3])
            s.manifold_grid = poly4d::sample_manifold(*e[0], *e[1], *e[2], *e[3], vars, s.mesh_grid4d, s.u_max_4d,
                                                      s.v_max_4d);
        else s.manifold_grid = poly4d::ManifoldGrid{};
        break;
    }
    case Rep4D::Complex: {
        const expr::Expr* re = expr::ok_ptr(s.complex_exprs[0]);
        const expr::Expr* im = expr::ok_ptr(s.complex_exprs[1]);
        if (re && im) s.manifold_grid = poly4d::sample_complex(*re, *im, vars, s.mesh_grid4d, s.extent4d);
        else s.manifold_grid = poly4d::ManifoldGrid{};
        break;
    }
    case Rep4D::Slice:
        // Filled in place: a sweeping slice rebuilds every frame and keeps its capacity.
        poly4d::slice_mesh_into(s.slice_mesh, s.slice_text, s.slice_form, vars, s.voxel_grid4d, s.extent4d,
                                render3d::ISOSURFACE_MAX_CELLS, &s.definitions);
        break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Screenshots
//-----------------------------------------------------------------------------

std::string screenshot_name(const Studio& s) { return fmt::format("zorvane_{}.png", dimension_tag(s.dimension)); }

void request_screenshot(Studio& s, FrameIO& io, std::string path) {
    s.screenshot_path = std::move(path);
    io.want_image = true;
    io.repaint = true;
}

} // namespace app
