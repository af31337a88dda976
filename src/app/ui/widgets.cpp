// Shared widgets: section cards, badges, key badges, sliders and check boxes bound to the edit layer.
#include "app/ui/widgets.h"

#include <cfloat>
#include <cstdio>

#include <imgui_stdlib.h>

#include "app/ui/theme.h"

namespace app {

UiScratch& scratch_of(Studio& s) {
    // Created on the first call and stored in s.ui; every later call returns that same object.
    if (!s.ui.scratch) s.ui.scratch = UiScratchPtr(new UiScratch, [](UiScratch* p) { delete p; });
    return *s.ui.scratch;
}

namespace {

constexpr float BADGE_FONT = 10.0f;
constexpr float KEY_FONT = 9.5f;

// Badge colours are the accent's premultiplied bytes times k, every channel alpha included (the
// toolkit's opacity multiplication); ImGui blends straight alpha, so the product is converted back.
Rgba premultiplied_times(Rgba c, float k) {
    // Premultiplies a channel by alpha with rounding, e.g. v = 200, a = 128 gives (25600 + 127) /
    // 255 = 100.
    auto premul = [&](uint8_t v) { return static_cast<uint8_t>((v * c.a + 127) / 255); };
    // scale_bytes multiplies every channel by k, alpha included, as the comment above describes.
    const Rgba p = scale_bytes(Rgba{premul(c.r), premul(c.g), premul(c.b), c.a}, k);
    // A fully transparent product would divide by zero below, so it becomes transparent black.
    if (p.a == 0) return Rgba{0, 0, 0, 0};
    // Un-premultiplies with rounding and a cap at 255; e.g. if the scaled bytes are 8 with alpha
    // 38, the channel becomes (2040 + 19) / 38 = 54.
    auto straight = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + p.a / 2) / p.a)); };
    return Rgba{straight(p.r), straight(p.g), straight(p.b), p.a};
}

void wrapped_text(std::string_view text) {
    // A negative TextWrapPos means no wrap position is set; only then is a wrap at the content
    // edge (0.0) pushed, so a wrap position set by an enclosing section_card is kept.
    bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
}

} // namespace

ImFont* font_or_current(FontStyle style, float size) {
    ImFont* f = font(style, size);
    // font() can return null; the current font is the fallback, so callers always get a usable
    // font.
    return f ? f : ImGui::GetFont();
}

ImVec2 measure(FontStyle style, float size, const char* text, const char* end) {
    // FLT_MAX with wrap width 0 measures the text without wrapping.
    return font_or_current(style, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text, end);
}

void draw_text(ImDrawList* dl, FontStyle style, float size, ImVec2 pos, Rgba color, const char* text,
               const char* end) {
    dl->AddText(font_or_current(style, size), size, pos, to_imu32(color), text, end);
}

void styled_label(std::string_view text, FontStyle style, float size, Rgba color) {
    TextStyle scope(style, size, color);
    wrapped_text(text);
}

void styled_label(std::string_view text, FontStyle style, float size) {
    TextStyle scope(style, size);
    wrapped_text(text);
}

ImVec2 badge_size(const char* text) {
    const ImVec2 t = measure(FontStyle::MonoStrong, BADGE_FONT, text);
    // 7 px each side and 2 px top and bottom around the text, rounded; badge() draws the text at
    // the same (7, 2) offset.
    return ImVec2(IM_FLOOR(t.x + 14.0f + 0.5f), IM_FLOOR(t.y + 4.0f + 0.5f));
}

ImVec2 key_badge_size(const char* key) {
    const ImVec2 t = measure(FontStyle::MonoStrong, KEY_FONT, key);
    // 5 px each side and 1 px top and bottom, matching key_badge's draw offset.
    return ImVec2(IM_FLOOR(t.x + 10.0f + 0.5f), IM_FLOOR(t.y + 2.0f + 0.5f));
}

