// Themes as the interface shows them: contrast of every text on its background, the selection, hover
// and text-field roles in real frames, the floating scroll bar, slider and label widths, and the
// vertical centre of equation rows.
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/ui/layout.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "common/model_builder.h"
#include "panel_fixture.h"
#include "plot2d/grid.h"

namespace {

using app::Dimension;
using app::Rgba;
using app::Theme;
using testing_support::reshape;
using testing_support::DrawnText;
using testing_support::PanelTest;

constexpr Theme THEMES[3] = {Theme::ObsidianDark, Theme::Blueprint, Theme::SolarPaper};

ImU32 u32(Rgba c) { return app::to_imu32(c); }

// Bounding box of the vertices in `lists` whose colour passes `match` and that lie inside `region`.
std::optional<ImRect> vertex_box(const std::vector<const ImDrawList*>& lists, ImRect region,
                                 const std::function<bool(ImU32)>& match) {
    std::optional<ImRect> box;
    for (const ImDrawList* list : lists)
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (!match(v.col) || !region.Contains(v.pos)) continue;
            if (!box) box = ImRect(v.pos, v.pos);
            else box->Add(v.pos);
        }
    return box;
}

std::optional<ImRect> color_box(const std::vector<const ImDrawList*>& lists, ImRect region, ImU32 color) {
    return vertex_box(lists, region, [color](ImU32 c) { return c == color; });
}

//-----------------------------------------------------------------------------
// Contrast
//-----------------------------------------------------------------------------

TEST(ThemeContrast, RatioFollowsTheWcagDefinition) {
    struct Case {
        Rgba a, b;
        double ratio;
    } const CASES[] = {
        {app::rgb(0, 0, 0), app::rgb(255, 255, 255), 21.0},
        {app::rgb(255, 255, 255), app::rgb(0, 0, 0), 21.0},
        {app::rgb(90, 90, 90), app::rgb(90, 90, 90), 1.0},
        {app::rgb(118, 118, 118), app::rgb(255, 255, 255), 4.54}, // the lightest grey that passes AA on white
        {app::rgb(37, 99, 235), app::rgb(255, 255, 255), 5.17},
        {app::rgb(56, 189, 248), app::rgb(232, 240, 250), 1.86}, // the old slider value on its handle
    };
    for (const Case& c : CASES) EXPECT_NEAR(app::contrast_ratio(c.a, c.b), c.ratio, 0.01);
    EXPECT_EQ(app::over(app::rgba(255, 0, 0, 128), app::rgb(0, 0, 255)), app::rgb(128, 0, 127));
}

TEST(ThemeContrast, EveryTextTheInterfacePaintsReachesAA) {
    for (Theme theme : THEMES) {
        const std::vector<app::TextOnBackground> pairs = app::text_pairs(theme);
        ASSERT_GT(pairs.size(), 40u);
        for (const app::TextOnBackground& p : pairs) {
            EXPECT_GE(app::contrast_ratio(p.text, p.background), 4.5)
                << app::theme_name(theme) << ": " << p.where << " (" << int(p.text.r) << "," << int(p.text.g) << ","
                << int(p.text.b) << ") on (" << int(p.background.r) << "," << int(p.background.g) << ","
                << int(p.background.b) << ")";
        }
    }
}

// Accent texts on Solar Paper are darker shades of the same hue; the dark themes lighten them.
TEST(ThemeContrast, PaperAccentTextsKeepTheirHue) {
    for (Rgba c : app::CURVE_PALETTE) {
        const Rgba d = app::accent_text(c, 2);
        EXPECT_LT(app::relative_luminance(d), app::relative_luminance(c));
        // Same ratios between channels (hue and saturation), within rounding.
        EXPECT_NEAR(double(d.r) * c.g, double(d.g) * c.r, 255.0);
        EXPECT_NEAR(double(d.b) * c.g, double(d.g) * c.b, 255.0);
        EXPECT_GE(app::relative_luminance(app::accent_text(c, 0)), app::relative_luminance(c));
    }
}

//-----------------------------------------------------------------------------
// Roles in real frames
//-----------------------------------------------------------------------------

class ThemeFrame : public PanelTest {
protected:
    void start_in(Dimension d, Theme theme, bool show_library = false) {
        start(d, show_library);
        app::set_theme(*studio, theme);
        settle();
    }
    const app::ThemeRoles& roles() const { return app::theme_roles(studio->model.theme); }
    std::vector<const ImDrawList*> lists(const char* window) { return testing_support::window_draw_lists(window); }
};

