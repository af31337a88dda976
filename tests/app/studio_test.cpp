// The studio's construction, catalog application and frame cycle, driven through the headless shell.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/catalog.h"
#include "app/shells/headless_shell.h"
#include "app/edits.h"
#include "app/studio.h"
#include "app/ui/theme.h"
#include "common/model_builder.h"
#include "panel_fixture.h"

namespace {

using app::Dimension;
using app::Key;
using app::Studio;
using testing_support::reshape;

constexpr double PI = 3.141592653589793;

class StudioCycle : public ::testing::Test {
protected:
    // Each call builds a fresh studio from the shell and replaces the previous one, so one test
    // can start several studios in turn; the reference stays valid only until the next start.
    Studio& start(app::StartupOptions options = {}) {
        studio = shell.make_studio(options);
        return *studio;
    }
    // Runs one shell frame against the current studio with a default step of 1/60 s, so start must
    // have been called first.
    app::FrameIO frame(double dt = 1.0 / 60.0) { return shell.frame(*studio, dt); }

    // The shell's size, 1400 by 860, is the window every frame in these tests is laid out in.
    app::HeadlessShell shell{1400, 860};
    std::unique_ptr<Studio> studio;
};

TEST_F(StudioCycle, StartsOnTheFirstModelOfEachDimension) {
    // Every dimension's first preset is applied at startup, so the 2D equations, the 2D scale and
    // the 3D extent come from their own presets, while the caption names the 4D model.
    Studio& s = start();
    EXPECT_EQ(s.model.dimension, Dimension::Hyper4D);
    EXPECT_EQ(s.model.model_title, "Tesseract (8-Cell)");
    EXPECT_EQ(s.model.eqs2d.size(), 3u);
    EXPECT_EQ(s.views.view2d.scale, 72);
    EXPECT_EQ(s.model.extent3d, 4.8);
    EXPECT_EQ(s.model.face_opacity, 0.34f); // the 4D preset is applied last
    EXPECT_EQ(s.model.calc_tape.size(), 2u);
    EXPECT_EQ(s.model.ans, 2.2802517);
    EXPECT_TRUE(expr::is_ok(s.caches.calc_parsed));
    EXPECT_TRUE(expr::is_ok(s.caches.slice_form));
    // A tesseract has 16 vertices, which shows that the polytope geometry was built before the
    // first frame.
    EXPECT_EQ(s.caches.polytope_geometry.vertices.size(), 16u);
}

TEST_F(StudioCycle, PresetOptionPicksItsDimensionAndUnknownIdsAreIgnored) {
    app::StartupOptions o;
    // Surrounding spaces and upper case still match the gyroid, which sits at index 2 of the 3D
    // catalog.
    o.preset_id = " GYROID ";
    o.dimension = Dimension::Plane2D;
    Studio& s = start(o);
    EXPECT_EQ(s.model.dimension, Dimension::Space3D);
    EXPECT_EQ(s.model.active_preset_3d, 2);
    EXPECT_EQ(s.ui.library_tab, Dimension::Plane2D); // the --mode value, not the preset's
    EXPECT_EQ(s.model.model_title, "Schoen Gyroid");

    app::StartupOptions unknown;
    // An id that matches nothing leaves the default startup, which is 4D on preset 0.
    unknown.preset_id = "no-such-id";
    Studio& t = start(unknown);
    EXPECT_EQ(t.model.dimension, Dimension::Hyper4D);
    EXPECT_EQ(t.model.active_preset_4d, 0);
}

TEST_F(StudioCycle, ApplyingPresetsSetsTheirViews) {
    Studio& s = start();
    app::apply_preset_2d(s, 40);
    // Index 40 is past the end of the 2D catalog and lands on its last preset instead of failing.
    EXPECT_EQ(s.model.active_preset_2d, app::preset_count(Dimension::Plane2D) - 1); // clamped to the last
    app::apply_preset_2d(s, 2); // butterfly
    // 37.69911184307752 is 12·π, the butterfly's angle range.
    EXPECT_EQ(s.model.theta_max, 37.69911184307752);
    EXPECT_EQ(s.views.view2d.scale, 78);
    app::apply_preset_2d(s, 10); // three inequalities
    ASSERT_EQ(s.model.eqs2d.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.model.eqs2d[i].color, app::CURVE_PALETTE[i]);
        EXPECT_TRUE(s.model.eqs2d[i].visible);
    }
    app::apply_preset_3d(s, 8); // seashell
    // 8.168140899333462 is 2.6·π; the v range is one full turn.
    EXPECT_EQ(s.model.u_max_3d, 8.168140899333462);
    EXPECT_EQ(s.model.v_max_3d, 2 * PI);