void badge(const Studio& s, const char* text, Rgba color) {
    const ImVec2 size = badge_size(text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The space is reserved before the visibility check, so layout is the same whether or not the
    // badge is clipped.
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    // A 15 % fill and a 45 % outline of the badge colour, both converted to straight alpha for
    // ImGui.
    dl->AddRectFilled(p, q, to_imu32(premultiplied_times(color, 0.15f)), 10.0f);
    dl->AddRect(p, q, to_imu32(premultiplied_times(color, 0.45f)), 10.0f, 0, 1.0f);
    // accent_text gives the theme's text shade of the badge colour, the same pairing text_pairs
    // lists.
    draw_text(dl, FontStyle::MonoStrong, BADGE_FONT, ImVec2(p.x + 7.0f, p.y + 2.0f), accent_text(color, index_of(s.model.theme)),
              text);
}

void key_badge(const Studio& s, const char* key) {
    const int th = index_of(s.model.theme);
    const ImVec2 size = key_badge_size(key);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    // Key badges use the theme's fixed key fill and text, with the card stroke as outline.
    dl->AddRectFilled(p, q, to_imu32(KEY_FILL[th]), 5.0f);
    dl->AddRect(p, q, to_imu32(CARD_STROKE[th]), 5.0f, 0, 1.0f);
    draw_text(dl, FontStyle::MonoStrong, KEY_FONT, ImVec2(p.x + 5.0f, p.y + 1.0f), KEY_TEXT[th], key);
}

namespace {

// Where ImGui's horizontal slider puts its handle for `ratio` of the range: a 2-pixel inset, the handle
// GrabMinSize wide (or one step wide for integers), its centre travelling the rest.
ImRect slider_handle(ImRect frame, double ratio, bool integer, double range) {
    // Mirrors the handle layout of ImGui's slider; if it drifted, the drawn handle would not line
    // up with where ImGui hit-tests the drag.
    constexpr float GRAB_PADDING = 2.0f;
    const float slider = frame.GetWidth() - 2.0f * GRAB_PADDING;
    float grab = ImGui::GetStyle().GrabMinSize;
    // An integer slider's handle spans one step: a 204 px frame (200 px slider) over 0..3 has 4
    // values, so the handle is 200 / 4 = 50 px, never narrower than GrabMinSize.
    if (integer && range >= 0) grab = std::max(static_cast<float>(slider / (range + 1.0)), grab);
    grab = std::min(grab, slider);
    // The handle's centre travels slider − grab, starting half a handle in; a ratio outside 0..1
    // is clamped to the ends.
    const float x = frame.Min.x + GRAB_PADDING + grab * 0.5f +
                    static_cast<float>(std::clamp(ratio, 0.0, 1.0)) * (slider - grab);
    return ImRect(x - grab * 0.5f, frame.Min.y + GRAB_PADDING, x + grab * 0.5f, frame.Max.y - GRAB_PADDING);
}

// The value centred on the frame: in the text colour beside the handle, in `on_handle` over it.
void slider_value_text(ImRect frame, ImRect handle, const char* text, ImU32 on_handle) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* f = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImVec2 t = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    const ImVec2 pos(IM_FLOOR(frame.Min.x + (frame.GetWidth() - t.x) * 0.5f),
                     IM_FLOOR(frame.Min.y + (frame.GetHeight() - t.y) * 0.5f));
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    // Three clip rectangles: left of the handle, right of it, and the handle itself. The text is
    // drawn once per piece, so a glyph split by the handle edge takes both colours.
    const ImVec4 pieces[3] = {
        ImVec4(frame.Min.x, frame.Min.y, handle.Min.x, frame.Max.y),
        ImVec4(handle.Max.x, frame.Min.y, frame.Max.x, frame.Max.y),
        ImVec4(handle.Min.x, frame.Min.y, handle.Max.x, frame.Max.y),
    };
    // Empty pieces, such as the left one when the handle touches the frame's left end, are
    // skipped.
    for (int k = 0; k < 3; ++k)
        if (pieces[k].z > pieces[k].x) dl->AddText(f, size, pos, k == 2 ? on_handle : normal, text, nullptr, 0.0f, &pieces[k]);
}

} // namespace