TEST_F(ThemeFrame, SelectedItemsShowTheirTextInTheSelectionStroke) {
    for (Theme theme : THEMES) {
        start_in(Dimension::Hyper4D, theme, true);
        struct Item {
            const char* window;
            const char* text;
            bool selected;
        } const ITEMS[] = {
            {app::SIDE_PANEL_WINDOW, "Tesseract (8-Cell)", true}, // preset and polytope
            {app::SIDE_PANEL_WINDOW, "Exploded Tesseract", false},
            {app::SIDE_PANEL_WINDOW, "Polytope", true},
            {app::SIDE_PANEL_WINDOW, "Manifold", false},
            {"Equation & Polychora Library (39 Built-In Models)", "4D Hyperspace (12)", true},
            {"Equation & Polychora Library (39 Built-In Models)", "2D Plane (16)", false},
        };
        for (const Item& item : ITEMS) {
            const std::vector<DrawnText> hits = in_window(item.window, item.text);
            ASSERT_FALSE(hits.empty()) << item.text;
            for (const DrawnText& hit : hits)
                EXPECT_EQ(hit.color, u32(item.selected ? roles().selection_stroke : roles().idle_fg))
                    << app::theme_name(theme) << ": " << item.text;
        }
    }
}

// The 3D and 4D axis labels where the canvas of a usual window shows them (the gizmo's labels in the
// top-right corner sit on their own accent discs): each reads at 4.5:1 on the top and on the bottom of
// the canvas gradient.
TEST(ThemeCanvas, SceneAxisLabelsReadOnTheCanvas) {
    app::HeadlessShell shell(1400, 860);
    for (Theme theme : THEMES) {
        for (Dimension d : {Dimension::Space3D, Dimension::Hyper4D}) {
            app::StartupOptions options;
            options.dimension = d;
            options.theme = theme;
            std::unique_ptr<app::Studio> studio = shell.make_studio(options);
            // Far enough back that every axis end, and with it every label, is on the canvas.
            reshape(*studio, [](app::Model&, app::Views& v) { v.camera3d.distance = v.camera4d.distance = 40; });
            for (int k = 0; k < 3; ++k) shell.frame(*studio);
            const ImRect r = testing_support::window_rect(app::CANVAS_WINDOW);
            const ImRect gizmo(r.Max.x - 96, r.Min.y, r.Max.x, r.Min.y + 96);
            const int th = app::index_of(theme);
            for (const char* label : {"X", "Y", "Z", "W"}) {
                if (*label == 'W' && d != Dimension::Hyper4D) continue;
                std::vector<DrawnText> on_axes;
                for (const DrawnText& hit : testing_support::find_drawn_text_in(shell, app::CANVAS_WINDOW, label))
                    if (!gizmo.Contains(hit.center())) on_axes.push_back(hit);
                const std::string where = std::string(app::theme_name(theme)) + ", " +
                                          std::to_string(app::index_of(d) + 2) + "D: axis label " + label;
                ASSERT_EQ(on_axes.size(), 1u) << where;
                const ImU32 c = on_axes[0].color;
                const Rgba color = app::rgb(static_cast<uint8_t>(c >> IM_COL32_R_SHIFT),
                                            static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
                                            static_cast<uint8_t>(c >> IM_COL32_B_SHIFT));
                for (Rgba canvas : {plot2d::BACKGROUND_TOP[th], plot2d::BACKGROUND_BOTTOM[th]})
                    EXPECT_GE(app::contrast_ratio(color, canvas), 4.5) << where;
            }
        }
    }
}

TEST_F(ThemeFrame, HoverExpandsTheFrameWithTheStateBorder) {
    start_in(Dimension::Hyper4D, Theme::Blueprint);
    const auto bar = lists(app::TOP_BAR_WINDOW);
    const DrawnText reset = single(in_window(app::TOP_BAR_WINDOW, "Reset"), "Reset");
    const ImRect around(reset.min.x - 30, reset.min.y - 14, reset.max.x + 30, reset.max.y + 14);
    EXPECT_FALSE(color_box(bar, around, u32(roles().hover_border))) << "no state border before the hover";

    shell.mouse_move(reset.center().x, reset.center().y);
    settle(2);
    const std::optional<ImRect> border = color_box(lists(app::TOP_BAR_WINDOW), around, u32(roles().hover_border));
    const std::optional<ImRect> fill = color_box(lists(app::TOP_BAR_WINDOW), around, u32(roles().hover_weak));
    ASSERT_TRUE(border && fill);
    EXPECT_NEAR(fill->Min.x - border->Min.x, 1.0f, 0.6f) << "the border sits one pixel outside the fill";
    EXPECT_NEAR(border->Max.y - fill->Max.y, 1.0f, 0.6f);

    // An unselected mode button keeps its card fill and stroke, and grows by a pixel.
    const DrawnText mode = single(in_window(app::TOP_BAR_WINDOW, "1 · 2D Plane"), "mode");
    const ImRect mode_area(mode.min.x - 18, mode.min.y - 14, mode.max.x + 18, mode.max.y + 14);
    const std::optional<ImRect> idle = color_box(lists(app::TOP_BAR_WINDOW), mode_area, u32(app::CARD_STROKE[1]));
    shell.mouse_move(mode.center().x, mode.center().y);
    settle(2);
    const auto top = lists(app::TOP_BAR_WINDOW);
    EXPECT_FALSE(color_box(top, mode_area, u32(roles().hover_weak))) << "no neutral hover fill";
    EXPECT_FALSE(color_box(top, mode_area, u32(roles().hover_border)));
    const std::optional<ImRect> hovered = color_box(top, mode_area, u32(app::CARD_STROKE[1]));
    ASSERT_TRUE(idle && hovered);
    EXPECT_NEAR(idle->Min.y - hovered->Min.y, 1.0f, 0.1f);
    EXPECT_NEAR(hovered->Max.y - idle->Max.y, 1.0f, 0.1f);
}

