// The studio frame: bar texts and buttons, side-panel card sets, slider clamps, the canvas pointer
// mapping and the caption card, driven through the headless shell where the layout matters.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/catalog.h"
#include "app/ui/bottom_bar.h"
#include "app/ui/layout.h"
#include "app/view.h"
#include "app/ui/widgets.h"
#include "app/edits.h"
#include "app/rules.h"
#include "common/recording_painter.h"
#include "common/model_builder.h"
#include "panel_fixture.h"
#include "plot2d/grid.h"
#include "polytope4d/rotation.h"

namespace {

using testing_support::reshape;

using app::Dimension;
using app::FontStyle;
using testing_support::DrawnText;
using testing_support::PanelTest;

constexpr double PI = 3.141592653589793;

app::Equation row(const std::string& text) { return {text, app::CURVE_PALETTE[0], true, std::nullopt, {}}; }

class StudioFrame : public PanelTest {
protected:
    ImRect canvas_rect() { return testing_support::window_rect(app::CANVAS_WINDOW); }
    // Maps fractions of the canvas to screen pixels. For example, on a canvas spanning x
    // 340..1400, fx = 0.5 gives x = 340 + 1060 · 0.5 = 870.
    ImVec2 canvas_point(float fx, float fy) {
        const ImRect r = canvas_rect();
        return ImVec2(r.Min.x + r.GetWidth() * fx, r.Min.y + r.GetHeight() * fy);
    }

    // Presses `button` at `from`, moves by `delta` over a few frames, releases.
    void drag(ImVec2 from, ImVec2 delta, int button, bool shift = false) {
        // The delta is split into four equal moves. A 100 px delta visits +25, +50, +75 and +100,
        // so each frame sees a pointer that has moved since the last one.
        constexpr int STEPS = 4;
        // Shift is set before the press so it is held for the whole gesture. It is cleared after
        // the release so later frames in the test never see it.
        shell.shift(shift);
        shell.mouse_move(from.x, from.y);
        // A frame runs with the pointer already in place before the button goes down, so the press
        // lands on whatever is under the pointer.
        shell.frame(*studio);
        shell.mouse_button(button, true);
        shell.frame(*studio);
        // Each position is computed from `from`, not from the previous step, so the final point is
        // exactly from + delta.
        for (int k = 1; k <= STEPS; ++k) {
            const float k_f = static_cast<float>(k), steps_f = static_cast<float>(STEPS);
            shell.mouse_move(from.x + delta.x * k_f / steps_f, from.y + delta.y * k_f / steps_f);
            shell.frame(*studio);
        }
        // The release is followed by its own frame so the end of the drag is processed before the
        // test reads any state.
        shell.mouse_button(button, false);
        shell.frame(*studio);
        shell.shift(false);
    }

    // A 4D studio whose rotation moves only when the test moves it.
    void start_still_4d(uint8_t rep) {
        start(Dimension::Hyper4D);
        // With auto-rotation off, angles stay fixed between frames, so later exact comparisons
        // against set values hold.
        app::set_switch(*studio, app::Switch::AutoRotate, false);
        app::set_rep4d(*studio, app::Rep4D(rep));
        settle();
    }

