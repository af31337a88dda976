// Studio: construction, the state half of the frame cycle, catalog application and the definitions'
// sliders (the caches' parsing and geometry are caches.cpp's).
//
// [SECTION] Helpers
// [SECTION] Definitions
// [SECTION] Catalog application
// [SECTION] Construction
// [SECTION] Frame cycle
// [SECTION] Screenshots
#include "app/studio.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/studio_export.h"
#include "common/heap.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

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
std::vector<Equation> equations_of(const Table& preset) {
    std::vector<Equation> list;
    list.reserve(preset.equations.size());
    for (size_t i = 0; i < preset.equations.size(); ++i)
        list.push_back({preset.equations[i], CURVE_PALETTE[i % std::size(CURVE_PALETTE)], true, std::nullopt, {}});
    return list;
}

void reset_4d_view(Studio& s) {
    s.views.camera4d = render3d::CAMERA4D_DEFAULT;
    s.views.rotation4d = poly4d::ROTATION4D_DEFAULT;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Definitions
//-----------------------------------------------------------------------------

double snap_to_step(double value, double step) {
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

void set_slider_value(Studio& s, size_t row, double value) {
    if (!s.caches.definitions.set_value(row, value)) return;
    s.model.definitions[row].text = s.caches.definitions.text(row);
    remesh_param_readers(s, s.caches.definitions.row(row).slot);
}

void rebuild_caches(Studio& s) {
    // Definitions first: every text is parsed with them.
    compile_definitions(s.model, s.caches);
    s.session.sliders_before_typing.reset();
    fit_definition_sliders(s, {});
    parse_texts(s.model, s.caches);
    s.ui.selected_eq2d = std::min(s.ui.selected_eq2d, s.model.eqs2d.empty() ? size_t{0} : s.model.eqs2d.size() - 1);
}

DefinitionRow default_definition_slider(double value) {
    DefinitionRow d;
    double m = 10;
    while (!(std::fabs(value) <= m) && m < 1e300) m *= 10;
    d.min = -m;
    d.max = m;
    d.step = m / 100;
    return d;
}

void fit_definition_sliders(Studio& s, const std::vector<bool>& was_slider, bool hold_values) {
    s.model.definitions.resize(s.caches.definitions.size());
    s.session.slider_play.resize(s.caches.definitions.size());
    for (size_t i = 0; i < s.caches.definitions.size(); ++i) {
        const expr::Definition& row = s.caches.definitions.row(i);
        DefinitionRow& slider = s.model.definitions[i];
        const bool is_slider = row.kind == expr::Definition::Kind::Slider;
        const double v = is_slider ? row.value : 0.0;
        auto reset = [&] {
            const DefinitionRow fresh = default_definition_slider(v);
            slider.min = fresh.min;
            slider.max = fresh.max;
            slider.step = fresh.step;
        };
        if (!(slider.min < slider.max) || !(slider.step >= 0)) reset();
        if (!is_slider) s.session.slider_play[i].playing = false;
        if (!hold_values || !is_slider || (v >= slider.min && v <= slider.max)) continue;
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
    index = std::clamp(index, 0, preset_count(Dimension::Plane2D) - 1);
    const Preset2D& p = presets_2d()[index];
    s.model.active_preset_2d = index;
    s.views.view2d = plot2d::View2D{0, 0, p.view_scale};
    s.model.theta_max = p.theta_max;
    s.model.u_max_2d = TAU;
    s.model.eqs2d = equations_of(p);
    s.caches.forms2d = classify_rows(s.model.eqs2d, parse_options(s));
    s.ui.selected_eq2d = 0;
    if (s.model.dimension == Dimension::Plane2D) refresh_model_caption(s.model);
}

void apply_preset_3d(Studio& s, int index) {
    index = std::clamp(index, 0, preset_count(Dimension::Space3D) - 1);
    const Preset3D& p = presets_3d()[index];
    s.model.active_preset_3d = index;
    s.views.camera3d = render3d::CAMERA3D_DEFAULT;
    s.model.extent3d = p.extent;
    s.model.u_max_3d = p.u_max;
    s.model.v_max_3d = TAU;
    s.model.face_opacity = 0.92f;
    s.model.wireframe = false;
    s.model.eqs3d = equations_of(p);
    s.caches.forms3d = classify_rows(s.model.eqs3d, parse_options(s));
    s.caches.remesh3d = true;
    if (s.model.dimension == Dimension::Space3D) refresh_model_caption(s.model);
}

void apply_preset_4d(Studio& s, int index) {
    index = std::clamp(index, 0, preset_count(Dimension::Hyper4D) - 1);
    const Preset4D& p = presets_4d()[index];
    const double w_before = s.model.w_slice;
    s.model.active_preset_4d = index;
    reset_4d_view(s);
    switch (p.kind) {
    case Kind4D::Polytope:
        s.model.rep4d = Rep4D::Polytope;
        s.model.polytope = static_cast<uint8_t>(p.polytope);
        s.model.radius_a = p.radius;
        s.model.explode = p.explode;
        s.model.crystal_faces = true;
        s.model.vertex_spheres = true;
        s.views.auto_rotate = true;
        s.model.tesseract_cage = false;
        s.model.face_opacity = 0.34f;
        s.model.wireframe = false;
        s.model.extent4d = 2.6;
        break;
    case Kind4D::Manifold:
        s.model.rep4d = Rep4D::Manifold;
        for (int i = 0; i < 4; ++i) {
            s.model.manifold_texts[i] = p.manifold[i];
            s.caches.manifold_exprs[i] = expr::parse(s.model.manifold_texts[i], parse_options(s));
        }
        s.model.u_max_4d = p.u_max;
        s.model.v_max_4d = p.v_max;
        if (std::string_view(p.id) == "clifford-torus") {
            s.views.camera4d.pitch = 0.62;
            s.views.camera4d.distance = 12.2;
            s.views.rotation4d = poly4d::Rotation4D{0.32, 0.12, 0.18, 0, 0, 0, 2.05};
        }
        s.model.face_opacity = 1.0f;
        s.model.wireframe = false;
        s.model.tesseract_cage = true;
        s.views.auto_rotate = true;
        s.model.extent4d = 2.8;
        break;
    case Kind4D::Complex:
        s.model.rep4d = Rep4D::Complex;
        for (int i = 0; i < 2; ++i) {
            s.model.complex_texts[i] = p.complex[i];
            s.caches.complex_exprs[i] = expr::parse(s.model.complex_texts[i], parse_options(s));
        }
        s.model.extent4d = p.extent;
        s.model.face_opacity = 1.0f;
        s.model.wireframe = false;
        s.model.tesseract_cage = true;
        s.views.auto_rotate = true;
        break;
    case Kind4D::Slice:
        s.model.rep4d = Rep4D::Slice;
        s.model.slice_text = p.slice_equation;
        s.caches.slice_form = expr::classify(s.model.slice_text, parse_options(s));
        s.model.extent4d = p.extent;
        s.model.w_slice = p.w_start;
        s.model.w_slice_range = p.w_range;
        s.model.face_opacity = 0.92f;
        s.model.wireframe = false;
        s.model.auto_sweep = false;
        break;
    }
    // The model's representation brings its ranges; what was set for another one is held to them.
    doc::clamp_dependent_settings(s.model);
    s.caches.remesh4d = true;
    // The 3D scene evaluates its rows with w = w_slice too.
    if (s.model.w_slice != w_before && scene_3d_reads(s.model, s.caches, expr::VAR_W)) s.caches.remesh3d = true;
    if (s.model.dimension == Dimension::Hyper4D) refresh_model_caption(s.model);
}

void refresh_model_caption(Model& m) {
    auto set = [&m](const char* title, const char* formula, const char* description) {
        m.model_title = title;
        m.model_formula = formula;
        m.model_description = description;
    };
    switch (m.dimension) {
    case Dimension::Plane2D: {
        const Preset2D& p = presets_2d()[m.active_preset_2d];
        set(p.title, p.equations[0], p.description); // the table's text, not the edited row
        break;
    }
    case Dimension::Space3D: {
        const Preset3D& p = presets_3d()[m.active_preset_3d];
        set(p.title, p.equations[0], p.description);
        break;
    }
    case Dimension::Hyper4D: {
        const Preset4D& p = presets_4d()[m.active_preset_4d];
        set(p.title, p.formula, p.description);
        break;
    }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Construction
//-----------------------------------------------------------------------------

Studio::Studio(const StartupOptions& options) {
    model.dimension = options.dimension;
    ui.library_tab = options.dimension;
    model.theme = options.theme;
    ui.library_open = options.show_library;
    model.faithful_2d = options.faithful;
    session.screenshot_exit_path = options.screenshot_exit_path;
    session.uses_state_folder = !options.screenshot_exit_path;

    rebuild_caches(*this);
    caches.polytope_geometry = poly4d::build_polytope(model.polytope, model.radius_a, model.explode);
    apply_preset_2d(*this, 0);
    apply_preset_3d(*this, 0);
    apply_preset_4d(*this, 0);
    refresh_model_caption(model);

    if (options.document) {
        install(*this, *options.document);
        if (options.document_path) session.document_path = *options.document_path;
        // -m and -t given beside a document override its mode and theme.
        if (options.dimension_given) model.dimension = options.dimension;
        if (options.theme_given) model.theme = options.theme;
        if (options.dimension_given) refresh_model_caption(model);
        ui.library_tab = model.dimension;
    }

    const doc::Document opened = document_of(*this);
    if (options.preset_id) {
        if (auto found = find_preset(*options.preset_id)) {
            model.dimension = found->first;
            switch (found->first) {
            case Dimension::Plane2D: apply_preset_2d(*this, found->second); break;
            case Dimension::Space3D: apply_preset_3d(*this, found->second); break;
            case Dimension::Hyper4D: apply_preset_4d(*this, found->second); break;
            }
        }
    }
    mark_saved(*this);
    // A model given beside a document that changed it leaves the document modified.
    if (options.document && !(document_of(*this) == opened)) session.history.version = session.history.next_version++;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame cycle
//-----------------------------------------------------------------------------

namespace {

// While a question is open it holds the keyboard: Escape cancels the front one (the replace question,
// Save / Discard / Cancel, the chooser, the question about closing during an export, then the recovery
// offer as "Not Now"), even from the chooser's text field, and no other shortcut acts behind it. True
// when a question was open.
bool question_keys(Studio& s, const FrameIO& io) {
    const bool unsaved = s.session.pending != PendingAction::None && !s.session.chooser.open;
    if (!s.session.replace_path && !unsaved && !s.session.chooser.open && !s.session.close_during_export &&
        !s.session.recovery_offer_open)
        return false;
    if (std::find(io.keys.begin(), io.keys.end(), Key::Escape) == io.keys.end()) return true;
    if (s.session.replace_path) answer_replace(s, false);
    else if (unsaved) answer_pending(s, Answer::Cancel);
    else if (s.session.chooser.open) cancel_chooser(s);
    else if (s.session.close_during_export) answer_close_during_export(s, false);
    else decline_recovery(s);
    return true;
}

// Shortcut keys: each key counts once per frame, handled in a fixed order; none while a text field has
// keyboard focus or a question is open.
void handle_keys(Studio& s, FrameIO& io) {
    if (io.keys.empty() || question_keys(s, io) || io.text_focus) return;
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

// Moves every playing slider on by dt over its range; the motion runs smoothly underneath (`position`) and
// the value shown, written into the row and saved is the nearest one on the slider's step grid (a grid of
// a thousandth of the range's decade for step 0), so the text keeps a short form. Like t: no undo step;
// unlike t, the value is saved, so a move marks the document modified. True when one moved.
bool play_definitions(Studio& s, double dt) {
    bool moved = false;
    for (size_t i = 0; i < s.session.slider_play.size() && i < s.caches.definitions.size(); ++i) {
        SliderPlay& play = s.session.slider_play[i];
        const DefinitionRow& d = s.model.definitions[i];
        const expr::Definition& row = s.caches.definitions.row(i);
        if (!play.playing || row.kind != expr::Definition::Kind::Slider) continue;
        const double span = d.max - d.min;
        const double grid = d.step > 0 ? d.step : std::pow(10.0, std::floor(std::log10(span)) - 3);
        const auto shown = [&](double at) { return std::clamp(snap_to_step(at, grid), d.min, d.max); };
        // A value set by hand (or a range changed) since the last frame starts the motion again from it.
        if (!std::isfinite(play.position) || shown(play.position) != row.value) play.position = row.value;
        double v = play.position + (play.bounce ? play.direction : 1.0) * span * dt / DEFINITION_SWEEP_SECONDS;
        if (v > d.max) {
            if (play.bounce) {
                v = d.max - (v - d.max);
                play.direction = -1.0;
            } else {
                v = d.min + (v - d.max);
            }
        } else if (v < d.min) {
            v = d.min + (d.min - v);
            play.direction = 1.0;
        }
        play.position = std::clamp(v, d.min, d.max);
        if (shown(play.position) != row.value) {
            set_slider_value(s, i, shown(play.position));
            s.session.history.changed_outside_undo = true;
        }
        moved = true;
    }
    return moved;
}

} // namespace

void step_frame(Studio& s, FrameIO& io) {
    // Screenshot-and-exit schedule: five frames let fonts and panel sizes settle, and a faithful 2D
    // plane finishes refining first (for at most FAITHFUL_SCREENSHOT_FRAMES more frames).
    const bool refining =
        s.model.faithful_2d && s.model.dimension == Dimension::Plane2D && s.ui.paint.faithful.refining();
    if (s.session.screenshot_exit_path) {
        if (s.ui.frame_count >= 6 && !s.session.screenshot_taken &&
            (!refining || s.ui.frame_count >= 6 + FAITHFUL_SCREENSHOT_FRAMES)) {
            request_screenshot(s, io, *s.session.screenshot_exit_path);
            s.session.screenshot_taken = true;
        }
        io.repaint = true;
    }
    if (refining) io.repaint = true; // the next frame refines further

    handle_keys(s, io);
    if (io.close_requested) request_close(s);

    // Clock and smoothed frame rate.
    double dt = 1.0 / 60.0;
    if (s.ui.last_frame_time) dt = std::clamp(io.now - *s.ui.last_frame_time, 0.0001, 0.05);
    s.ui.last_frame_time = io.now;
    s.ui.fps = 0.9 * s.ui.fps + 0.1 * std::clamp(1.0 / dt, 1.0, 240.0);

    // Animation, frozen while a start-up screenshot is pending.
    if (!s.session.screenshot_exit_path) {
        if (s.model.playing) {
            s.model.t += s.model.speed * dt;
            // A cached mesh whose expressions do not read t is unchanged by time.
            remesh_readers(s, expr::VAR_T);
        }
        if (play_definitions(s, dt)) io.repaint = true;
        if (s.model.dimension == Dimension::Hyper4D && s.model.rep4d != Rep4D::Slice && s.views.auto_rotate) {
            poly4d::advance_auto_rotation(s.views.rotation4d, dt);
            io.repaint = true;
        } else if (s.model.dimension == Dimension::Hyper4D && s.model.rep4d == Rep4D::Slice && s.model.auto_sweep) {
            poly4d::sweep_w(s.model.w_slice, s.views.sweep_dir, s.model.w_slice_range, dt);
            s.session.history.changed_outside_undo = true; // the saved w moves
            s.caches.remesh4d = true;
            if (scene_3d_reads(s.model, s.caches, expr::VAR_W)) s.caches.remesh3d = true;
            io.repaint = true;
        } else if (s.model.playing) {
            io.repaint = true;
        }
    }

    io.wake_at = autosave_recovery(s, io.now);
    poll_export(s);
    if (s.session.export_job) io.repaint = true; // the progress bar moves
    if (close_confirmed(s)) io.close = true;
    io.title = window_title(s);

    // Geometry of the current dimension, built before anything paints it.
    build_geometry(s.model, s.caches);

    // The room of a large scene that was left (meshes, sort and vertex buffers, draw lists) goes back
    // to the system within a few frames instead of staying resident between the blocks still in use.
    // One process-wide heap, so one trimmer for every studio.
    static heap::Trimmer trimmer = [] {
        heap::map_large_blocks(LARGE_BLOCK_BYTES);
        return heap::Trimmer(TRIM_SLACK_BYTES);
    }();
    if (s.ui.frame_count % TRIM_EVERY_FRAMES == 0) trimmer.check();
}

//-----------------------------------------------------------------------------
// [SECTION] Screenshots
//-----------------------------------------------------------------------------

std::string screenshot_name(const Studio& s) { return fmt::format("zorvane_{}.png", dimension_tag(s.model.dimension)); }

void request_screenshot(Studio& s, FrameIO& io, std::string path) {
    s.session.screenshot_path = std::move(path);
    io.want_image = true;
    io.repaint = true;
}

} // namespace app