TEST_F(ThemeFrame, TextFieldsSitOnTheExtremeBackgroundAndLabelsAreNonInteractive) {
    for (Theme theme : THEMES) {
        start_in(Dimension::Plane2D, theme);
        const DrawnText input = single(in_panel(studio->model.calc_input), "calculator input");
        const ImRect around(input.min.x - 12, input.min.y - 8, input.max.x + 12, input.max.y + 8);
        EXPECT_TRUE(color_box(lists(app::SIDE_PANEL_WINDOW), around, u32(roles().extreme_bg))) << app::theme_name(theme);
        EXPECT_FALSE(color_box(lists(app::SIDE_PANEL_WINDOW), around, u32(roles().idle_bg))) << app::theme_name(theme);
        // The slider label "t" is a label; the check box's is a widget's.
        const DrawnText reset_t = single(in_panel("t=0"), "t=0");
        int labels = 0;
        for (const DrawnText& t : in_panel("t", app::font(app::FontStyle::Regular, 13)))
            if (std::abs(t.center().y - reset_t.center().y) < 4.0f && t.max.x < reset_t.min.x) {
                EXPECT_EQ(t.color, u32(roles().noninteractive_fg));
                ++labels;
            }
        EXPECT_EQ(labels, 1);
        EXPECT_EQ(single(in_panel("Intersections"), "check box").color, u32(roles().idle_fg));
    }
}

//-----------------------------------------------------------------------------
// Scroll bars, sliders and rows
//-----------------------------------------------------------------------------

// The side panel of a short window scrolls; its cards keep the width they have in a tall one.
TEST(ThemeLayout, ScrollBarFloatsOverThePanelWithoutNarrowingTheCards) {
    std::optional<float> tall_x;
    for (float height : {2400.0f, 560.0f}) {
        app::HeadlessShell shell(1400, height);
        app::StartupOptions options;
        options.dimension = Dimension::Plane2D;
        auto studio = shell.make_studio(options);
        for (int k = 0; k < 3; ++k) shell.frame(*studio);
        const ImGuiWindow* cards = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->ParentWindow && std::strcmp(w->ParentWindow->Name, app::SIDE_PANEL_WINDOW) == 0) cards = w;
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->ScrollMax.y > 0.0f, height < 1000.0f) << "the short panel scrolls, the tall one does not";
        const std::vector<DrawnText> hits = testing_support::find_drawn_text_in(shell, app::SIDE_PANEL_WINDOW, "Wave Packet");
        ASSERT_EQ(hits.size(), 1u);
        if (!tall_x) tall_x = hits[0].min.x;
        else EXPECT_FLOAT_EQ(hits[0].min.x, *tall_x);
    }
}

