// Widgets and layout helpers shared by the cards and windows: framed cards, badges, sliders bound to the
// edit layer, rows of items that wrap when the card is narrow, styled labels and exact vertical gaps.
//
// Every slider shows its setting clamped into the slider's range and calls the edit layer only when the
// user moves it: a value beyond the range (t while playing) stays as it is.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/edits.h"
#include "app/platform/fonts.h"
#include "app/studio.h"
#include "app/ui/theme.h"

namespace app {

// The toolkit's scratch of one studio: draw-list splitters of the section cards (one per nesting level)
// and where the canvas is painted once the frame's edits are done.
struct UiScratch {
    static constexpr int MAX_CARD_DEPTH = 4;
    ImDrawListSplitter card_splitters[MAX_CARD_DEPTH];
    int card_depth = 0;
    ImDrawList* canvas_list = nullptr; // the canvas window's draw list this frame; null until laid out
    Rect canvas_rect;
    std::optional<Vec2f> canvas_hover;
};
UiScratch& scratch_of(Studio& s);

inline ImU32 to_imu32(Rgba c) {
    return static_cast<ImU32>(c.r) | (static_cast<ImU32>(c.g) << 8) | (static_cast<ImU32>(c.b) << 16) |
           (static_cast<ImU32>(c.a) << 24);
}

// Side-panel card: framed group with an accent bar and title, then `body`.
void section_card(Studio& s, const char* title, Rgba accent, const std::function<void()>& body);
// Pill-shaped tag.
void badge(const Studio& s, const char* text, Rgba color);
// Keyboard-key tag of the bottom bar.
void key_badge(const Studio& s, const char* key);
// The sizes badge and key_badge take.
ImVec2 badge_size(const char* text);
ImVec2 key_badge_size(const char* key);

// A slider over a setting of the edit layer, label on the right; the edit goes through set_setting.
// Slider and label fill the card's width, less `trailing` for widgets that follow on the same line; a
// label too long for that goes above the slider. The value is drawn over the handle in the theme's
// on-accent colour, so that it stays readable wherever the handle is.
void setting_slider(Studio& s, const char* label, Setting setting, const char* format = "%.2f",
                    float trailing = 0.0f);
// A check box over a switch of the edit layer.
void switch_checkbox(Studio& s, const char* label, Switch which);

// The hovered and pressed looks ImGui has no style slot for: the frame grows by one pixel on every side
// and takes the state's border (the theme's hovered / pressed border, in the style's SeparatorHovered /
// SeparatorActive). `fill` is the state's fill, painted over the frame's own border so the fill grows
// with it; a widget with a fill and stroke of its own passes that stroke as `border`. Nothing is drawn in
// the idle state.
void state_frame(ImRect frame, bool hovered, bool active, ImU32 fill, float rounding, ImU32 border = 0);
// state_frame over the last item, with the fill of its state from the style.
void item_state_frame(ImGuiCol hovered_fill, ImGuiCol active_fill);

// The studio's widgets: ImGui's, with the state frame and the theme roles ImGui does not carry.
bool button(const char* label, ImVec2 size = ImVec2(0, 0));
bool small_button(const char* label);
bool checkbox(const char* label, bool* value);
// A text field on the theme's extreme background.
bool text_field(const Studio& s, const char* id, std::string* text, ImGuiInputTextFlags flags = 0);
// A selectable exactly as wide as its text (so neighbours on the same line stay clickable; a zero width
// would stretch its hit box over them). A selected one keeps the selection fill while hovered and shows
// its text in the selection stroke colour.
bool selectable_item(const Studio& s, const char* label, bool selected);
// Text and hover colours of a selected item for the scope: the selection stroke on the selection fill,
// which hovering keeps. Does nothing for an item that is not selected.
class SelectedText {
public:
    SelectedText(const Studio& s, bool selected);
    ~SelectedText() {
        if (pushed_) ImGui::PopStyleColor(3);
    }
    SelectedText(const SelectedText&) = delete;
    SelectedText& operator=(const SelectedText&) = delete;

private:
    bool pushed_;
};

// A label that does nothing when clicked, in the non-interactive foreground, on the frames' baseline.
void plain_label(const char* text);

// A scroll bar for the current window, which must have ImGuiWindowFlags_NoScrollbar: it floats over the
// window's right edge instead of taking layout width, so the content keeps its width when the bar comes
// and goes. The handle is at least 22 pixels long and can be dragged; nothing is drawn when the content
// fits.
void overlay_scrollbar();
inline constexpr float OVERLAY_SCROLLBAR_MIN_HANDLE = 22.0f;

// The font of that style and size, or the current one when the atlas has none.
ImFont* font_or_current(FontStyle style, float size);
ImVec2 measure(FontStyle style, float size, const char* text, const char* end = nullptr);
void draw_text(ImDrawList* dl, FontStyle style, float size, ImVec2 pos, Rgba color, const char* text,
               const char* end = nullptr);

// Right edge (screen x) that text and rows of the current card must stay inside: the text wrap
// position when one is pushed (cards do), else the end of the content region.
inline float content_right_edge() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float right = ImGui::GetContentRegionMaxAbs().x;
    if (window->DC.TextWrapPos > 0.0f)
        right = std::min(right, window->Pos.x - window->Scroll.x + window->DC.TextWrapPos);
    return right;
}

// A horizontal run of items that continues on the next line when the next item would cross the
// right edge. Call place(width) before each item with the width the item will take.
class FlowRow {
public:
    FlowRow() : right_(content_right_edge()) {}

    // True when the item continues the current line.
    bool place(float width) {
        bool same_line = false;
        if (!first_) {
            float spacing = ImGui::GetStyle().ItemSpacing.x;
            same_line = ImGui::GetItemRectMax().x + spacing + width <= right_;
            if (same_line) ImGui::SameLine();
        }
        first_ = false;
        return same_line;
    }

private:
    float right_;
    bool first_ = true;
};

// Widths of the common widgets, for FlowRow::place.
inline float text_width(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }
// A button or small button: the label and the frame padding on both sides.
inline float button_width(const char* label) { return text_width(label) + 2.0f * ImGui::GetStyle().FramePadding.x; }
inline float checkbox_width(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(label);
}

// Adds `px` of vertical space on top of the usual item spacing.
inline void vgap(float px) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px); }

// RAII font and text colour for a stretch of widgets.
class TextStyle {
public:
    TextStyle(FontStyle style, float size) { ImGui::PushFont(font(style, size)); }
    TextStyle(FontStyle style, float size, Rgba color) : colored_(true) {
        ImGui::PushFont(font(style, size));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(color));
    }
    ~TextStyle() {
        if (colored_) ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    TextStyle(const TextStyle&) = delete;
    TextStyle& operator=(const TextStyle&) = delete;

private:
    bool colored_ = false;
};

// A label in the given font (and colour), wrapped at the card's right edge.
void styled_label(std::string_view text, FontStyle style, float size, Rgba color);
void styled_label(std::string_view text, FontStyle style, float size);

// Tooltip shown while the last item is hovered.
inline void item_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

} // namespace app