    // Preset 4 sets its own camera and rotation; preset 5 brings back the standard values of pitch
    // 0.42, xw 0.48 and rotation distance 4.2.
    app::apply_preset_4d(s, 4); // clifford-torus overrides the view
    EXPECT_EQ(s.views.camera4d.pitch, 0.62);
    EXPECT_EQ(s.views.camera4d.distance, 12.2);
    EXPECT_EQ(s.views.camera4d.yaw, 0.68);
    EXPECT_EQ(s.views.rotation4d.xw, 0.32);
    EXPECT_EQ(s.views.rotation4d.distance, 2.05);
    EXPECT_TRUE(s.model.tesseract_cage);
    app::apply_preset_4d(s, 5); // klein bottle keeps the standard view
    EXPECT_EQ(s.views.camera4d.pitch, 0.42);
    EXPECT_EQ(s.views.rotation4d.xw, 0.48);
    EXPECT_EQ(s.views.rotation4d.distance, 4.2);
}

TEST_F(StudioCycle, PresetOfAnotherDimensionLeavesTheCaption) {
    Studio& s = start();
    app::set_dimension(s, Dimension::Plane2D);
    // The 3D preset's fields change, but the caption stays with the 2D model that is on screen.
    app::apply_preset_3d(s, 7); // mobius
    EXPECT_EQ(s.model.model_title, "Wave Packet");
    EXPECT_EQ(s.model.active_preset_3d, 7);
    EXPECT_EQ(s.model.extent3d, 3.4);
}

TEST_F(StudioCycle, ShortcutKeysInTheirFixedOrder) {
    Studio& s = start();
    frame();
    // Both keys land in the same frame; the studio checks 1, 2 and 3 in that order, so key 3 (4D)
    // is applied last and the dimension stays Hyper4D.
    shell.press(Key::Num3);
    shell.press(Key::Num1);
    frame();
    EXPECT_EQ(s.model.dimension, Dimension::Hyper4D) << "the last of 1, 2, 3 in that order wins";

    shell.press(Key::Num1);
    frame();
    EXPECT_EQ(s.model.dimension, Dimension::Plane2D);
    EXPECT_EQ(s.model.model_title, "Wave Packet");

    shell.press(Key::E);
    frame();
    EXPECT_TRUE(s.ui.library_open);
    EXPECT_EQ(s.ui.library_tab, Dimension::Plane2D);
    shell.press(Key::F1);
    frame();
    EXPECT_TRUE(s.ui.reference_open);
    // Escape closes the library and the reference together.
    shell.press(Key::Escape);
    frame();
    EXPECT_FALSE(s.ui.library_open);
    EXPECT_FALSE(s.ui.reference_open);
    // E toggles, so a second press closes the library it opened.
    shell.press(Key::E);
    frame();
    shell.press(Key::E);
    frame();
    EXPECT_FALSE(s.ui.library_open);

    shell.press(Key::Space);
    // Two presses inside one frame count once; were they counted twice, play would toggle back to
    // off.
    shell.press(Key::Space); // a key counts once per frame
    frame();
    EXPECT_TRUE(s.model.playing);
}

TEST_F(StudioCycle, ThemeCycleReturnsToTheSameStyle) {
    Studio& s = start();
    frame();
    // The style is captured after one frame so that the startup theme is already applied.
    ImGuiStyle before = ImGui::GetStyle();
    // Three presses of T go through all three themes and return to the first.
    for (int i = 0; i < 3; ++i) {
        shell.press(Key::T);
        frame();
    }
    EXPECT_EQ(s.model.theme, app::Theme::ObsidianDark);
    const ImGuiStyle& after = ImGui::GetStyle();
    EXPECT_EQ(std::memcmp(before.Colors, after.Colors, sizeof(before.Colors)), 0);
    EXPECT_EQ(before.ItemSpacing.x, after.ItemSpacing.x);
    EXPECT_EQ(before.WindowRounding, after.WindowRounding);

    app::apply_theme(app::Theme::Blueprint);
    const ImVec4 hovered = ImGui::GetStyle().Colors[ImGuiCol_FrameBgHovered];
    // Channels are floats in 0..1, so they are scaled by 255 before comparing with the Blueprint
    // hover colour (32, 64, 108).
    EXPECT_NEAR(hovered.x * 255, 32, 0.01);
    EXPECT_NEAR(hovered.y * 255, 64, 0.01);
    EXPECT_NEAR(hovered.z * 255, 108, 0.01);
}