    // Clicks a top-bar button by its label as the last frame drew it.
    void click_top(std::string_view label) {
        // A frame is drawn first so label positions reflect the current state. `single` must find
        // exactly this label in the top bar, and the click goes to its centre.
        shell.frame(*studio);
        click(single(in_window(app::TOP_BAR_WINDOW, label), label).center());
    }
};

//-----------------------------------------------------------------------------
// Status texts
//-----------------------------------------------------------------------------

TEST_F(StudioFrame, PlaneStatusCountsOnlyVisibleRowsWithoutErrors) {
    start(Dimension::Plane2D);
    reshape(*studio, [](app::Model& m, app::Views& v) {
        // Of the four rows, "y = sin(x" has an unclosed parenthesis and row 2 is hidden below, so
        // two rows count as active.
        m.eqs2d = {row("y = x"), row("y = sin(x"), row("y = x^2"), row("x^2 + y^2 = 4")};
        m.eqs2d[2].visible = false;
        v.view2d.scale = 123.4;
        m.t = 2.5;
    });
    // Scale 123.4 prints as an integer (123) and t prints with two decimals (2.50).
    const std::string expected = "2 active equation(s)   ·   scale 123 px/unit   ·   t = 2.50";
    EXPECT_EQ(app::status_text(*studio), expected);

    // The bar shows it, after the mode badge.
    shell.frame(*studio);
    const DrawnText text =
        single(in_window(app::BOTTOM_BAR_WINDOW, expected, app::font(FontStyle::Mono, 11.0f)), "status");
    const DrawnText tag =
        single(in_window(app::BOTTOM_BAR_WINDOW, "2D", app::font(FontStyle::MonoStrong, 10.0f)), "2D badge");
    // The mode badge must end left of where the status text starts.
    EXPECT_LT(tag.max.x, text.min.x);
}

TEST_F(StudioFrame, SpaceStatusReportsTheMeshAndBounds) {
    start(Dimension::Space3D);
    // The counts are read from the built mesh cache, so the status must report the actual mesh
    // rather than a fixed figure.
    const size_t tris = studio->caches.mesh3d.triangles.size(), segments = studio->caches.mesh3d.segments.size();
    EXPECT_GT(tris, 0u);
    EXPECT_EQ(app::status_text(*studio),
              fmt::format("{} tris · {} segments   ·   bounds ±4.8   ·   t = 0.00", tris, segments));
}

TEST_F(StudioFrame, HyperspaceStatusPerRepresentation) {
    start(Dimension::Hyper4D);
    const char* const polytopes[4] = {
        "Tesseract (8-Cell)   ·   24 faces · 32 edges · 16 vertices   ·   Shift+Drag: 4D Rotate",
        "16-Cell (Orthoplex)   ·   32 faces · 24 edges · 8 vertices   ·   Shift+Drag: 4D Rotate",
        "24-Cell (Icositetrachoron)   ·   96 faces · 96 edges · 24 vertices   ·   Shift+Drag: 4D Rotate",
        "5-Cell (4D Simplex)   ·   10 faces · 10 edges · 5 vertices   ·   Shift+Drag: 4D Rotate",
    };
    // Index 0..3 picks tesseract, 16-cell, 24-cell and 5-cell, and each status names the shape
    // with its face, edge and vertex counts.
    for (uint8_t i = 0; i < 4; ++i) {
        app::pick_polytope(*studio, i);
        EXPECT_EQ(app::status_text(*studio), polytopes[i]);
    }

    // Manifold and Complex share one status form: the grid as N×N, then XW, YW and ZW signed with
    // two decimals. For example, -0.254 shows as -0.25 and 3.14159 as +3.14.
    for (app::Rep4D rep : {app::Rep4D::Manifold, app::Rep4D::Complex}) {
        reshape(*studio, [rep](app::Model& m, app::Views& v) {
            m.rep4d = rep;
            m.mesh_grid4d = 40;
            v.rotation4d = poly4d::Rotation4D{0.5, -0.254, 3.14159, 0, 0, 0, 4.2};
        });
        // `reshape` writes the model directly, so the 4D caches are rebuilt before the status is
        // read.
        app::rebuild_4d(*studio);
        EXPECT_EQ(app::status_text(*studio),
                  "40×40 manifold   ·   XW +0.50 · YW -0.25 · ZW +3.14   ·   Shift+Drag: 4D Rotate");
    }

    reshape(*studio, [](app::Model& m, app::Views&) {
        m.rep4d = app::Rep4D::Slice;
        m.w_slice = -0.8;
        m.t = 1.25;
    });
    app::rebuild_4d(*studio);
    const size_t tris = studio->caches.slice_mesh.triangles.size();
    EXPECT_GT(tris, 0u);
    // The slice status shows w signed with two decimals, the slice mesh's triangle count and t.
    EXPECT_EQ(app::status_text(*studio), fmt::format("w = -0.80   ·   {} tris   ·   t = 1.25", tris));
}

TEST_F(StudioFrame, BottomBarKeysReadLeftToRightAndEndAtTheRightMargin) {
    start(Dimension::Plane2D);
    const ImFont* label = app::font(FontStyle::Regular, 10.5f);
    const ImFont* key = app::font(FontStyle::MonoStrong, 9.5f);
    const std::vector<std::pair<const char*, const ImFont*>> sequence = {
        {"Library", label}, {"E", key}, {"Play", label}, {"Space", key},
        {"Reset", label},   {"R", key}, {"PNG", label},  {"F12", key},
    };
    // Each label must start right of where the previous one ended; the start value lets the first
    // label pass.
    float x = -1e9f;
    for (const auto& [text, font] : sequence) {
        const DrawnText hit = single(in_window(app::BOTTOM_BAR_WINDOW, text, font), text);
        EXPECT_GT(hit.min.x, x) << text;
        x = hit.max.x;
    }
    const DrawnText fps =
        single(in_window(app::BOTTOM_BAR_WINDOW, "FPS", app::font(FontStyle::Mono, 10.5f)), "FPS");
    EXPECT_GT(fps.min.x, x);
    // FPS comes last and ends 12 px in from the right, at 1400 − 12 = 1388, within 2 px.
    EXPECT_NEAR(fps.max.x, 1400.0f - 12.0f, 2.0f);
}

//-----------------------------------------------------------------------------
// Side-panel cards
//-----------------------------------------------------------------------------

TEST_F(StudioFrame, CardsPerModeAreLaidOutInOrder) {
    const char* PRESETS_4D = "4D Presets & Polychora";
    const char* REP = "4D Representation & Equations";
    const char* SO4 = "SO(4) 4D Rotation & Projection";
    const char* OPTICS = "Optics, Palette & Guides";
    const char* TIME = "Time t & Parameters (a, b, c)";
    const char* CALC = "Scientific Calculator  (uses a, b, c, t, ans)";
    const char* DEFS = "Definitions  (k = 2.5, g(x) = …)";
    // Each case holds a mode, a 4D representation index, the exact card titles in panel order, and
    // whether the cage option is offered.
    struct Case {
        Dimension d;
        uint8_t rep;
        std::vector<const char*> titles;
        bool cage;
    };
    // In 4D, reps 0–2 include the SO(4) card and rep 3 drops it. Only reps 1 and 2 offer the cage.
    const std::vector<Case> cases = {
        {Dimension::Plane2D,
         0,
         {"2D Presets & Gallery", DEFS, "2D Equations", "Calculus & Root Analysis", TIME, CALC},
         false},
        {Dimension::Space3D,
         0,
         {"3D Presets & Surfaces", DEFS, "3D Equations  (z=f(x,y), F=0, [x,y,z])", OPTICS, TIME, CALC},
         false},
        {Dimension::Hyper4D, 0, {PRESETS_4D, DEFS, REP, SO4, OPTICS, TIME, CALC}, false},
        {Dimension::Hyper4D, 1, {PRESETS_4D, DEFS, REP, SO4, OPTICS, TIME, CALC}, true},
        {Dimension::Hyper4D, 2, {PRESETS_4D, DEFS, REP, SO4, OPTICS, TIME, CALC}, true},
        {Dimension::Hyper4D, 3, {PRESETS_4D, DEFS, REP, OPTICS, TIME, CALC}, false},
    };
    const ImFont* title_font = app::font(FontStyle::Strong, 11.5f);
    // These are the titles that vary by case. Definitions, Time and Calculator appear in every
    // case, so they are not checked for absence.
    const std::vector<const char*> all = {"2D Presets & Gallery",
                                          "2D Equations",
                                          "Calculus & Root Analysis",
                                          "3D Presets & Surfaces",
                                          PRESETS_4D,
                                          REP,
                                          SO4,
                                          OPTICS};
    for (const Case& c : cases) {
        start(c.d);
        // The representation is set in every mode; in 2D and 3D it is 0.
        app::set_rep4d(*studio, app::Rep4D(c.rep));
        settle();
        // Failures inside the loop are tagged with the mode index and rep, since one test covers
        // all six cases.
        SCOPED_TRACE(fmt::format("dimension {} rep {}", app::index_of(c.d), c.rep));

        std::vector<const char*> titles;
        // Titles from the card list are compared by content with STREQ, not by pointer.
        for (const app::CardSpec& card : app::side_panel_cards(*studio)) titles.push_back(card.title);
        ASSERT_EQ(titles.size(), c.titles.size());
        for (size_t i = 0; i < titles.size(); ++i) EXPECT_STREQ(titles[i], c.titles[i]);
        EXPECT_EQ(app::cage_option(*studio), c.cage);

        // The panel draws exactly these titles, top to bottom.
        float y = -1e9f;
        // Each title must be drawn in the title font, lower on the panel than the one before it.
        for (const char* title : c.titles) {
            const DrawnText hit = single(in_panel(title, title_font), title);
            EXPECT_GT(hit.min.y, y) << title;
            y = hit.max.y;
        }
        for (const char* title : all) {
            if (std::find(c.titles.begin(), c.titles.end(), title) == c.titles.end()) {
                EXPECT_FALSE(panel_shows(title, title_font)) << title;
            }
        }
        // The "Tesseract Cage" text is drawn exactly when `cage_option` reports it.
        EXPECT_EQ(panel_shows("Tesseract Cage"), c.cage);
    }
}

TEST_F(StudioFrame, SlidersWriteOnlyWhatTheUserMoves) {
    // Values outside a slider's range show at its end and stay as they are.
    start(Dimension::Space3D);
    // Both values lie outside their sliders' ranges (t beyond 30). Drawing a frame must leave them
    // unchanged.
    reshape(*studio, [](app::Model& m, app::Views&) {
        m.t = 45.0;
        m.face_opacity = 0.01f;
    });
    shell.frame(*studio);
    EXPECT_EQ(studio->model.t, 45.0);
    EXPECT_EQ(studio->model.face_opacity, 0.01f);
    EXPECT_TRUE(panel_shows("30.00")) << "the t slider shows the end of its range";

    // Playing carries t past the end of its slider by speed · dt every frame, as without the interface.
    reshape(*studio, [](app::Model& m, app::Views&) {
        m.playing = true;
        m.speed = 4.0;
        m.t = 29.9;
    });
    // Three frames of dt 0.05 at speed 4 add 0.6, taking t from 29.9 to 30.5, past the slider's
    // end.
    for (int k = 0; k < 3; ++k) shell.frame(*studio, 0.05);
    EXPECT_NEAR(studio->model.t, 29.9 + 3 * 4.0 * 0.05, 1e-12);
    // Neither the out-of-range display nor playback counts as an edit, so there is nothing to
    // undo.
    EXPECT_FALSE(app::can_undo(*studio));
}

TEST_F(StudioFrame, ZeroFourDThenResetRestoresTheDefaultRotation) {
    start_still_4d(0);
    app::set_setting(*studio, app::Setting::RotXY, 0.7);
    click_panel("Zero 4D");
    // `r` is a reference into the views, so it shows the state after each later click.
    const poly4d::Rotation4D& r = studio->views.rotation4d;
    EXPECT_EQ(r.xw, 0.0);
    EXPECT_EQ(r.yw, 0.0);
    EXPECT_EQ(r.zw, 0.0);
    EXPECT_EQ(r.xy, 0.0);
    EXPECT_EQ(r.distance, 4.2);

    // Reset restores xw 0.48, yw 0.26 and zw 0.34 with the other planes at 0. Distance stays 4.2
    // through both Zero 4D and Reset.
    click_top("Reset");
    EXPECT_EQ(r.xw, 0.48);
    EXPECT_EQ(r.yw, 0.26);
    EXPECT_EQ(r.zw, 0.34);
    EXPECT_EQ(r.xy, 0.0);
    EXPECT_EQ(r.xz, 0.0);
    EXPECT_EQ(r.yz, 0.0);
    EXPECT_EQ(r.distance, 4.2);
}

TEST_F(StudioFrame, ColormapComboListsTurboBeforeSunset) {
    start(Dimension::Space3D);
    click_panel("Cyan-Violet"); // the combo's preview opens the list
    settle(2);                  // a new popup is measured before it is drawn
    const char* const order[5] = {"Cyan-Violet", "Plasma", "Viridis", "Turbo Spectrum", "Solar Sunset"};
    // The opened combo list is the window holding navigation focus, and it must be a popup.
    const ImGuiWindow* popup = GImGui->NavWindow;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Flags & ImGuiWindowFlags_Popup);
    float y = -1e9f;
    for (const char* name : order) {
        const DrawnText hit = single(in_window(popup->Name, name), name);
        EXPECT_GT(hit.min.y, y) << name;
        y = hit.max.y;
    }
    click(single(in_window(popup->Name, "Turbo Spectrum"), "Turbo Spectrum").center());
    // Turbo Spectrum is fourth in the list yet stored as 4, so list order differs from the stored
    // index order.
    EXPECT_EQ(studio->model.colormap, 4);
    // One more frame lets the combo preview redraw with the new name.
    settle(1);
    EXPECT_TRUE(panel_shows("Turbo Spectrum"));
}

