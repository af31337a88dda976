// The edit layer without a toolkit: which rebuild flags each operation raises, how edits become undo
// steps, and that undo and redo never break the state.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/shells/headless_shell.h"
#include "common/model_builder.h"
#include "app/rules.h"

namespace {

using app::Dimension;
using app::List;
using app::Rep4D;
using app::Setting;
using app::Studio;
using app::Switch;

// A fresh studio with its caches built and every flag down, so an operation's flags show alone.
std::unique_ptr<Studio> quiet_studio(const char* preset = nullptr) {
    app::StartupOptions options;
    if (preset) options.preset_id = preset;
    auto s = std::make_unique<Studio>(options);
    app::rebuild_3d(*s);
    app::rebuild_4d(*s);
    return s;
}

struct Flags {
    bool remesh3d, remesh4d;
};

struct FlagCase {
    const char* what;
    const char* preset; // the model loaded first (its dimension and 4D representation matter)
    std::function<void(Studio&)> edit;
    Flags expected;
    bool undo_step = true;
    bool modified = true; // asks to be saved
};

TEST(EditFlags, EveryOperationRaisesExactlyTheFlagsItsInputsNeed) {
    const FlagCase cases[] = {
        // 2D is sampled while painting: nothing cached to rebuild.
        {"2D text", "wave-packet", [](Studio& s) { app::set_equation_text(s, List::Plane2D, 0, "y = x"); }, {false, false}},
        {"2D add", "wave-packet", [](Studio& s) { app::add_equation(s, List::Plane2D); }, {false, false}},
        {"2D colour", "wave-packet", [](Studio& s) { app::cycle_equation_color(s, List::Plane2D, 0); }, {false, false}},
        {"theta max", "butterfly", [](Studio& s) { app::set_setting(s, Setting::ThetaMax, 20.0); }, {false, false}},
        {"integral", "wave-packet", [](Studio& s) { app::set_switch(s, Switch::Integral, true); }, {false, false}},
        // 3D rows, sliders and visibility rebuild the 3D scene only.
        {"3D text", "sinc-ripple", [](Studio& s) { app::set_equation_text(s, List::Space3D, 0, "z = x"); }, {true, false}},
        {"3D hide", "sinc-ripple", [](Studio& s) { app::set_equation_visible(s, List::Space3D, 0, false); }, {true, false}},
        {"3D remove", "sinc-ripple", [](Studio& s) { app::remove_equation(s, List::Space3D, 0); }, {true, false}},
        {"3D colour", "sinc-ripple", [](Studio& s) { app::cycle_equation_color(s, List::Space3D, 0); }, {false, false}},
        {"surface grid", "sinc-ripple", [](Studio& s) { app::set_setting(s, Setting::SurfaceGrid, 40); }, {true, false}},
        {"bounds 3D", "gyroid", [](Studio& s) { app::set_setting(s, Setting::Bounds3D, 3.0); }, {true, false}},
        // Parameters rebuild only the scenes that read them.
        {"t, read by 3D", "sinc-ripple", [](Studio& s) { app::set_setting(s, Setting::T, 2.0); }, {true, false}, false, false},
        {"t, read by none", "gyroid", [](Studio& s) { app::set_setting(s, Setting::T, 2.0); }, {false, false}, false, false},
        {"a, read by none", "sinc-ripple", [](Studio& s) { app::set_setting(s, Setting::A, 2.0); }, {false, false}},
        // 4D settings rebuild only when the representation shown is built from them.
        {"radius, polytope", "tesseract", [](Studio& s) { app::set_setting(s, Setting::Radius, 2.0); }, {false, true}},
        {"radius, manifold", "clifford-torus", [](Studio& s) { app::set_setting(s, Setting::Radius, 2.0); }, {false, false}},
        {"mesh grid, manifold", "clifford-torus", [](Studio& s) { app::set_setting(s, Setting::MeshGrid4D, 30); }, {false, true}},
        {"voxel grid, slice", "hyper-gyroid", [](Studio& s) { app::set_setting(s, Setting::VoxelGrid4D, 16); }, {false, true}},
        {"voxel grid, polytope", "tesseract", [](Studio& s) { app::set_setting(s, Setting::VoxelGrid4D, 16); }, {false, false}},
        {"w slice", "hyper-gyroid", [](Studio& s) { app::set_setting(s, Setting::WSlice, 0.1); }, {false, true}},
        {"crystal faces", "tesseract", [](Studio& s) { app::set_switch(s, Switch::CrystalFaces, false); }, {false, false}},
        {"polytope pick", "tesseract", [](Studio& s) { app::pick_polytope(s, 2); }, {false, true}},
        {"representation", "tesseract", [](Studio& s) { app::set_rep4d(s, Rep4D::Manifold); }, {false, true}},
        {"slice text", "hyper-gyroid", [](Studio& s) { app::set_slice_text(s, "x^2 + w^2 = 1"); }, {false, true}},
        {"manifold text, hidden", "tesseract", [](Studio& s) { app::set_manifold_text(s, 0, "u"); }, {false, false}},
        // Painting options, views and the rotation rebuild nothing.
        {"opacity", "gyroid", [](Studio& s) { app::set_setting(s, Setting::FaceOpacity, 0.5); }, {false, false}},
        {"colormap", "gyroid", [](Studio& s) { app::set_colormap(s, 2); }, {false, false}},
        {"rotation", "tesseract", [](Studio& s) { app::set_setting(s, Setting::RotXW, 1.0); }, {false, false}, false, true},
        {"theme", "gyroid", [](Studio& s) { app::cycle_theme(s); }, {false, false}},
        // Presets rebuild their own dimension.
        {"2D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Plane2D, 3); }, {false, false}},
        {"3D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Space3D, 3); }, {true, false}},
        {"4D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Hyper4D, 3); }, {false, true}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_studio(c.preset);
        ASSERT_FALSE(s->caches.remesh3d || s->caches.remesh4d);
        ASSERT_FALSE(app::is_modified(*s));
        c.edit(*s);
        EXPECT_EQ(s->caches.remesh3d, c.expected.remesh3d);
        EXPECT_EQ(s->caches.remesh4d, c.expected.remesh4d);
        EXPECT_EQ(app::can_undo(*s), c.undo_step);
        EXPECT_EQ(app::is_modified(*s), c.modified);
    }
}

TEST(EditFlags, WSliceRebuildsA3DSceneThatReadsW) {
    // Slider, preset and auto-sweep all move w_slice; a 3D row reading w must follow each of them.
    auto s = quiet_studio("sinc-ripple");
    app::set_equation_text(*s, List::Space3D, 0, "z = w");
    app::rebuild_3d(*s);
    const double before = s->caches.mesh3d.corner(0, 0).position.z;

    app::set_setting(*s, Setting::WSlice, -1.5);
    EXPECT_TRUE(s->caches.remesh3d);
    app::rebuild_3d(*s);
    EXPECT_DOUBLE_EQ(s->caches.mesh3d.corner(0, 0).position.z, -1.5);
    EXPECT_NE(before, -1.5);

    app::load_preset(*s, Dimension::Hyper4D, app::find_preset("hyper-gyroid")->second);
    EXPECT_TRUE(s->caches.remesh3d);
    app::rebuild_3d(*s);

    // A 3D scene that does not read w keeps its mesh.
    app::set_equation_text(*s, List::Space3D, 0, "z = x");
    app::rebuild_3d(*s);
    app::set_setting(*s, Setting::WSlice, 0.3);
    EXPECT_FALSE(s->caches.remesh3d);
}

TEST(EditUndo, OneDragOrOneFieldIsOneStepAndViewsAreNone) {
    auto s = quiet_studio("wave-packet");
    for (double a = 0.1; a < 2.0; a += 0.1) app::set_setting(*s, Setting::A, a);
    app::seal_edit(*s);
    for (const char* text : {"y", "y =", "y = x", "y = x^2"}) app::set_equation_text(*s, List::Plane2D, 0, text);
    app::seal_edit(*s);
    EXPECT_EQ(s->session.history.undo.size(), 2u);

    // Views and time move without steps.
    app::set_setting(*s, Setting::T, 4.0);
    app::reset_view(*s);
    app::toggle_play(*s);
    EXPECT_EQ(s->session.history.undo.size(), 2u);

    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.eqs2d[0].text, app::presets_2d()[0].equations[0]);
    EXPECT_NEAR(s->model.a, 1.9, 1e-9);
    EXPECT_DOUBLE_EQ(s->model.t, 4.0); // undo leaves time alone
    ASSERT_TRUE(app::undo(*s));
    EXPECT_DOUBLE_EQ(s->model.a, 1.5);
    EXPECT_FALSE(app::undo(*s));
    EXPECT_FALSE(app::is_modified(*s));
    ASSERT_TRUE(app::redo(*s));
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->model.eqs2d[0].text, "y = x^2");
    EXPECT_TRUE(expr::is_ok(s->caches.forms2d[0])); // the row is parsed again, not only its text restored
    EXPECT_FALSE(app::redo(*s));

    // A new edit after an undo drops the redo list.
    app::undo(*s);
    app::add_equation(*s, List::Plane2D);
    EXPECT_FALSE(app::can_redo(*s));
}

TEST(EditUndo, TheNewestFiveHundredStepsAreKept) {
    auto s = quiet_studio("wave-packet");
    for (int i = 0; i < 520; ++i) {
        app::set_equation_text(*s, List::Plane2D, 0, "y = " + std::to_string(i));
        app::seal_edit(*s);
    }
    int undone = 0;
    while (app::undo(*s)) ++undone;
    EXPECT_EQ(undone, 500);
    EXPECT_EQ(s->model.eqs2d[0].text, "y = 19"); // the oldest steps went first
}

// The Model without the parts undo leaves alone (the mode tab and time), so two states can be compared on
// what undo restores. The caption follows the mode, so it is the one of the 2D model for both.
app::Model undoable_part(app::Model m) {
    m.dimension = Dimension::Plane2D;
    app::refresh_model_caption(m);
    m.t = 0;
    m.playing = false;
    return m;
}

TEST(EditUndo, RandomEditsUndoToTheStartAndRedoToTheEnd) {
    std::mt19937_64 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const char* texts[] = {"y = x^2", "z = sin(x)*y", "x^2 + y^2 = 4", "sin(", "[cos(u), sin(u)]", "r = 2", "y <= x"};

    for (int run = 0; run < 20; ++run) {
        auto s = quiet_studio();
        const app::Model start = undoable_part(s->model);
        const int edits = 1 + pick(60);
        for (int k = 0; k < edits; ++k) {
            switch (pick(10)) {
            case 0: {
                const auto setting = static_cast<Setting>(pick(static_cast<int>(Setting::Count)));
                const app::Range r = app::setting_range(*s, setting);
                app::set_setting(*s, setting, uniform(r.lo, r.hi));
                break;
            }
            case 1: app::set_switch(*s, static_cast<Switch>(pick(static_cast<int>(Switch::Count))), pick(2) == 0); break;
            case 2: {
                const List list = pick(2) ? List::Plane2D : List::Space3D;
                const auto& eqs = app::equations(*s, list);
                if (!eqs.empty()) app::set_equation_text(*s, list, static_cast<size_t>(pick(static_cast<int>(eqs.size()))), texts[pick(7)]);
                break;
            }
            case 3: app::add_equation(*s, pick(2) ? List::Plane2D : List::Space3D); break;
            case 4: app::remove_equation(*s, pick(2) ? List::Plane2D : List::Space3D, static_cast<size_t>(pick(4))); break;
            case 5: app::load_preset(*s, static_cast<Dimension>(pick(3)), pick(10), pick(2) == 0); break;
            case 6: app::set_rep4d(*s, static_cast<Rep4D>(pick(4))); break;
            case 7: app::set_manifold_text(*s, static_cast<size_t>(pick(4)), texts[pick(7)]); break;
            case 8: app::set_calc_input(*s, texts[pick(7)]); break;
            default: app::cycle_theme(*s); break;
            }
            if (pick(3) == 0) app::seal_edit(*s);
        }
        app::seal_edit(*s);
        const app::Model end = undoable_part(s->model);
        while (app::undo(*s)) {
        }
        EXPECT_EQ(undoable_part(s->model), start) << "run " << run;
        // The work is back where it was saved (views moved on the way still ask to be saved).
        EXPECT_EQ(s->session.history.version, s->session.history.saved_version);
        while (app::redo(*s)) {
        }
        EXPECT_EQ(undoable_part(s->model), end) << "run " << run;
    }
}

} // namespace

namespace {

TEST(EditRecording, AnOperationThatChangesNothingRecordsNothing) {
    struct Case {
        const char* what;
        const char* preset;
        std::function<void(Studio&)> edit;
    };
    const Case cases[] = {
        {"the representation shown", "clifford-torus", [](Studio& s) { app::set_rep4d(s, Rep4D::Manifold); }},
        {"the polytope shown", "tesseract", [](Studio& s) { app::pick_polytope(s, 0); }},
        {"the model loaded", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Space3D, s.model.active_preset_3d); }},
        {"the model loaded, shown", "gyroid",
         [](Studio& s) { app::load_preset(s, Dimension::Space3D, s.model.active_preset_3d, true); }},
        {"the same row text", "wave-packet",
         [](Studio& s) { app::set_equation_text(s, List::Plane2D, 0, s.model.eqs2d[0].text); }},
        {"the theme shown", "wave-packet", [](Studio& s) { app::set_theme(s, s.model.theme); }},
        {"the mode shown", "wave-packet", [](Studio& s) { app::set_dimension(s, Dimension::Plane2D); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_studio(c.preset);
        c.edit(*s);
        EXPECT_FALSE(app::can_undo(*s));
        EXPECT_FALSE(app::is_modified(*s));
    }
    // The same operations record a step once they change something.
    auto s = quiet_studio("tesseract");
    app::pick_polytope(*s, 1);
    app::set_rep4d(*s, Rep4D::Slice);
    app::seal_edit(*s);
    EXPECT_EQ(s->session.history.undo.size(), 2u);
    app::load_preset(*s, Dimension::Hyper4D, s->model.active_preset_4d); // the loaded model again
    EXPECT_EQ(s->session.history.undo.size(), 3u);
    EXPECT_EQ(s->model.rep4d, Rep4D::Polytope);
}

TEST(EditRecording, AModelNamedBesideADocumentMarksItModifiedOnlyWhenItExists) {
    app::StartupOptions options;
    options.document = app::fresh_document();
    options.preset_id = "nosuch";
    EXPECT_FALSE(app::is_modified(Studio(options)));
    options.preset_id = "gyroid";
    EXPECT_TRUE(app::is_modified(Studio(options)));
}

// A drag of `dx`, `dy` points with the primary button (and Shift) over a canvas at the origin.
app::CanvasPointer drag(float dx, float dy, bool shift = false) {
    app::CanvasPointer p;
    p.dragging = p.primary = true;
    p.shift = shift;
    p.dx = dx;
    p.dy = dy;
    return p;
}

TEST(EditViews, ViewsTheUserMovesMarkTheDocumentModifiedButAreNoUndoSteps) {
    const draw::Rect canvas{0, 0, 800, 600};
    app::CanvasPointer wheel;
    wheel.hovered = true;
    wheel.scroll = 120;
    wheel.pos = {500, 200};
    struct Case {
        const char* what;
        const char* preset;
        std::function<void(Studio&)> edit;
    };
    const Case cases[] = {
        {"2D pan", "wave-packet", [&](Studio& s) { app::navigate_canvas(s, canvas, drag(30, -12)); }},
        {"2D zoom", "wave-packet", [&](Studio& s) { app::navigate_canvas(s, canvas, wheel); }},
        {"3D orbit", "gyroid", [&](Studio& s) { app::navigate_canvas(s, canvas, drag(10, 5)); }},
        {"3D zoom", "gyroid", [&](Studio& s) { app::navigate_canvas(s, canvas, wheel); }},
        {"4D turn", "tesseract", [&](Studio& s) { app::navigate_canvas(s, canvas, drag(10, 5, true)); }},
        {"4D orbit", "tesseract", [&](Studio& s) { app::navigate_canvas(s, canvas, drag(10, 5)); }},
        {"rotation slider", "tesseract", [](Studio& s) { app::set_setting(s, Setting::RotYW, 1.0); }},
        {"4D depth", "tesseract", [](Studio& s) { app::set_setting(s, Setting::Depth4D, 6.0); }},
        {"Zero 4D", "tesseract", [](Studio& s) { app::zero_rotation(s); }},
        {"auto-rotate", "tesseract", [](Studio& s) { app::set_switch(s, Switch::AutoRotate, false); }},
        {"mode tab", "wave-packet", [](Studio& s) { app::set_dimension(s, Dimension::Space3D); }},
        {"mode tab over a picked caption", "tesseract",
         [](Studio& s) {
             testing_support::reshape(s, [](app::Model& m, app::Views&) { m.model_title = "16-Cell (Orthoplex)"; });
             app::rebuild_3d(s);
             app::rebuild_4d(s);
             app::mark_saved(s);
             app::set_dimension(s, Dimension::Hyper4D); // the model's caption comes back
         }},
        {"reset after a move", "gyroid",
         [&](Studio& s) {
             app::navigate_canvas(s, canvas, drag(10, 5));
             app::mark_saved(s);
             app::reset_view(s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_studio(c.preset);
        c.edit(*s);
        EXPECT_TRUE(app::is_modified(*s));
        EXPECT_FALSE(app::can_undo(*s));
        EXPECT_FALSE(s->caches.remesh3d || s->caches.remesh4d) << "a view rebuilds no geometry";
        app::mark_saved(*s); // saving takes the views along
        EXPECT_FALSE(app::is_modified(*s));
    }
    // Animation turns the 4D view without asking to be saved; undo leaves a moved view alone.
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    for (int k = 0; k < 10; ++k) shell.frame(*s);
    EXPECT_FALSE(app::is_modified(*s));
    app::set_setting(*s, Setting::A, 2.0);
    app::navigate_canvas(*s, canvas, drag(10, 5, true));
    const poly4d::Rotation4D turned = s->views.rotation4d;
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->views.rotation4d.yw, turned.yw);
    EXPECT_TRUE(app::is_modified(*s));
}

TEST(EditViews, ThePointerControlsKeepTheirLimits) {
    auto s = quiet_studio("wave-packet");
    app::CanvasPointer wheel;
    wheel.hovered = true;
    for (float scroll : {1e6f, -1e6f}) {
        wheel.scroll = scroll;
        app::navigate_canvas(*s, {0, 0, 800, 600}, wheel);
        EXPECT_DOUBLE_EQ(s->views.view2d.scale, scroll > 0 ? doc::VIEW2D_SCALE.hi : doc::VIEW2D_SCALE.lo);
    }
    for (int k = 0; k < 5000; ++k) app::navigate_canvas(*s, {0, 0, 800, 600}, drag(1e6f, 0));
    EXPECT_DOUBLE_EQ(s->views.view2d.cx, -doc::VIEW2D_CENTER_LIMIT);
}

TEST(EditUndo, TheCaptionAfterUndoIsTheActiveModelOfTheModeShown) {
    // Undo across a mode switch: the mode stays, and so does its caption.
    auto s = quiet_studio();
    app::set_setting(*s, Setting::A, 2.0);
    app::set_dimension(*s, Dimension::Plane2D);
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.dimension, Dimension::Plane2D);
    EXPECT_EQ(s->model.model_title, "Wave Packet");
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->model.model_title, "Wave Packet");

    // A 3D model loaded from the library in 4D shows its mode; undo keeps the mode with the 3D model
    // that was active before.
    s = quiet_studio();
    app::load_preset(*s, Dimension::Space3D, app::find_preset("gyroid")->second, true);
    EXPECT_EQ(s->model.model_title, "Schoen Gyroid");
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.dimension, Dimension::Space3D);
    EXPECT_EQ(s->model.model_title, "Sinc Ripple");
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->model.model_title, "Schoen Gyroid");