// A window whose content is a hundred times its height still gets a handle that can be grabbed.
TEST(ThemeLayout, OverlayScrollBarHandleIsAtLeastTwentyTwoPixelsAndTakesNoWidth) {
    app::HeadlessShell shell(800, 600);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("scrolling", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoTitleBar);
    const float width_before = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(10, 20000));
    app::overlay_scrollbar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImU32 grab = ImGui::GetColorU32(ImGuiCol_ScrollbarGrab);
    ImGui::End();
    ImGui::Render();
    const std::optional<ImRect> handle = color_box({window->DrawList}, window->Rect(), grab);
    // The first frame has no scroll range yet; a second one draws the bar.
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("scrolling", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoTitleBar);
    EXPECT_FLOAT_EQ(ImGui::GetContentRegionAvail().x, width_before);
    ImGui::Dummy(ImVec2(10, 20000));
    app::overlay_scrollbar();
    window = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::Render();
    EXPECT_FALSE(handle) << "nothing to scroll yet";
    const std::optional<ImRect> second = color_box({window->DrawList}, window->Rect(), grab);
    ASSERT_TRUE(second);
    // One pixel of anti-aliased fringe either way, plus the approximate reciprocal square root ImGui
    // normalises with (its last bits differ between processor makers).
    EXPECT_GE(second->GetHeight(), app::OVERLAY_SCROLLBAR_MIN_HANDLE - 1.01f);
    EXPECT_LE(second->GetHeight(), app::OVERLAY_SCROLLBAR_MIN_HANDLE + 1.01f);
    EXPECT_GE(second->Min.x, window->Pos.x + window->Size.x - ImGui::GetStyle().ScrollbarSize - 5.0f)
        << "the bar hugs the right edge";
}

class NarrowPanel : public ThemeFrame {
protected:
    // The panel at its minimum width, as a drag of its edge would leave it.
    void narrow() {
        ImGui::FindWindowByName(app::SIDE_PANEL_WINDOW)->SizeFull.x = app::SIDE_PANEL_MIN_WIDTH;
        settle();
    }
    float cards_inner_right() { return testing_support::window_rect(app::SIDE_PANEL_WINDOW).Max.x - 10.0f - 2.0f - 10.0f; }
};

TEST_F(NarrowPanel, SliderLabelsEndInsideTheCardAndTheLongestFillsIt) {
    struct Case {
        Dimension d;
        app::Rep4D rep;
        const char* label;
    } const CASES[] = {
        {Dimension::Hyper4D, app::Rep4D::Polytope, "Explode 8 Cells"}, {Dimension::Hyper4D, app::Rep4D::Polytope, "Face Opacity"},
        {Dimension::Hyper4D, app::Rep4D::Polytope, "4D Depth d₄"},     {Dimension::Hyper4D, app::Rep4D::Slice, "Voxel Grid"},
        {Dimension::Space3D, app::Rep4D::Polytope, "Bounds ±"},          {Dimension::Plane2D, app::Rep4D::Polytope, "t"},
    };
    for (const Case& c : CASES) {
        start(c.d);
        reshape(*studio, [&](app::Model& m, app::Views&) { m.rep4d = c.rep; });
        settle();
        narrow();
        const DrawnText label = lowest(in_panel(c.label, app::font(app::FontStyle::Regular, 13)), c.label);
        EXPECT_LE(label.max.x, cards_inner_right() + 0.5f) << c.label;
        if (std::string_view(c.label) == "Explode 8 Cells") { // longer than the label column
            EXPECT_GT(label.max.x, cards_inner_right() - 3.0f) << c.label << " ends at the card's margin";
        }
    }
}

TEST_F(ThemeFrame, EquationRowItemsShareOneVerticalCentre) {
    start_in(Dimension::Plane2D, Theme::SolarPaper);
    const auto panel = lists(app::SIDE_PANEL_WINDOW);
    for (size_t i = 0; i < studio->model.eqs2d.size(); ++i) {
        const app::Equation& e = studio->model.eqs2d[i];
        const DrawnText field_text = single(in_panel(e.text.substr(0, 12)), e.text);
        // Rows are a frame height (22) plus 5 apart: the band holds this row's frames and no neighbour's.
        const ImRect row(0, field_text.center().y - 13, 2000, field_text.center().y + 13);
        const std::optional<ImRect> check = color_box(panel, row, u32(roles().idle_bg));
        const std::optional<ImRect> swatch = color_box(panel, row, u32(e.color));
        const std::optional<ImRect> field = color_box(panel, row, u32(roles().extreme_bg));
        const std::optional<ImRect> cross = color_box(panel, row, u32(roles().idle_weak));
        const std::optional<ImRect> badge = vertex_box(panel, row, [&](ImU32 c) {
            const int a = int(c >> 24), r = int(c & 0xFF);
            return a >= 36 && a <= 40 && std::abs(r - e.color.r) <= 3; // the 15 % tint of the row colour
        });
        ASSERT_TRUE(check && swatch && field && cross && badge) << "row " << i;
        const float centre = field->GetCenter().y;
        for (const auto& [what, box] : {std::pair{"check box", *check}, std::pair{"swatch", *swatch},
                                        std::pair{"badge", *badge}, std::pair{"×", *cross}})
            EXPECT_NEAR(box.GetCenter().y, centre, 1.0f) << what << " of row " << i;
    }
}

} // namespace