//-----------------------------------------------------------------------------
// Top bar
//-----------------------------------------------------------------------------

TEST_F(StudioFrame, TopBarButtons) {
    start(Dimension::Hyper4D);
    app::pick_polytope(*studio, 1); // a picked polytope's caption
    // Clicking the already-selected mode button restores the preset's caption in place of the
    // picked polytope's.
    click_top("3 · 4D Hyperspace"); // the selected mode still restores the preset caption
    EXPECT_EQ(studio->model.dimension, Dimension::Hyper4D);
    EXPECT_EQ(studio->model.model_title, app::presets_4d()[studio->model.active_preset_4d].title);

    click_top("1 · 2D Plane");
    EXPECT_EQ(studio->model.dimension, Dimension::Plane2D);

    // The theme button shows the current theme and advances it on each click: Obsidian Dark, then
    // Blueprint, then Solar Paper, then back to Obsidian Dark.
    click_top("Obsidian Dark");
    EXPECT_EQ(studio->model.theme, app::Theme::Blueprint);
    click_top("Blueprint");
    click_top("Solar Paper");
    EXPECT_EQ(studio->model.theme, app::Theme::ObsidianDark);

    // The play button's label flips between "Play t" and "Pause t" with the playing state.
    click_top("Play t");
    EXPECT_TRUE(studio->model.playing);
    click_top("Pause t");
    EXPECT_FALSE(studio->model.playing);

    click_top("PNG");
    // After switching to 2D, the screenshot request carries a 2D file name.
    EXPECT_EQ(studio->session.screenshot_path, std::optional<std::string>("zorvane_2d.png"));

    click_top("?");
    EXPECT_TRUE(studio->ui.reference_open);

    // The library tab is set to another mode first. Opening the library must switch it to the
    // current mode, 2D.
    studio->ui.library_tab = Dimension::Hyper4D;
    click_top("Equations (39)");
    EXPECT_TRUE(studio->ui.library_open);
    EXPECT_EQ(studio->ui.library_tab, Dimension::Plane2D);
}

