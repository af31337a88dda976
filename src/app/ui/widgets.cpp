// Shared widgets: section cards, badges, key badges, sliders and check boxes bound to the edit layer.
#include "app/ui/widgets.h"

#include <cfloat>

#include "app/ui/theme.h"

namespace app {

// Draw-list splitters of the section cards, one per nesting level, kept by each studio.
struct UiScratch {
    static constexpr int MAX_CARD_DEPTH = 4;
    ImDrawListSplitter card_splitters[MAX_CARD_DEPTH];
    int card_depth = 0;
};

namespace {

UiScratch& scratch_of(Studio& s) {
    if (!s.ui_scratch) s.ui_scratch = UiScratchPtr(new UiScratch, [](UiScratch* p) { delete p; });
    return *s.ui_scratch;
}

constexpr float BADGE_FONT = 10.0f;
constexpr float KEY_FONT = 9.5f;

// Badge colours are the accent's premultiplied bytes times k, every channel alpha included (the
// toolkit's opacity multiplication); ImGui blends straight alpha, so the product is converted back.
Rgba premultiplied_times(Rgba c, float k) {
    auto premul = [&](uint8_t v) { return static_cast<uint8_t>((v * c.a + 127) / 255); };
    const Rgba p = scale_bytes(Rgba{premul(c.r), premul(c.g), premul(c.b), c.a}, k);
    if (p.a == 0) return Rgba{0, 0, 0, 0};
    auto straight = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + p.a / 2) / p.a)); };
    return Rgba{straight(p.r), straight(p.g), straight(p.b), p.a};
}

void wrapped_text(std::string_view text) {
    bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
}

} // namespace

ImFont* font_or_current(FontStyle style, float size) {
    ImFont* f = font(style, size);
    return f ? f : ImGui::GetFont();
}

ImVec2 measure(FontStyle style, float size, const char* text, const char* end) {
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
    return ImVec2(IM_FLOOR(t.x + 14.0f + 0.5f), IM_FLOOR(t.y + 4.0f + 0.5f));
}

ImVec2 key_badge_size(const char* key) {
    const ImVec2 t = measure(FontStyle::MonoStrong, KEY_FONT, key);
    return ImVec2(IM_FLOOR(t.x + 10.0f + 0.5f), IM_FLOOR(t.y + 2.0f + 0.5f));
}

void badge(const char* text, Rgba color) {
    const ImVec2 size = badge_size(text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddRectFilled(p, q, to_imu32(premultiplied_times(color, 0.15f)), 10.0f);
    dl->AddRect(p, q, to_imu32(premultiplied_times(color, 0.45f)), 10.0f, 0, 1.0f);
    draw_text(dl, FontStyle::MonoStrong, BADGE_FONT, ImVec2(p.x + 7.0f, p.y + 2.0f), color, text);
}

void key_badge(const Studio& s, const char* key) {
    const int th = index_of(s.theme);
    const ImVec2 size = key_badge_size(key);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddRectFilled(p, q, to_imu32(KEY_FILL[th]), 5.0f);
    dl->AddRect(p, q, to_imu32(CARD_STROKE[th]), 5.0f, 0, 1.0f);
    draw_text(dl, FontStyle::MonoStrong, KEY_FONT, ImVec2(p.x + 5.0f, p.y + 1.0f), KEY_TEXT[th], key);
}

void setting_slider(Studio& s, const char* label, Setting setting, const char* format) {
    const Range range = setting_range(s, setting);
    const double stored = get_setting(s, setting);
    double value = stored;
    if (!(value >= range.lo)) value = range.lo; // also catches NaN
    if (value > range.hi) value = range.hi;
    bool changed = value != stored;
    if (setting_is_integer(setting)) {
        int v = static_cast<int>(value);
        int lo = static_cast<int>(range.lo), hi = static_cast<int>(range.hi);
        changed |= ImGui::SliderScalar(label, ImGuiDataType_S32, &v, &lo, &hi, "%d", ImGuiSliderFlags_AlwaysClamp);
        value = v;
    } else if (setting == Setting::FaceOpacity) {
        float v = static_cast<float>(value), lo = static_cast<float>(range.lo), hi = static_cast<float>(range.hi);
        changed |= ImGui::SliderScalar(label, ImGuiDataType_Float, &v, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
        value = v;
    } else {
        double lo = range.lo, hi = range.hi;
        changed |= ImGui::SliderScalar(label, ImGuiDataType_Double, &value, &lo, &hi, format,
                                       ImGuiSliderFlags_AlwaysClamp);
    }
    if (changed) set_setting(s, setting, value);
}

void switch_checkbox(Studio& s, const char* label, Switch which) {
    bool on = get_switch(s, which);
    if (ImGui::Checkbox(label, &on)) set_switch(s, which, on);
}

void section_card(Studio& s, const char* title, Rgba accent, const std::function<void()>& body) {
    constexpr float MARGIN_X = 10.0f, MARGIN_Y = 8.0f, ROUNDING = 8.0f;
    constexpr float BAR_W = 3.0f, BAR_H = 13.0f, TITLE_SIZE = 11.5f, TITLE_GAP = 6.0f;
    UiScratch& scratch = scratch_of(s);
    IM_ASSERT(scratch.card_depth < UiScratch::MAX_CARD_DEPTH && "section_card nested too deeply");

    const int th = index_of(s.theme);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImVec2 outer_min = ImGui::GetCursorScreenPos();
    const float inner_w = std::max(ImGui::GetContentRegionAvail().x - 22.0f, 120.0f);
    const float outer_w = inner_w + 2.0f * MARGIN_X;
    const float inner_left = outer_min.x + MARGIN_X;
    const float inner_right = inner_left + inner_w;

    // The frame's height is known only after the body, so the body goes to channel 1 and the frame
    // is painted under it in channel 0 afterwards.
    ImDrawListSplitter& splitter = scratch.card_splitters[scratch.card_depth++];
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
    window->DC.Indent.x = inner_left - window->Pos.x + window->Scroll.x;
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
        ImGui::Dummy(ImVec2(BAR_W + TITLE_GAP + title_size.x, line_h));
        ImGui::SetCursorScreenPos(ImVec2(h.x, h.y + line_h + 4.0f));
    }
    body();
    ImGui::EndGroup();
    const float content_bottom = ImGui::GetItemRectMax().y;

    ImGui::PopTextWrapPos();
    window->DC.Indent.x = saved_indent;
    window->WorkRect = saved_work;
    window->ContentRegionRect = saved_content;
    ImGui::PopID();

    const ImVec2 outer_max(outer_min.x + outer_w, content_bottom + MARGIN_Y);
    splitter.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(outer_min, outer_max, to_imu32(CARD_FILL[th]), ROUNDING);
    dl->AddRect(outer_min, outer_max, to_imu32(CARD_STROKE[th]), ROUNDING, 0, 1.0f);
    splitter.Merge(dl);
    --scratch.card_depth;

    ImGui::SetCursorScreenPos(outer_min);
    ImGui::Dummy(ImVec2(outer_w, outer_max.y - outer_min.y));
}

} // namespace app
