// Interface scale: at any scale the studio lays out in the same logical points, while the draw data
// carries the scale to pixels, fonts are rasterised at it and canvas edges feather over one pixel.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string_view>

#include "app/platform/fonts.h"
#include "app/shells/headless_shell.h"
#include "app/platform/imgui_painter.h"
#include "app/ui/layout.h"
#include "drawn_text.h"

namespace {

using testing_support::DrawnText;
using testing_support::find_drawn_text_in;

// A 4D studio a few frames after start, in a 1400 x 860 point window at `scale`.
struct ScaledStudio {
    explicit ScaledStudio(float scale) : shell(1400, 860, scale) {
        studio = shell.make_studio({});
        for (int k = 0; k < 4; ++k) shell.frame(*studio);
    }
    // The one place `text` was drawn in the side panel (a failure when not exactly one).
    DrawnText panel_text(std::string_view text) {
        shell.frame(*studio); // leaves this shell's context current for the search
        auto hits = find_drawn_text_in(shell, app::SIDE_PANEL_WINDOW, text);
        EXPECT_EQ(hits.size(), 1u) << text;
        return hits.empty() ? DrawnText{} : hits.front();
    }

    app::HeadlessShell shell;
    std::unique_ptr<app::Studio> studio;
};

TEST(Scale, LayoutStaysInPointsWhileFontsAndFramebufferFollowTheScale) {
    ScaledStudio one(1), two(2);
    // Labels of different fonts and places: a card title (bold), a preset button, a slider's label.
    for (std::string_view text : {"4D Presets & Polychora", "Clifford Flat Torus", "Radius a"}) {
        SCOPED_TRACE(text);
        const DrawnText a = one.panel_text(text), b = two.panel_text(text);
        // Same place and size in points, within the rounding of glyph metrics baked at another size.
        EXPECT_NEAR(b.min.x, a.min.x, 1.0f);
        EXPECT_NEAR(b.min.y, a.min.y, 1.0f);
        EXPECT_NEAR(b.max.x - b.min.x, a.max.x - a.min.x, 0.02f * (a.max.x - a.min.x) + 1.0f);
        EXPECT_NEAR(b.max.y - b.min.y, a.max.y - a.min.y, 1.0f);
        // Drawn from glyphs rasterised at twice the size.
        ASSERT_NE(a.font, nullptr);
        ASSERT_NE(b.font, nullptr);
        EXPECT_FLOAT_EQ(b.font->FontSize, 2 * a.font->FontSize);
    }

    two.shell.frame(*two.studio);
    const ImDrawData* data = two.shell.draw_data();
    EXPECT_EQ(data->DisplaySize.x, 1400);
    EXPECT_EQ(data->DisplaySize.y, 860);
    // The renderer draws DisplaySize × FramebufferScale pixels: a 2800 x 1720 frame.
    EXPECT_EQ(data->FramebufferScale.x, 2);
    EXPECT_EQ(data->FramebufferScale.y, 2);
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.f) << "the default font keeps its size in points";
}

TEST(Scale, CanvasEdgesFeatherOverOnePixelAtAnyScale) {
    // A fractional width keeps ImGui from drawing the line from its texture, so the vertices show the
    // feathered edge: it straddles the line's border, half a pixel out.
    constexpr float WIDTH = 2.5f, Y = 100.f;
    for (float scale : {1.f, 1.5f, 2.f, 3.f}) {
        SCOPED_TRACE(scale);
        app::HeadlessShell shell(800, 600, scale);
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const int first = list->VtxBuffer.Size;
        {
            app::ImGuiPainter painter(list);
            const std::array<app::Vec2f, 3> points = {app::Vec2f{100, Y}, app::Vec2f{300, Y}, app::Vec2f{500, Y}};
            painter.polyline(points, WIDTH, app::Rgba{255, 255, 255, 255});
        }
        float reach = 0;
        for (int i = first; i < list->VtxBuffer.Size; ++i)
            reach = std::max(reach, std::abs(list->VtxBuffer[i].pos.y - Y));
        // ImGui normalises with an approximate reciprocal square root (rsqrtss, relative error up to
        // 1.5 * 2^-12) whose last bits differ between processor makers.
        EXPECT_NEAR(reach, WIDTH / 2 + 0.5f / scale, 1e-3f);
        ImGui::EndFrame();
    }
}

} // namespace