TEST_F(StudioFrame, SidePanelWidthFollowsItsRightEdgeWithinLimits) {
    start(Dimension::Plane2D);
    const ImRect panel = testing_support::window_rect(app::SIDE_PANEL_WINDOW);
    EXPECT_EQ(panel.GetWidth(), 340.0f);
    // The drag grabs the panel 2 px inside its right edge, partway down.
    const ImVec2 edge(panel.Max.x - 2.0f, panel.Min.y + 300.0f);

    drag(edge, ImVec2(60, 0), 0);
    // Dragging 60 px right widens the panel from 340 to about 398, within 1 px.
    EXPECT_NEAR(testing_support::window_rect(app::SIDE_PANEL_WINDOW).GetWidth(), 398.0f, 1.0f);

    drag(ImVec2(398.0f - 2.0f, edge.y), ImVec2(400, 0), 0);
    // A 400 px drag is clamped at a 480 width, and the canvas starts where the panel ends.
    EXPECT_EQ(testing_support::window_rect(app::SIDE_PANEL_WINDOW).GetWidth(), 480.0f);
    EXPECT_EQ(canvas_rect().Min.x, 480.0f);

    drag(ImVec2(480.0f - 2.0f, edge.y), ImVec2(-400, 0), 0);
    // Dragging far left is clamped at a 316 minimum width.
    EXPECT_EQ(testing_support::window_rect(app::SIDE_PANEL_WINDOW).GetWidth(), 316.0f);
    EXPECT_EQ(canvas_rect().Min.x, 316.0f);
}