void setting_slider(Studio& s, const char* label, Setting setting, const char* format, float trailing) {
    const ThemeRoles& roles = theme_roles(s.model.theme);
    const ImGuiStyle& style = ImGui::GetStyle();
    const Range range = setting_range(s, setting);
    // Shown at the end of the range when the value lies beyond it (playing t does); stored only when
    // the user moves it.
    double value = get_setting(s, setting);
    // !(value >= lo) is also true for NaN, which therefore shows at the range's low end.
    if (!(value >= range.lo)) value = range.lo; // also catches NaN
    if (value > range.hi) value = range.hi;
    bool changed = false;

    const char* label_end = ImGui::FindRenderedTextEnd(label);
    const float label_w = ImGui::CalcTextSize(label, label_end).x;
    // Width from the cursor to the content edge, less the room kept for widgets after the slider.
    const float avail = content_right_edge() - trailing - ImGui::GetCursorScreenPos().x;
    // Labels take a column as wide as the usual longest ("Face Opacity"), so that the sliders of a card
    // line up; a longer label shortens its slider. A slider with widgets after it has no column.
    constexpr float MIN_SLIDER_WIDTH = 100.0f, LABEL_COLUMN = 80.0f;
    const float column = trailing > 0.0f ? label_w : std::max(label_w, LABEL_COLUMN);
    // The label moves above when the slider would be narrower than 100 px: avail 170 with column
    // 80 and inner spacing 4 leaves 86, so the label goes above and the slider takes all 170.
    const bool label_above = avail - column - style.ItemInnerSpacing.x < MIN_SLIDER_WIDTH;
    if (label_above) plain_label(label);
    const float width = label_above ? avail : avail - column - style.ItemInnerSpacing.x;

    ImGui::PushID(label);
    // The id is built before the slider exists so the Ctrl+click text input can be detected; it
    // must be the same "##slider" under the same PushID.
    const ImGuiID id = ImGui::GetID("##slider");
    // ImGui's own handle and value text are hidden and drawn below; its typed-input mode (Ctrl+click)
    // keeps the text colour.
    const bool typing = ImGui::TempInputIsActive(id);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, IM_COL32(0, 0, 0, 0));
    // The text is hidden only when not typing; the pop count below depends on the same flag.
    if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    // Kept at least 1 px wide when the space runs out.
    ImGui::SetNextItemWidth(std::max(width, 1.0f));
    const bool integer = setting_is_integer(setting);
    if (integer) {
        // The value is truncated to int; range ends are truncated the same way.
        int v = static_cast<int>(value);
        int lo = static_cast<int>(range.lo), hi = static_cast<int>(range.hi);
        changed |= ImGui::SliderScalar("##slider", ImGuiDataType_S32, &v, &lo, &hi, "%d", ImGuiSliderFlags_AlwaysClamp);
        value = v;
    } else if (setting == Setting::FaceOpacity) {
        // Face opacity goes through a float slider; the result is widened back to double.
        float v = static_cast<float>(value), lo = static_cast<float>(range.lo), hi = static_cast<float>(range.hi);
        changed |= ImGui::SliderScalar("##slider", ImGuiDataType_Float, &v, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
        value = v;
    } else {
        double lo = range.lo, hi = range.hi;
        changed |= ImGui::SliderScalar("##slider", ImGuiDataType_Double, &value, &lo, &hi, format,
                                       ImGuiSliderFlags_AlwaysClamp);
    }
    ImGui::PopStyleColor(typing ? 2 : 3);
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    if (!typing && ImGui::IsItemVisible()) {
        const double span = range.hi - range.lo;
        // A zero or negative span puts the handle at the start and avoids dividing by zero.
        const ImRect handle = slider_handle(frame, span > 0 ? (value - range.lo) / span : 0.0, integer, span);
        // CheckMark and SeparatorHovered hold the theme's accent and hover border (apply_theme),
        // the handle colours text_pairs checks against on_accent.
        ImGui::GetWindowDrawList()->AddRectFilled(handle.Min, handle.Max,
                                                   ImGui::GetColorU32(active ? ImGuiCol_SeparatorHovered : ImGuiCol_CheckMark),
                                                   style.GrabRounding);
        char text[64];
        if (integer) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
        else std::snprintf(text, sizeof text, format, value);
        slider_value_text(frame, handle, text, to_imu32(roles.on_accent));
        // The ring uses the FrameBg state colours, drawn only while hovered or active.
        state_frame(frame, hovered, active, ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBgHovered),
                    style.FrameRounding);
    }
    ImGui::PopID();
    if (!label_above) {
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        // Only the visible part of the label is printed beside the slider; a "##" suffix is
        // dropped.
        plain_label(std::string(label, label_end).c_str());
    }
    // The value is stored only when the user moved the slider, so a clamped display value alone
    // never writes back.
    if (changed) set_setting(s, setting, value);
}

