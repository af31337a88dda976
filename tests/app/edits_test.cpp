// The edit layer without a toolkit: which rebuild flags each operation raises, how edits become undo
// steps, and that undo and redo never break the state.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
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
        {"t, read by 3D", "sinc-ripple", [](Studio& s) { app::set_setting(s, Setting::T, 2.0); }, {true, false}, false},
        {"t, read by none", "gyroid", [](Studio& s) { app::set_setting(s, Setting::T, 2.0); }, {false, false}, false},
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
        {"rotation", "tesseract", [](Studio& s) { app::set_setting(s, Setting::RotXW, 1.0); }, {false, false}, false},
        {"theme", "gyroid", [](Studio& s) { app::cycle_theme(s); }, {false, false}},
        // Presets rebuild their own dimension.
        {"2D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Plane2D, 3); }, {false, false}},
        {"3D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Space3D, 3); }, {true, false}},
        {"4D preset", "gyroid", [](Studio& s) { app::load_preset(s, Dimension::Hyper4D, 3); }, {false, true}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_studio(c.preset);
        ASSERT_FALSE(s->remesh3d || s->remesh4d);
        ASSERT_FALSE(app::is_modified(*s));
        c.edit(*s);
        EXPECT_EQ(s->remesh3d, c.expected.remesh3d);
        EXPECT_EQ(s->remesh4d, c.expected.remesh4d);
        EXPECT_EQ(app::can_undo(*s), c.undo_step);
        EXPECT_EQ(app::is_modified(*s), c.undo_step);
    }
}

TEST(EditFlags, WSliceRebuildsA3DSceneThatReadsW) {
    // Slider, preset and auto-sweep all move w_slice; a 3D row reading w must follow each of them.
    auto s = quiet_studio("sinc-ripple");
    app::set_equation_text(*s, List::Space3D, 0, "z = w");
    app::rebuild_3d(*s);
    const double before = s->mesh3d.corner(0, 0).position.z;

    app::set_setting(*s, Setting::WSlice, -1.5);
    EXPECT_TRUE(s->remesh3d);
    app::rebuild_3d(*s);
    EXPECT_DOUBLE_EQ(s->mesh3d.corner(0, 0).position.z, -1.5);
    EXPECT_NE(before, -1.5);

    app::load_preset(*s, Dimension::Hyper4D, app::find_preset("hyper-gyroid")->second);
    EXPECT_TRUE(s->remesh3d);
    app::rebuild_3d(*s);

    // A 3D scene that does not read w keeps its mesh.
    app::set_equation_text(*s, List::Space3D, 0, "z = x");
    app::rebuild_3d(*s);
    app::set_setting(*s, Setting::WSlice, 0.3);
    EXPECT_FALSE(s->remesh3d);
}

TEST(EditUndo, OneDragOrOneFieldIsOneStepAndViewsAreNone) {
    auto s = quiet_studio("wave-packet");
    for (double a = 0.1; a < 2.0; a += 0.1) app::set_setting(*s, Setting::A, a);
    app::seal_edit(*s);
    for (const char* text : {"y", "y =", "y = x", "y = x^2"}) app::set_equation_text(*s, List::Plane2D, 0, text);
    app::seal_edit(*s);
    EXPECT_EQ(s->history.undo.size(), 2u);

    // Views and time move without steps.
    app::set_setting(*s, Setting::T, 4.0);
    app::reset_view(*s);
    app::toggle_play(*s);
    EXPECT_EQ(s->history.undo.size(), 2u);

    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->eqs2d[0].text, app::presets_2d()[0].equations[0]);
    EXPECT_NEAR(s->a, 1.9, 1e-9);
    EXPECT_DOUBLE_EQ(s->t, 4.0); // undo leaves time alone
    ASSERT_TRUE(app::undo(*s));
    EXPECT_DOUBLE_EQ(s->a, 1.5);
    EXPECT_FALSE(app::undo(*s));
    EXPECT_FALSE(app::is_modified(*s));
    ASSERT_TRUE(app::redo(*s));
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->eqs2d[0].text, "y = x^2");
    EXPECT_TRUE(expr::is_ok(s->eqs2d[0].form)); // the row is parsed again, not only its text restored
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
    EXPECT_EQ(s->eqs2d[0].text, "y = 19"); // the oldest steps went first
}

// The document with the parts undo leaves alone (views and time) taken from another, so two states can
// be compared on what undo restores.
doc::Document undoable_part(doc::Document d) {
    d.mode = 0;
    d.time = {};
    d.plane2d.center = {};
    d.plane2d.scale = 0;
    d.space3d.camera = {};
    d.hyper4d.camera = {};
    d.hyper4d.rotation = {};
    d.hyper4d.auto_rotate = false;
    d.hyper4d.slice.direction = 0;
    return d;
}

TEST(EditUndo, RandomEditsUndoToTheStartAndRedoToTheEnd) {
    std::mt19937_64 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const char* texts[] = {"y = x^2", "z = sin(x)*y", "x^2 + y^2 = 4", "sin(", "[cos(u), sin(u)]", "r = 2", "y <= x"};

    for (int run = 0; run < 20; ++run) {
        auto s = quiet_studio();
        const doc::Document start = undoable_part(app::capture_document(*s));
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
        const doc::Document end = undoable_part(app::capture_document(*s));
        while (app::undo(*s)) {
        }
        EXPECT_EQ(undoable_part(app::capture_document(*s)), start) << "run " << run;
        EXPECT_FALSE(app::is_modified(*s));
        while (app::redo(*s)) {
        }
        EXPECT_EQ(undoable_part(app::capture_document(*s)), end) << "run " << run;
    }
}

} // namespace