//-----------------------------------------------------------------------------
// Canvas pointer mapping
//-----------------------------------------------------------------------------

TEST_F(StudioFrame, PlaneWheelZoomsAboutThePointerWithinLimits) {
    struct Case {
        double start_scale;
        float notches;
        double expected_scale;
    };
    // Each notch scales by exp(0.0018 · 50). Two notches from 72 give 72 · e^0.18 ≈ 86.2. The
    // scale is clamped to [4, 6000]: 5900 · e^0.45 ≈ 9252 becomes 6000, and 4.2 · e^-0.45 ≈ 2.68
    // becomes 4.
    const Case cases[] = {
        {72.0, 2.0f, 72.0 * std::exp(0.0018 * 100.0)},
        {72.0, -3.0f, 72.0 * std::exp(-0.0018 * 150.0)},
        {5900.0, 5.0f, 6000.0},
        {4.2, -5.0f, 4.0},
    };
    start(Dimension::Plane2D);
    const ImRect r = canvas_rect();
    const app::Rect rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y};
    const app::Vec2f p{r.Min.x + 190.0f, r.Min.y + 260.0f};
    for (const Case& c : cases) {
        reshape(*studio, [&](app::Model&, app::Views& v) { v.view2d = plot2d::View2D{1.5, -0.75, c.start_scale}; });
        // The world point under the pointer is recorded before the zoom; the zoom must keep it
        // under the same pixel.
        const plot2d::Vec2d before = plot2d::make_plane(rect, studio->views.view2d).to_world(p);
        shell.mouse_move(p.x, p.y);
        shell.wheel(c.notches);
        shell.frame(*studio);
        // The tolerance is relative to the expected scale, so both small and large scales are
        // checked to about nine digits.
        EXPECT_NEAR(studio->views.view2d.scale, c.expected_scale, 1e-9 * c.expected_scale) << c.start_scale;
        const plot2d::Vec2d after = plot2d::make_plane(rect, studio->views.view2d).to_world(p);
        EXPECT_NEAR(after.x, before.x, 1e-9);
        EXPECT_NEAR(after.y, before.y, 1e-9);
    }
}