void switch_checkbox(Studio& s, const char* label, Switch which) {
    bool on = get_switch(s, which);
    // The switch is written only when the checkbox reports a change.
    if (checkbox(label, &on)) set_switch(s, which, on);
}

void state_frame(ImRect frame, bool hovered, bool active, ImU32 fill, float rounding, ImU32 border) {
    // Idle items get no ring.
    if (!hovered && !active) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A zero border means the caller gave none; the Separator colour for the state is used, so
    // transparent black cannot be requested.
    if (border == 0) border = ImGui::GetColorU32(active ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered);
    // The fill colour traces the frame's own edge, and the border is a second 1 px line just
    // outside it with its rounding grown by 1 to stay concentric.
    dl->AddRect(frame.Min, frame.Max, fill, rounding, 0, 1.0f);
    dl->AddRect(ImVec2(frame.Min.x - 1.0f, frame.Min.y - 1.0f), ImVec2(frame.Max.x + 1.0f, frame.Max.y + 1.0f), border,
                rounding > 0.0f ? rounding + 1.0f : 0.0f, 0, 1.0f);
}

void item_state_frame(ImGuiCol hovered_fill, ImGuiCol active_fill) {
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    state_frame(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), hovered, active,
                ImGui::GetColorU32(active ? active_fill : hovered_fill), ImGui::GetStyle().FrameRounding);
}

bool button(const char* label, ImVec2 size) {
    const bool pressed = ImGui::Button(label, size);
    item_state_frame(ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive);
    return pressed;
}

bool small_button(const char* label) {
    const bool pressed = ImGui::SmallButton(label);
    item_state_frame(ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive);
    return pressed;
}

bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    // The state frame goes round the box, not the label beside it.
    const float box = ImGui::GetFrameHeight();
    const ImVec2 min = ImGui::GetItemRectMin();
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    state_frame(ImRect(min, ImVec2(min.x + box, min.y + box)), hovered, active,
                ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBgHovered), ImGui::GetStyle().FrameRounding);
    return changed;
}

bool text_field(const Studio& s, const char* id, std::string* text, ImGuiInputTextFlags flags) {
    const ImU32 well = to_imu32(theme_roles(s.model.theme).extreme_bg);
    // All three frame states use the well colour, and they stay pushed through item_state_frame so
    // its ring uses the well colour too.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, well);
    const bool result = ImGui::InputText(id, text, flags);
    item_state_frame(ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive);
    ImGui::PopStyleColor(3);
    return result;
}

bool selectable_item(const Studio& s, const char* label, bool selected) {
    bool clicked;
    {
        SelectedText colors(s, selected);
        // The selectable is only as wide as its label, so hover and the ring cover the text alone.
        clicked = ImGui::Selectable(label, selected, 0, ImVec2(text_width(label), 0));
    }
    // Selectables have no frame of their own: the state border alone rings the hovered fill.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 1.0f, a.y - 1.0f), ImVec2(b.x + 1.0f, b.y + 1.0f),
                                            ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SeparatorActive
                                                                                     : ImGuiCol_SeparatorHovered),
                                            0.0f, 0, 1.0f);
    }
    return clicked;
}

SelectedText::SelectedText(const Studio& s, bool selected) : pushed_(selected) {
    // pushed_ records whether the three colours were pushed; when not selected nothing is pushed.
    if (!selected) return;
    const ThemeRoles& roles = theme_roles(s.model.theme);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(roles.selection_stroke));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, to_imu32(roles.selection_bg));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, to_imu32(roles.selection_bg));
}