TEST_F(StudioCycle, ResetRestoresTheActivePresetsView) {
    Studio& s = start();
    app::apply_preset_2d(s, 1); // heart-circle, scale 112
    app::set_dimension(s, Dimension::Plane2D);
    // The view is moved and zoomed by hand; R must bring back the centre (0, 0) and the
    // heart-circle's scale of 112 rather than any default.
    reshape(s, [](app::Model&, app::Views& v) { v.view2d = {3, -4, 900}; });
    shell.press(Key::R);
    frame();
    EXPECT_EQ(s.views.view2d.cx, 0);
    EXPECT_EQ(s.views.view2d.cy, 0);
    EXPECT_EQ(s.views.view2d.scale, 112);

    app::set_dimension(s, Dimension::Hyper4D);
    reshape(s, [](app::Model&, app::Views& v) {
        v.rotation4d = {};
        v.rotation4d.xw = 2;
        v.camera4d.distance = 30;
    });
    shell.press(Key::R);
    frame();
    EXPECT_EQ(s.views.camera4d.distance, 9.2);
    // Auto-rotation turns xw by 0.52 per second, so one 1/60 s frame after the reset may add up to
    // 0.52/60 ≈ 0.0087.
    EXPECT_NEAR(s.views.rotation4d.xw, 0.48, 0.52 / 60 + 1e-12); // one frame of auto-rotation follows the reset
}

TEST_F(StudioCycle, FrameTimeIsClampedAndTheRateSmoothed) {
    Studio& s = start();
    app::set_dimension(s, Dimension::Plane2D);
    app::toggle_play(s);
    // Time advances only while playing, and the 0.5 s step of the first frame is replaced by 1/60
    // s.
    frame(0.5);
    EXPECT_NEAR(s.model.t, 1.0 / 60, 1e-15) << "the first frame counts as 1/60 s";
    double t0 = s.model.t;
    frame(2.0);
    // A 2 s step is cut to 0.05 s, and a 0.00001 s step is raised to 0.0001 s.
    EXPECT_NEAR(s.model.t - t0, 0.05, 1e-12);
    t0 = s.model.t;
    frame(0.00001);
    EXPECT_NEAR(s.model.t - t0, 0.0001, 1e-12);

    for (int i = 0; i < 200; ++i) frame(1.0 / 30);
    // After 200 frames the smoothed rate has settled at 30; at 1000 frames per second it reads
    // 240, its upper bound.
    EXPECT_NEAR(s.ui.fps, 30, 0.01);
    for (int i = 0; i < 200; ++i) frame(1.0 / 1000);
    EXPECT_NEAR(s.ui.fps, 240, 0.01);
}

TEST_F(StudioCycle, AutoRotationTurnsXwAndZwOnly) {
    Studio& s = start();
    frame();
    const double xw = s.views.rotation4d.xw, yw = s.views.rotation4d.yw, zw = s.views.rotation4d.zw;
    app::FrameIO io = frame(0.02);
    // Over 0.02 s, xw gains 0.52 × 0.02 = 0.0104 and zw gains 0.31 × 0.02 = 0.0062, while yw does
    // not move.
    EXPECT_NEAR(s.views.rotation4d.xw - xw, 0.52 * 0.02, 1e-12);
    EXPECT_NEAR(s.views.rotation4d.zw - zw, 0.31 * 0.02, 1e-12);
    EXPECT_EQ(s.views.rotation4d.yw, yw);
    EXPECT_TRUE(io.repaint);

    // With rotation off and time stopped nothing changes, so the frame asks for no repaint.
    app::set_switch(s, app::Switch::AutoRotate, false);
    io = frame();
    EXPECT_FALSE(io.repaint) << "an idle studio waits for input";
}

TEST_F(StudioCycle, TimeRebuildsOnlyScenesThatReadIt) {
    Studio& s = start();
    app::set_dimension(s, Dimension::Space3D);
    app::apply_preset_3d(s, 2); // gyroid: no t
    frame();
    // The first frame has already built the gyroid mesh and cleared the remesh flag.
    ASSERT_FALSE(s.caches.remesh3d);
    const size_t triangles = s.caches.mesh3d.triangles.size();
    EXPECT_GT(triangles, 1000u);
    // Playing the gyroid changes t, but the mesh is neither marked for remeshing nor rebuilt,
    // since its formula does not use t.
    app::toggle_play(s);
    frame();
    EXPECT_FALSE(s.caches.remesh3d);
    EXPECT_EQ(s.caches.mesh3d.triangles.size(), triangles);

    app::apply_preset_3d(s, 0); // sinc ripple reads t
    frame();
    // The sinc ripple uses t, so the z of corner 0 of triangle 500 differs from one frame to the
    // next.
    const double z_before = s.caches.mesh3d.corner(500, 0).position.z;
    frame();
    EXPECT_NE(s.caches.mesh3d.corner(500, 0).position.z, z_before);
}