TEST_F(StudioFrame, PlaneDragPansWithAnyButton) {
    start(Dimension::Plane2D);
    for (int button : {0, 1, 2}) {
        // The view is reset before each button, so every drag starts from centre (0, 0) at 50 px
        // per unit.
        reshape(*studio, [](app::Model&, app::Views& v) { v.view2d = plot2d::View2D{0, 0, 50}; });
        drag(canvas_point(0.5f, 0.3f), ImVec2(100, -40), button);
        // A (100, −40) px drag at scale 50 moves cx by −100/50 = −2 and cy by −40/50 = −0.8, the
        // same for all three buttons.
        EXPECT_NEAR(studio->views.view2d.cx, -2.0, 1e-9) << button;
        EXPECT_NEAR(studio->views.view2d.cy, -0.8, 1e-9) << button;
    }
}

TEST_F(StudioFrame, OrbitStopsAtThePoles) {
    start(Dimension::Space3D);
    const double yaw0 = studio->views.camera3d.yaw;
    drag(canvas_point(0.5f, 0.2f), ImVec2(40, 600), 0);
    // Yaw changes by −0.0085 rad per pixel of x, so 40 px gives −0.34.
    EXPECT_NEAR(studio->views.camera3d.yaw, yaw0 - 0.0085 * 40, 1e-9);
    // A 600 px drag down would add 5.1 rad of pitch, so pitch is clamped at +1.52; a 1000 px drag
    // up clamps it at −1.52.
    EXPECT_EQ(studio->views.camera3d.pitch, 1.52);
    drag(canvas_point(0.5f, 0.8f), ImVec2(0, -1000), 0);
    EXPECT_EQ(studio->views.camera3d.pitch, -1.52);
}

