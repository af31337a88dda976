// Small ImGui layout helpers of the editor, library and calculator cards: rows of items that
// wrap onto the next line when the card is narrow, styled labels, and exact vertical gaps.
#pragma once

#include <algorithm>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/color.h"
#include "app/fonts.h"
#include "app/ui.h"

namespace app {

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
inline float button_width(const char* label) {
    return text_width(label) + 2.0f * ImGui::GetStyle().FramePadding.x;
}
inline float small_button_width(const char* label) {
    return text_width(label) + 2.0f * ImGui::GetStyle().FramePadding.x;
}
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

// A label in the given font and colour, wrapped at the card's right edge.
inline void styled_label(std::string_view text, FontStyle style, float size, Rgba color) {
    TextStyle scope(style, size, color);
    bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
}

// The same in the theme's text colour.
inline void styled_label(std::string_view text, FontStyle style, float size) {
    TextStyle scope(style, size);
    bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
}

// Tooltip shown while the last item is hovered.
inline void item_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

} // namespace app
