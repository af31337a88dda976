// Widgets and layout helpers shared by the cards and windows: framed cards, badges, sliders bound to the
// edit layer, rows of items that wrap when the card is narrow, styled labels and exact vertical gaps.
//
// Every slider shows its setting clamped into the slider's range; a value pushed out of range by animation,
// a preset or a reset is stored back clamped the first frame the slider is shown.
#pragma once

#include <algorithm>
#include <functional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/edits.h"
#include "app/platform/fonts.h"
#include "app/studio.h"

namespace app {

inline ImU32 to_imu32(Rgba c) {
    return static_cast<ImU32>(c.r) | (static_cast<ImU32>(c.g) << 8) | (static_cast<ImU32>(c.b) << 16) |
           (static_cast<ImU32>(c.a) << 24);
}

// Side-panel card: framed group with an accent bar and title, then `body`.
void section_card(Studio& s, const char* title, Rgba accent, const std::function<void()>& body);
// Pill-shaped tag.
void badge(const char* text, Rgba color);
// Keyboard-key tag of the bottom bar.
void key_badge(const Studio& s, const char* key);
// The sizes badge and key_badge take.
ImVec2 badge_size(const char* text);
ImVec2 key_badge_size(const char* key);

// A slider over a setting of the edit layer, label on the right; the edit goes through set_setting.
void setting_slider(Studio& s, const char* label, Setting setting, const char* format = "%.2f");
// A check box over a switch of the edit layer.
void switch_checkbox(Studio& s, const char* label, Switch which);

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

    void place(float width) {
        if (!first_) {
            float spacing = ImGui::GetStyle().ItemSpacing.x;
            if (ImGui::GetItemRectMax().x + spacing + width <= right_) ImGui::SameLine();
        }
        first_ = false;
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

// A selectable exactly as wide as its text, so neighbours on the same line stay clickable
// (a zero width would stretch its hit box over them).
inline bool tight_selectable(const char* label, bool selected) {
    return ImGui::Selectable(label, selected, 0, ImVec2(text_width(label), 0));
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
