// The studio window's frame: window names, bar and panel geometry, and which side-panel cards each mode
// shows.
#pragma once

#include <algorithm>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/platform/fonts.h"
#include "app/studio.h"

namespace app {

// Window names, stable so tests and the toolkit's memory can find them again.
inline constexpr const char* TOP_BAR_WINDOW = "studio_top_bar";
inline constexpr const char* BOTTOM_BAR_WINDOW = "studio_bottom_bar";
inline constexpr const char* SIDE_PANEL_WINDOW = "studio_side_panel";
inline constexpr const char* CANVAS_WINDOW = "studio_canvas";

inline constexpr float TOP_BAR_HEIGHT = 44.0f;
inline constexpr float BOTTOM_BAR_HEIGHT = 26.0f;
inline constexpr float SIDE_PANEL_MIN_WIDTH = 316.0f;
inline constexpr float SIDE_PANEL_MAX_WIDTH = 480.0f;
inline constexpr float SIDE_PANEL_DEFAULT_WIDTH = 340.0f;

// Side-panel cards.
enum class CardKind : uint8_t {
    Presets, Definitions, Equations2D, Calculus, Equations3D, Rep4D, Rotation, Optics, Time, Calculator
};

struct CardSpec {
    CardKind kind;
    const char* title;
    Rgba accent;
};

// The cards of the side panel for the studio's current dimension and 4D representation, top to bottom.
std::span<const CardSpec> side_panel_cards(const Studio& s);

// "Tesseract Cage" is offered only for the 4D manifold and complex-surface representations.
bool cage_option(const Studio& s);

// Styles pushed around Begin for the bars and the side panel: the frame fill and border of the
// studio palette instead of the theme's window colours.
class PanelStyle {
public:
    PanelStyle(const Studio& s, ImVec2 padding, float border = 1.0f);
    // Window styles are read by Begin; pop right after it so widgets inside keep the theme.
    void pop();
    ~PanelStyle() { pop(); }
    PanelStyle(const PanelStyle&) = delete;
    PanelStyle& operator=(const PanelStyle&) = delete;

private:
    bool popped_ = false;
};

inline constexpr ImGuiWindowFlags FIXED_WINDOW =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
inline constexpr ImGuiWindowFlags BAR_WINDOW =
    FIXED_WINDOW | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;

// A vertical row of the bars: items are centred on `center_y`.
inline void place_centered(float x, float center_y, float height) {
    ImGui::SetCursorScreenPos(ImVec2(x, IM_FLOOR(center_y - height * 0.5f)));
}
// A thin vertical rule occupying `spacing` points of the row, line in the middle.
void vertical_separator(float x, float top, float bottom, float spacing);
// A text item in the given style, size and colour.
void text_item(FontStyle style, float size, Rgba color, const char* text, const char* end = nullptr);

// The floating windows that open over the canvas.
enum class FloatingWindow : uint8_t { Library, Reference };

struct FloatingPlace {
    ImVec2 pos, size; // a zero height fits the window to its content
};

// Where a floating window first opens: the library in the canvas's left half, the reference in its right
// half, so that neither hides the other; each at its preferred size where its half has room for it.
inline FloatingPlace floating_place(FloatingWindow which, ImVec2 preferred) {
    constexpr float MARGIN = 16.0f, MIN_WIDTH = 240.0f;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float left = vp->Pos.x + SIDE_PANEL_DEFAULT_WIDTH;
    if (const ImGuiWindow* panel = ImGui::FindWindowByName(SIDE_PANEL_WINDOW)) left = panel->Pos.x + panel->Size.x;
    const float right = vp->Pos.x + vp->Size.x;
    const float top = vp->Pos.y + TOP_BAR_HEIGHT + MARGIN;
    const float bottom = vp->Pos.y + vp->Size.y - BOTTOM_BAR_HEIGHT - MARGIN;
    const float half = (right - left - 3.0f * MARGIN) * 0.5f;
    const float w = std::max(std::min(preferred.x, half), MIN_WIDTH);
    const float h = preferred.y > 0.0f ? std::max(std::min(preferred.y, bottom - top), 120.0f) : 0.0f;
    const float x = which == FloatingWindow::Library ? left + MARGIN : std::max(left + MARGIN, right - MARGIN - w);
    return FloatingPlace{ImVec2(x, top), ImVec2(w, h)};
}

// Lays out the whole interface for this frame.
void draw_studio_ui(Studio& s, FrameIO& io);

} // namespace app