TEST_F(StudioFrame, ShiftDragTurnsTheFourDRotationExceptInTheSlice) {
    struct Case {
        uint8_t rep;
        double xw0;
        bool rotates;
    };
    // Rep 3 is the slice, where shift-drag orbits the camera instead of turning the 4D rotation.
    const Case cases[] = {
        {0, 0.48, true},
        {1, 0.48, true},
        {0, 3.0, true}, // XW runs past pi and comes back from -pi
        {3, 0.48, false},
    };
    const float dx = 30, dy = -20;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("rep {} xw {}", c.rep, c.xw0));
        start_still_4d(c.rep);
        app::set_setting(*studio, app::Setting::RotXW, c.xw0);
        const poly4d::Rotation4D r0 = studio->views.rotation4d;
        const render3d::Camera3D cam0 = studio->views.camera4d;
        drag(canvas_point(0.5f, 0.3f), ImVec2(dx, dy), 0, true);
        const poly4d::Rotation4D& r = studio->views.rotation4d;
        const render3d::Camera3D& cam = studio->views.camera4d;
        if (c.rotates) {
            // XW gains 0.01 per pixel of dx and YW 0.01 per pixel of dy. From 3.0, XW reaches 3.3,
            // which exceeds pi and wraps to 3.3 − 2·pi ≈ −2.98.
            double xw = c.xw0 + 0.01 * dx;
            if (xw > PI) xw -= 2 * PI;
            EXPECT_NEAR(r.xw, xw, 1e-9);
            EXPECT_NEAR(r.yw, r0.yw + 0.01 * dy, 1e-9);
            // While shift turns the 4D rotation, the 4D camera must not move.
            EXPECT_EQ(cam.yaw, cam0.yaw);
            EXPECT_EQ(cam.pitch, cam0.pitch);
        } else {
            EXPECT_EQ(r.xw, r0.xw);
            EXPECT_EQ(r.yw, r0.yw);
            // In the slice, the drag orbits the camera with the plain orbit rates and leaves the
            // rotation untouched.
            EXPECT_NEAR(cam.yaw, cam0.yaw - 0.0085 * dx, 1e-9);
            EXPECT_NEAR(cam.pitch, cam0.pitch + 0.0085 * dy, 1e-9);
        }
    }
}

//-----------------------------------------------------------------------------
// Caption card
//-----------------------------------------------------------------------------