    // Within one mode a picked polytope's caption is part of the step.
    s = quiet_studio("tesseract");
    app::pick_polytope(*s, 2);
    EXPECT_EQ(s->model.model_title, "24-Cell (Icositetrachoron)");
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.model_title, "Tesseract (8-Cell)");
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->model.model_title, "24-Cell (Icositetrachoron)");
}

TEST(EditLoads, EveryLoadIsHeldToTheRangesItInstalls) {
    // A complex surface allows a mesh grid of 68 at most; the manifold before it allowed 72.
    auto s = quiet_studio("clifford-torus");
    app::set_setting(*s, Setting::MeshGrid4D, 72);
    app::load_preset(*s, Dimension::Hyper4D, app::find_preset("riemann-z2")->second);
    EXPECT_EQ(s->model.mesh_grid4d, 68);
    EXPECT_EQ(doc::setting_range(s->model, Setting::MeshGrid4D).hi, 68);

    // Cameras and the 2D centre of a document are held as the controls hold them.
    doc::Document d = app::fresh_document();
    d.views.camera3d = render3d::Camera3D{0.5, 100, -5, {1e300, -1e300, 2}};
    d.views.camera4d.pitch = -2;
    d.views.camera4d.distance = 1e9;
    d.views.view2d = plot2d::View2D{1e300, -4, 0};
    app::prepare_loaded(d);
    EXPECT_EQ(d.views.camera3d.pitch, render3d::PITCH_LIMIT);
    EXPECT_EQ(d.views.camera3d.distance, render3d::MIN_DISTANCE);
    EXPECT_EQ(d.views.camera3d.target.x, doc::CAMERA_TARGET_LIMIT);
    EXPECT_EQ(d.views.camera3d.target.y, -doc::CAMERA_TARGET_LIMIT);
    EXPECT_EQ(d.views.camera3d.target.z, 2);
    EXPECT_EQ(d.views.camera3d.yaw, 0.5);
    EXPECT_EQ(d.views.camera4d.pitch, -render3d::PITCH_LIMIT);
    EXPECT_EQ(d.views.camera4d.distance, render3d::MAX_DISTANCE);
    EXPECT_EQ(d.views.view2d.cx, doc::VIEW2D_CENTER_LIMIT);
    EXPECT_EQ(d.views.view2d.cy, -4);
    EXPECT_EQ(d.views.view2d.scale, doc::VIEW2D_SCALE.lo);
    // The calculator keeps the newest entries of a long tape.
    for (int i = 0; i < 20; ++i) d.model.calc_tape.push_back({"x", static_cast<double>(i)});
    app::prepare_loaded(d);
    ASSERT_EQ(d.model.calc_tape.size(), app::CALC_TAPE_LIMIT);
    EXPECT_EQ(d.model.calc_tape.back().value, 19.0);
    EXPECT_EQ(d.model.calc_tape.front().value, 20.0 - app::CALC_TAPE_LIMIT);
    // A document in range is left exactly as it was.
    doc::Document fresh = app::fresh_document();
    doc::clamp_to_ranges(fresh);
    EXPECT_EQ(fresh, app::fresh_document());
}

} // namespace