void plain_label(const char* text) {
    // Labels use TextDisabled, which apply_theme sets to the theme's noninteractive foreground.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void overlay_scrollbar() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float scroll_max = window->ScrollMax.y;
    // Nothing is drawn when the content fits; the negated test also skips NaN.
    if (!(scroll_max > 0.0f)) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Inset so that the side panel's cards (2 px narrower than it) keep their right border in view.
    constexpr float INSET = 4.0f;
    const float width = style.ScrollbarSize;
    const ImRect outer = window->Rect();
    const float top = std::max(outer.Min.y, window->InnerRect.Min.y) + INSET;
    const ImRect track(outer.Max.x - INSET - width, top, outer.Max.x - INSET, outer.Max.y - INSET);
    const float track_h = track.GetHeight();
    if (track_h <= 0.0f) return;
    const float visible = window->InnerRect.GetHeight();
    // The handle is the visible share of the content, clamped between the minimum and the whole
    // track: track 400 with visible 400 and scroll_max 400 gives 200.
    const float handle_h = std::clamp(track_h * visible / (visible + scroll_max), OVERLAY_SCROLLBAR_MIN_HANDLE, track_h);
    const float travel = track_h - handle_h;
    const float scroll = std::clamp(window->Scroll.y, 0.0f, scroll_max);
    // The handle's offset is the scroll fraction of its travel; with no travel it stays at the
    // top.
    const float handle_y = track.Min.y + (travel > 0.0f ? travel * scroll / scroll_max : 0.0f);

    // Clipping to the whole window rectangle lets the bar be drawn near the window's edge, outside
    // the inner clip area.
    ImGui::PushClipRect(outer.Min, outer.Max, false);
    const ImGuiID id = window->GetID("##overlay_scrollbar");
    bool hovered = false, held = false;
    // The track is registered as an item with no navigation, so a press on it captures the mouse
    // like a button.
    if (ImGui::ItemAdd(track, id, nullptr, ImGuiItemFlags_NoNav))
        ImGui::ButtonBehavior(track, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus);
    if (held) {
        // Where the pointer holds the handle, kept from the press; a press beside it grabs its middle.
        ImGuiStorage* storage = window->DC.StateStorage;
        const float pointer = ImGui::GetIO().MousePos.y;
        // The grab offset is saved only on the press frame and read back while held; a press off
        // the handle grabs its middle.
        if (ImGui::IsItemActivated()) {
            const bool on_handle = pointer >= handle_y && pointer < handle_y + handle_h;
            storage->SetFloat(id, on_handle ? pointer - handle_y : handle_h * 0.5f);
        }
        const float grab = storage->GetFloat(id, handle_h * 0.5f);
        if (travel > 0.0f)
            ImGui::SetScrollY(window, std::clamp((pointer - grab - track.Min.y) / travel, 0.0f, 1.0f) * scroll_max);
    }
    const ImU32 color = ImGui::GetColorU32(held ? ImGuiCol_ScrollbarGrabActive
                                                : hovered ? ImGuiCol_ScrollbarGrabHovered : ImGuiCol_ScrollbarGrab);
    window->DrawList->AddRectFilled(ImVec2(track.Min.x, handle_y), ImVec2(track.Max.x, handle_y + handle_h), color,
                                    style.ScrollbarRounding);
    ImGui::PopClipRect();
}

