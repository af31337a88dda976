// The studio window's frame: bar and panel geometry, which side-panel cards each mode shows, and the
// canvas overlays that can be checked without a GUI frame (caption card, colormap menu order).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/color.h"
#include "app/painter.h"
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

// ImGui reports wheel notches; the canvas factors are per point of scroll, and one notch scrolls
// 50 points in the usual toolkits.
inline constexpr float WHEEL_POINTS_PER_STEP = 50.0f;

// Side-panel cards.
enum class CardKind : uint8_t {
    Presets,
    Equations2D,
    Calculus,
    Equations3D,
    Rep4D,
    Rotation,
    Optics,
    Time,
    Calculator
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

// Colormap indices in the order the optics combo lists them.
inline constexpr int COLORMAP_MENU_ORDER[5] = {0, 1, 2, 4, 3};

// The caption's formula line: whole up to 64 code points, else its first 61 code points and "…".
std::string caption_formula(std::string_view formula);

// The model caption card at the canvas's top-left corner; nothing when `title` is empty.
void paint_caption(Painter& painter, Rect canvas, int theme, std::string_view title,
                   std::string_view formula);

} // namespace app