TEST_F(StudioCycle, ScreenshotAndExitTakesTheSixthFrameAndFreezesTime) {
    const std::string path = (std::filesystem::temp_directory_path() / "zorvane_cycle_shot.png").string();
    std::remove(path.c_str());
    app::StartupOptions o;
    o.screenshot_exit_path = path;
    Studio& s = start(o);
    app::toggle_play(s);
    const double xw = s.views.rotation4d.xw;
    // Six frames go by before the image is requested; none of them closes the studio, and time and
    // rotation stay where they were even though play is on.
    for (int f = 1; f <= 7; ++f) {
        app::FrameIO io = frame(0.04);
        EXPECT_EQ(io.want_image, f == 6) << "frame " << f;
        EXPECT_TRUE(io.repaint);
        EXPECT_FALSE(io.close);
    }
    EXPECT_EQ(s.model.t, 0);
    EXPECT_EQ(s.views.rotation4d.xw, xw);

    // 4 × 2 pixels at 4 bytes each come to 32 bytes.
    app::FrameImage image{4, 2, std::vector<uint8_t>(4 * 2 * 4, 200)};
    shell.deliver_image(image);
    // Only the frame that follows delivery saves the image, reports it and asks to close with
    // status 0.
    app::FrameIO io = frame();
    EXPECT_TRUE(io.close);
    EXPECT_EQ(io.exit_status, 0);
    EXPECT_EQ(*s.session.screenshot_message, "Saved PNG: " + path);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::remove(path.c_str());
}

TEST_F(StudioCycle, FailedSaveInExitModeEndsWithStatusOne) {
    app::StartupOptions o;
    // The path's extension is not .png, and the save fails.
    o.screenshot_exit_path = "out.jpg";
    Studio& s = start(o);
    for (int f = 1; f <= 6; ++f) frame();
    shell.deliver_image(app::FrameImage{2, 2, std::vector<uint8_t>(16, 255)});
    app::FrameIO io = frame();
    EXPECT_TRUE(io.close);
    EXPECT_EQ(io.exit_status, 1);
    // An rfind at position 0 that returns 0 means the message starts with that prefix.
    EXPECT_EQ(s.session.screenshot_message->rfind("PNG save failed: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists("out.jpg"));
}

TEST_F(StudioCycle, F12NamesTheFileAfterTheModeAndTheLastPressWins) {
    Studio& s = start();
    app::set_dimension(s, Dimension::Space3D);
    shell.press(Key::F12);
    app::FrameIO io = frame();
    EXPECT_TRUE(io.want_image);
    // The file name takes the mode's number: zorvane_3d.png here, zorvane_2d.png after switching
    // to 2D.
    EXPECT_EQ(*s.session.screenshot_path, "zorvane_3d.png");
    app::set_dimension(s, Dimension::Plane2D);
    shell.press(Key::F12);
    frame();
    EXPECT_EQ(*s.session.screenshot_path, "zorvane_2d.png");
    // An image arriving without a pending request is ignored.
    s.session.screenshot_path.reset();
    shell.deliver_image(app::FrameImage{1, 1, {0, 0, 0, 255}});
    frame();
    EXPECT_FALSE(s.session.screenshot_message.has_value());
}

// Typing into a focused text field must not trigger shortcuts.
class StudioFocus : public testing_support::PanelTest {};

TEST_F(StudioFocus, ShortcutsAreIgnoredWhileATextFieldHasFocus) {
    start(Dimension::Plane2D);
    // Clicking into the calculator input gives it keyboard focus, which ImGui reports through
    // WantTextInput.
    click_into_field_after(single(in_panel("sin(pi/3) + sqrt(2)"), "calculator input"));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    shell.press(Key::Num3);
    shell.press(Key::T);
    shell.press(Key::Space);
    settle(1);
    EXPECT_EQ(studio->model.dimension, Dimension::Plane2D);
    EXPECT_EQ(studio->model.theme, app::Theme::ObsidianDark);
    EXPECT_FALSE(studio->model.playing);
    // The keys reach the field as the typed characters "3", "t" and a space instead of changing
    // the mode, the theme or play.
    EXPECT_NE(studio->model.calc_input.find("3t "), std::string::npos) << studio->model.calc_input;
}

} // namespace