TEST(CaptionCard, FormulaLineIsCutAfterSixtyFourCodePoints) {
    auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    struct Case {
        std::string in, out;
    };
    // Up to 64 code points pass unchanged. Longer input keeps 61 code points plus "…", giving 62.
    // In the last case, 60 a's plus five symbols make 65, so the result keeps the a's, "√" and
    // then "…".
    const Case cases[] = {
        {"", ""},
        {repeat("x", 64), repeat("x", 64)},
        {repeat("x", 65), repeat("x", 61) + "…"},
        // Counted in code points, not bytes: 64 two-byte letters stay whole.
        {repeat("θ", 64), repeat("θ", 64)},
        {repeat("θ", 65), repeat("θ", 61) + "…"},
        {repeat("a", 60) + "√τ∫ψΔ", repeat("a", 60) + "√…"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::caption_formula(c.in), c.out) << c.in;
}

TEST(CaptionCard, BoxFitsBothLinesAtTheCanvasCorner) {
    testing_support::RecordingPainter painter;
    const app::Rect canvas{100, 50, 900, 700};
    // The recording painter measures 0.6 em per byte and one em high.
    app::paint_caption(painter, canvas, 1, "Tesseract", "max(|x|, |y|)");
    // The 13-byte formula at size 11 (0.6 · 11 · 13 = 85.8) is wider than the 9-byte title at size
    // 13 (70.2), so it sets the width, plus 22 of padding. Height is both line sizes plus 16.
    const float width = 0.6f * 11 * 13 + 22, height = 13 + 11 + 16;

    // Three rectangles are drawn in order: fill, border, then the accent bar.
    ASSERT_EQ(painter.rects.size(), 3u);
    const auto& fill = painter.rects[0];
    EXPECT_TRUE(fill.filled);
    // The box sits 12 px in from the canvas's top-left corner, at (100 + 12, 50 + 12).
    EXPECT_FLOAT_EQ(fill.r.min_x, 112);
    EXPECT_FLOAT_EQ(fill.r.min_y, 62);
    EXPECT_FLOAT_EQ(fill.r.width(), width);
    EXPECT_FLOAT_EQ(fill.r.height(), height);
    EXPECT_EQ(fill.rounding, 8);
    EXPECT_EQ(fill.color, app::rgba(9, 22, 42, 230));
    const auto& border = painter.rects[1];
    EXPECT_FALSE(border.filled);
    EXPECT_EQ(border.color, app::CARD_STROKE[1]);
    EXPECT_EQ(border.width, 1);
    const auto& bar = painter.rects[2];
    EXPECT_FLOAT_EQ(bar.r.min_x, 118);
    EXPECT_FLOAT_EQ(bar.r.max_x, 121);
    EXPECT_FLOAT_EQ(bar.r.min_y, 69);
    // The accent bar is 3 px wide and inset 7 px top and bottom within the box.
    EXPECT_FLOAT_EQ(bar.r.max_y, 62 + height - 7);
    EXPECT_EQ(bar.color, app::ACCENT_SKY);

    ASSERT_EQ(painter.texts.size(), 2u);
    // Text starts 14 px right of the box edge. The title baseline is 6 px below the box top, and
    // the formula is 18 px below the title.
    EXPECT_FLOAT_EQ(painter.texts[0].pos.x, 126);
    EXPECT_FLOAT_EQ(painter.texts[0].pos.y, 68);
    EXPECT_EQ(painter.texts[0].size, 13);
    EXPECT_FLOAT_EQ(painter.texts[1].pos.y, 86);
    EXPECT_EQ(painter.texts[1].size, 11);
    // The third argument of `paint_caption` selects index 1 into the stroke and sky-text tables.
    EXPECT_EQ(painter.texts[1].color, app::TEXT_SKY[1]); // the theme's sky text shade

    testing_support::RecordingPainter empty;
    app::paint_caption(empty, canvas, 0, "", "formula");
    // With 0 as the third argument and an empty title, nothing at all is painted.
    EXPECT_TRUE(empty.order.empty());
}

} // namespace