void section_card(Studio& s, const char* title, Rgba accent, const std::function<void()>& body) {
    constexpr float MARGIN_X = 10.0f, MARGIN_Y = 8.0f, ROUNDING = 8.0f;
    constexpr float BAR_W = 3.0f, BAR_H = 13.0f, TITLE_SIZE = 11.5f, TITLE_GAP = 6.0f;
    UiScratch& scratch = scratch_of(s);
    // Each nesting level uses its own splitter from scratch, so nested cards do not share
    // channels.
    IM_ASSERT(scratch.card_depth < UiScratch::MAX_CARD_DEPTH && "section_card nested too deeply");

    const int th = index_of(s.model.theme);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImVec2 outer_min = ImGui::GetCursorScreenPos();
    // Inner width leaves 22 px: the 10 px margins on both sides make the card 2 px narrower than
    // the space available; it never shrinks below 120 px.
    const float inner_w = std::max(ImGui::GetContentRegionAvail().x - 22.0f, 120.0f);
    const float outer_w = inner_w + 2.0f * MARGIN_X;
    const float inner_left = outer_min.x + MARGIN_X;
    const float inner_right = inner_left + inner_w;

    // The frame's height is known only after the body, so the body goes to channel 1 and the frame
    // is painted under it in channel 0 afterwards.
    ImDrawListSplitter& splitter = scratch.card_splitters[scratch.card_depth++];
    // Channel 1 takes the body; channel 0 later gets the frame beneath it.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    ImGui::PushID(title);

    // The body sees the card's inner width as its content region: full-width widgets, wrapped
    // text and flowing rows all stop at the card's right margin.
    const ImRect saved_work = window->WorkRect;
    const ImRect saved_content = window->ContentRegionRect;
    window->WorkRect.Max.x = inner_right;
    window->ContentRegionRect.Max.x = inner_right;
    const float saved_indent = window->DC.Indent.x;
    // Indent is window-local with scroll added, so lines the body starts begin at inner_left.
    window->DC.Indent.x = inner_left - window->Pos.x + window->Scroll.x;
    // Wrapping stops at the card's inner right edge, in the same window-local coordinates.
    ImGui::PushTextWrapPos(inner_right - window->Pos.x + window->Scroll.x);

    ImGui::SetCursorScreenPos(ImVec2(inner_left, outer_min.y + MARGIN_Y));
    ImGui::BeginGroup();
    {
        const ImVec2 h = ImGui::GetCursorScreenPos();
        const ImVec2 title_size = measure(FontStyle::Strong, TITLE_SIZE, title);
        const float line_h = std::max(BAR_H, title_size.y);
        const float bar_y = IM_FLOOR(h.y + (line_h - BAR_H) * 0.5f);
        dl->AddRectFilled(ImVec2(h.x, bar_y), ImVec2(h.x + BAR_W, bar_y + BAR_H), to_imu32(accent), 2.0f);
        draw_text(dl, FontStyle::Strong, TITLE_SIZE, ImVec2(h.x + BAR_W + TITLE_GAP, h.y + (line_h - title_size.y) * 0.5f),
                  TEXT_TITLE[th], title);
        // Reserves the title's space so the group's bounds include the title line.
        ImGui::Dummy(ImVec2(BAR_W + TITLE_GAP + title_size.x, line_h));
        // The body starts 4 px below the title line, at the card's inner left.
        ImGui::SetCursorScreenPos(ImVec2(h.x, h.y + line_h + 4.0f));
    }
    body();
    ImGui::EndGroup();
    // The group's bottom is the lowest point of title and body, which sets the card's height.
    const float content_bottom = ImGui::GetItemRectMax().y;

    // The wrap position, indent, work and content rectangles are restored before anything after
    // the card is laid out.
    ImGui::PopTextWrapPos();
    window->DC.Indent.x = saved_indent;
    window->WorkRect = saved_work;
    window->ContentRegionRect = saved_content;
    ImGui::PopID();

    const ImVec2 outer_max(outer_min.x + outer_w, content_bottom + MARGIN_Y);
    // Painted in channel 0, the fill and stroke end up under the body once merged.
    splitter.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(outer_min, outer_max, to_imu32(CARD_FILL[th]), ROUNDING);
    dl->AddRect(outer_min, outer_max, to_imu32(CARD_STROKE[th]), ROUNDING, 0, 1.0f);
    splitter.Merge(dl);
    // The depth is lowered only after Merge, so the splitter is free for the next card at this
    // level.
    --scratch.card_depth;

    ImGui::SetCursorScreenPos(outer_min);
    // The cursor goes back to the card's top and one Dummy covers the whole card, so layout
    // continues below it as a single item.
    ImGui::Dummy(ImVec2(outer_w, outer_max.y - outer_min.y));
}

} // namespace app
