// The studio window's frame, laid out once per frame from Studio fields.
//
// [SECTION] Shared drawing helpers (badges, key badges, section cards)
// [SECTION] Status text and side-panel card sets
// [SECTION] Top bar
// [SECTION] Bottom bar
// [SECTION] Side panel and canvas window
// [SECTION] Frame entry point

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/layout.h"
#include "app/theme.h"
#include "app/ui.h"
#include "app/ui_flow.h"

namespace app {

namespace {

// The font getter can return null when the atlas holds no face for that style and size; falling
// back to the current font means callers can dereference and push the result without checking it.
ImFont* font_or_current(FontStyle style, float size) {
    ImFont* f = font(style, size);
    return f ? f : ImGui::GetFont();
}

// Measures at the requested pixel size even when the fallback font is used. A FLT_MAX width and a
// zero wrap width give one unwrapped run; only explicit newlines start new lines.
ImVec2 measure(FontStyle style, float size, const char* text, const char* end = nullptr) {
    return font_or_current(style, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text, end);
}

void draw_text(ImDrawList* dl, FontStyle style, float size, ImVec2 pos, Rgba color, const char* text,
               const char* end = nullptr) {
    // Draws straight onto the given draw list without taking a layout item, so the caller must
    // reserve space itself, as badge and key_badge do with Dummy.
    dl->AddText(font_or_current(style, size), size, pos, to_imu32(color), text, end);
}

// Badge colours are the accent's premultiplied bytes times k, every channel alpha included (the
// toolkit's opacity multiplication); ImGui blends straight alpha, so the product is converted back.
Rgba premultiplied_times(Rgba c, float k) {
    // Premultiplies a byte by alpha with rounding, using +127 before dividing by 255. With alpha
    // 128, red 200 becomes (25600 + 127) / 255 = 100.
    auto premul = [&](uint8_t v) { return static_cast<uint8_t>((v * c.a + 127) / 255); };
    const Rgba p = scale_bytes(Rgba{premul(c.r), premul(c.g), premul(c.b), c.a}, k);
    // A fully transparent product has no straight-alpha colour, and returning here also keeps the
    // division below from dividing by zero.
    if (p.a == 0) return Rgba{0, 0, 0, 0};
    // Undoes the premultiplication with rounding and clamps to 255. With k = 1 and alpha 128, the
    // 100 from above comes back as (25500 + 64) / 128 = 199, so the round trip can lose a unit.
    auto straight = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + p.a / 2) / p.a)); };
    return Rgba{straight(p.r), straight(p.g), straight(p.b), p.a};
}

// A vertical row of the bars: items are centred on `center_y`.
void place(float x, float center_y, float height) {
    // Floors the top edge so items sit on whole pixels. Centre 20 with height 13 gives 13.5, which
    // floors to 13.
    ImGui::SetCursorScreenPos(ImVec2(x, IM_FLOOR(center_y - height * 0.5f)));
}

// A text item in the given style, size and colour.
void text_item(FontStyle style, float size, Rgba color, const char* text, const char* end = nullptr) {
    TextStyle scope(style, size, color);
    ImGui::TextUnformatted(text, end);
}

// A thin vertical rule occupying `spacing` points of the row, line in the middle.
void vertical_separator(float x, float top, float bottom, float spacing) {
    // Floors to a pixel and adds 0.5 so the 1-pixel line falls on a pixel centre and stays crisp.
    // With x = 100 and spacing 6 it lands at 103.5, which leaves 3 px on each side.
    const float lx = IM_FLOOR(x + spacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(lx, top), ImVec2(lx, bottom),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

// Point sizes of the badge and key-badge labels; the size functions and the drawing code must use
// the same values, or the text would not fit its frame.
constexpr float BADGE_FONT = 10.0f;
constexpr float KEY_FONT = 9.5f;

// The 14 px is 7 px of padding on each side, matching the text drawn at p.x + 7. The 4 px is 2 px
// above and below, matching p.y + 2. Adding 0.5 before flooring rounds to the nearest pixel.
ImVec2 badge_size(const char* text) {
    const ImVec2 t = measure(FontStyle::MonoStrong, BADGE_FONT, text);
    return ImVec2(IM_FLOOR(t.x + 14.0f + 0.5f), IM_FLOOR(t.y + 4.0f + 0.5f));
}

// The same rounding as badge_size, with 5 px of horizontal padding on each side and 1 px at the
// top, matching the offsets key_badge draws at.
ImVec2 key_badge_size(const char* key) {
    const ImVec2 t = measure(FontStyle::MonoStrong, KEY_FONT, key);
    return ImVec2(IM_FLOOR(t.x + 10.0f + 0.5f), IM_FLOOR(t.y + 2.0f + 0.5f));
}

// Styles pushed around Begin for the bars and the side panel: the frame fill and border of the
// studio palette instead of the theme's window colours.
class PanelStyle {
public:
    // Pushes three style vars and two colours. pop() must pop exactly these counts, so any push
    // added here needs a matching change there.
    PanelStyle(const Studio& s, ImVec2 padding, float border = 1.0f) {
        const int th = index_of(s.theme);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(PANEL_FILL[th]));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(CARD_STROKE[th]));
    }
    // Window styles are read by Begin; pop right after it so widgets inside keep the theme.
    void pop() {
        // The guard makes pop idempotent, so the explicit pop after Begin and the destructor never
        // pop twice.
        if (popped_) return;
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(3);
        popped_ = true;
    }
    ~PanelStyle() { pop(); }
    PanelStyle(const PanelStyle&) = delete;
    PanelStyle& operator=(const PanelStyle&) = delete;

private:
    bool popped_ = false;
};

// Windows the frame places every frame itself. NoBringToFrontOnFocus keeps a click on them from
// raising them above floating windows such as the library and the reference.
constexpr ImGuiWindowFlags FIXED_WINDOW =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoFocusOnAppearing;
// The bars and the canvas also take no scrolling or keyboard navigation; their content is placed
// by absolute screen position.
constexpr ImGuiWindowFlags BAR_WINDOW =
    FIXED_WINDOW | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;

// Cards never nest in practice, but a card inside a card must not share a splitter.
constexpr int MAX_CARD_DEPTH = 4;
ImDrawListSplitter card_splitters[MAX_CARD_DEPTH];
// Count of cards now open, which is also the index of the next free splitter. section_card takes a
// slot before running the body and frees it after the merge.
int card_depth = 0;

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shared drawing helpers (badges, key badges, section cards)
//-----------------------------------------------------------------------------

void badge(const char* text, Rgba color) {
    // Dummy reserves the badge's layout space first, so the item rect exists for the caller's
    // advance even when nothing is drawn.
    const ImVec2 size = badge_size(text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    // A clipped badge still advances the layout but skips its draw calls.
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    // The fill at 0.15 and the border at 0.45 of the accent, with the text at full strength. A
    // rounding of 10 on a box this short draws a pill.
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
    // Key-badge colours come from the theme tables indexed by th, not from an accent.
    dl->AddRectFilled(p, q, to_imu32(KEY_FILL[th]), 5.0f);
    dl->AddRect(p, q, to_imu32(CARD_STROKE[th]), 5.0f, 0, 1.0f);
    draw_text(dl, FontStyle::MonoStrong, KEY_FONT, ImVec2(p.x + 5.0f, p.y + 1.0f), KEY_TEXT[th], key);
}

void section_card(const Studio& s, const char* title, Rgba accent, const std::function<void()>& body) {
    constexpr float MARGIN_X = 10.0f, MARGIN_Y = 8.0f, ROUNDING = 8.0f;
    constexpr float BAR_W = 3.0f, BAR_H = 13.0f, TITLE_SIZE = 11.5f, TITLE_GAP = 6.0f;
    // A fifth nested card would index past the splitter array.
    IM_ASSERT(card_depth < MAX_CARD_DEPTH && "section_card nested too deeply");

    const int th = index_of(s.theme);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImVec2 outer_min = ImGui::GetCursorScreenPos();
    // Leaves 22 px of the available width outside the card, but never makes the inner width less
    // than 120 px. With 300 px available, inner_w = 278 and outer_w = 298. With 100 px available
    // the card is 140 px wide and overflows.
    const float inner_w = std::max(ImGui::GetContentRegionAvail().x - 22.0f, 120.0f);
    const float outer_w = inner_w + 2.0f * MARGIN_X;
    const float inner_left = outer_min.x + MARGIN_X;
    const float inner_right = inner_left + inner_w;

    // The frame's height is known only after the body, so the body goes to channel 1 and the frame
    // is painted under it in channel 0 afterwards.
    ImDrawListSplitter& splitter = card_splitters[card_depth++];
    // card_depth++ both claims this slot and lets a card nested inside the body take the next one.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    // The title scopes the body's widget IDs, so equal labels in different cards do not collide.
    // Two cards with the same title would share IDs.
    ImGui::PushID(title);

    // The body sees the card's inner width as its content region: full-width widgets, wrapped
    // text and flowing rows all stop at the card's right margin.
    const ImRect saved_work = window->WorkRect;
    // These window internals are overridden for the body only and must be restored in the same
    // frame, or every later widget in the window would keep the card's width.
    const ImRect saved_content = window->ContentRegionRect;
    window->WorkRect.Max.x = inner_right;
    window->ContentRegionRect.Max.x = inner_right;
    const float saved_indent = window->DC.Indent.x;
    // Indent and the wrap position are window-local, with scroll included, so lines the body
    // starts return to the card's inner left edge, not the window's.
    window->DC.Indent.x = inner_left - window->Pos.x + window->Scroll.x;
    ImGui::PushTextWrapPos(inner_right - window->Pos.x + window->Scroll.x);

    ImGui::SetCursorScreenPos(ImVec2(inner_left, outer_min.y + MARGIN_Y));
    ImGui::BeginGroup();
    {
        const ImVec2 h = ImGui::GetCursorScreenPos();
        const ImVec2 title_size = measure(FontStyle::Strong, TITLE_SIZE, title);
        // The header line is as tall as the taller of the accent bar and the title; both are
        // centred vertically on that line.
        const float line_h = std::max(BAR_H, title_size.y);
        const float bar_y = IM_FLOOR(h.y + (line_h - BAR_H) * 0.5f);
        dl->AddRectFilled(ImVec2(h.x, bar_y), ImVec2(h.x + BAR_W, bar_y + BAR_H), to_imu32(accent), 2.0f);
        draw_text(dl, FontStyle::Strong, TITLE_SIZE,
                  ImVec2(h.x + BAR_W + TITLE_GAP, h.y + (line_h - title_size.y) * 0.5f), TEXT_TITLE[th],
                  title);
        // Reserves the header inside the group so the group's measured rectangle includes it. The
        // cursor then moves 4 px below the header line, without the usual item spacing.
        ImGui::Dummy(ImVec2(BAR_W + TITLE_GAP + title_size.x, line_h));
        ImGui::SetCursorScreenPos(ImVec2(h.x, h.y + line_h + 4.0f));
    }
    body();
    ImGui::EndGroup();
    // The group's bottom is where the body ended; the frame closes MARGIN_Y below it.
    const float content_bottom = ImGui::GetItemRectMax().y;

    // Restoring in reverse order of the overrides returns the window to its state before the card.
    ImGui::PopTextWrapPos();
    window->DC.Indent.x = saved_indent;
    window->WorkRect = saved_work;
    window->ContentRegionRect = saved_content;
    ImGui::PopID();

    const ImVec2 outer_max(outer_min.x + outer_w, content_bottom + MARGIN_Y);
    // The frame goes into channel 0, which is drawn below the body. Merge then folds both channels
    // back into the window's draw list.
    splitter.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(outer_min, outer_max, to_imu32(CARD_FILL[th]), ROUNDING);
    dl->AddRect(outer_min, outer_max, to_imu32(CARD_STROKE[th]), ROUNDING, 0, 1.0f);
    splitter.Merge(dl);
    --card_depth;

    // The group started MARGIN_Y into the card, so the cursor goes back to the card's top and one
    // Dummy covers the whole card, bottom margin included. The next item then follows the frame.
    ImGui::SetCursorScreenPos(outer_min);
    ImGui::Dummy(ImVec2(outer_w, outer_max.y - outer_min.y));
}

//-----------------------------------------------------------------------------
// [SECTION] Status text and side-panel card sets
//-----------------------------------------------------------------------------

std::string status_text(const Studio& s) {
    switch (s.dimension) {
    case Dimension::Plane2D: {
        // Counts only equations that are both visible and parse as OK.
        const auto active = std::count_if(s.eqs2d.begin(), s.eqs2d.end(),
                                          [](const Equation& e) { return e.visible && expr::is_ok(e.form); });
        return fmt::format("{} active equation(s)   ·   scale {:.0f} px/unit   ·   t = {:.2f}", active,
                           s.view2d.scale, s.t);
    }
    case Dimension::Space3D:
        return fmt::format("{} tris · {} segments   ·   bounds ±{:.1f}   ·   t = {:.2f}",
                           s.mesh3d.triangles.size(), s.mesh3d.segments.size(), s.extent3d, s.t);
    case Dimension::Hyper4D:
        // 4D has no single line and falls through to the representation checks below.
        break;
    }
    // Representations 1 and 2 share the manifold line. These are the same values cage_option
    // tests.
    if (s.rep4d == 1 || s.rep4d == 2) {
        const int n = s.manifold_grid.n;
        const poly4d::Rotation4D& r = s.rotation4d;
        return fmt::format(
            "{}×{} manifold   ·   XW {:+.2f} · YW {:+.2f} · ZW {:+.2f}   ·   Shift+Drag: 4D Rotate", n, n,
            r.xw, r.yw, r.zw);
    }
    if (s.rep4d == 3)
        return fmt::format("w = {:+.2f}   ·   {} tris   ·   t = {:.2f}", s.w_slice,
                           s.slice_mesh.triangles.size(), s.t);
    // Clamps the polytope index to at most 3 before indexing the table.
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[std::min<int>(s.polytope, 3)];
    return fmt::format("{}   ·   {} faces · {} edges · {} vertices   ·   Shift+Drag: 4D Rotate", info.name,
                       info.faces, info.edges, info.vertices);
}

namespace {

constexpr CardSpec PRESETS_2D{CardKind::Presets, "2D Presets & Gallery", ACCENT_SKY};
constexpr CardSpec PRESETS_3D{CardKind::Presets, "3D Presets & Surfaces", ACCENT_SKY};
constexpr CardSpec PRESETS_4D{CardKind::Presets, "4D Presets & Polychora", ACCENT_SKY};
constexpr CardSpec EQUATIONS_2D{CardKind::Equations2D, "2D Equations", ACCENT_VIOLET};
constexpr CardSpec CALCULUS{CardKind::Calculus, "Calculus & Root Analysis", ACCENT_GREEN};
constexpr CardSpec EQUATIONS_3D{CardKind::Equations3D, "3D Equations  (z=f(x,y), F=0, [x,y,z])",
                                ACCENT_VIOLET};
constexpr CardSpec REP_4D{CardKind::Rep4D, "4D Representation & Equations", ACCENT_VIOLET};
constexpr CardSpec ROTATION{CardKind::Rotation, "SO(4) 4D Rotation & Projection", ACCENT_GREEN};
constexpr CardSpec OPTICS{CardKind::Optics, "Optics, Palette & Guides", ACCENT_INDIGO};
constexpr CardSpec TIME{CardKind::Time, "Time t & Parameters (a, b, c)", ACCENT_AMBER};
constexpr CardSpec CALCULATOR{CardKind::Calculator, "Scientific Calculator  (uses a, b, c, t, ans)",
                              ACCENT_SKY};

// Card order here is the order in the side panel, top to bottom.
constexpr CardSpec CARDS_2D[] = {PRESETS_2D, EQUATIONS_2D, CALCULUS, TIME, CALCULATOR};
constexpr CardSpec CARDS_3D[] = {PRESETS_3D, EQUATIONS_3D, OPTICS, TIME, CALCULATOR};
constexpr CardSpec CARDS_4D[] = {PRESETS_4D, REP_4D, ROTATION, OPTICS, TIME, CALCULATOR};
// The slice is cut from an unrotated hypersurface, so the rotation card has nothing to turn.
constexpr CardSpec CARDS_4D_SLICE[] = {PRESETS_4D, REP_4D, OPTICS, TIME, CALCULATOR};

} // namespace

// The spans refer to static arrays, so callers may keep them across the frame.
std::span<const CardSpec> side_panel_cards(const Studio& s) {
    switch (s.dimension) {
    case Dimension::Plane2D:
        return CARDS_2D;
    case Dimension::Space3D:
        return CARDS_3D;
    case Dimension::Hyper4D:
        break;
    }
    // Representation 3 gets the set without the rotation card; every other 4D value gets the full
    // set.
    if (s.rep4d == 3) return CARDS_4D_SLICE;
    return CARDS_4D;
}

bool cage_option(const Studio& s) {
    // True only in 4D with representation 1 or 2; card_body passes it to the optics card.
    return s.dimension == Dimension::Hyper4D && (s.rep4d == 1 || s.rep4d == 2);
}

//-----------------------------------------------------------------------------
// [SECTION] Top bar
//-----------------------------------------------------------------------------

namespace {

constexpr float TOP_BUTTON_FONT = 12.5f;
constexpr float TOP_BUTTON_HEIGHT = 28.0f;
constexpr float MODE_BUTTON_MIN_WIDTH = 112.0f;

float top_button_width(const char* label) {
    // FindRenderedTextEnd stops at "##", so "Pause t###play" is measured as "Pause t". The width
    // is rounded to a whole pixel.
    const ImVec2 t = measure(FontStyle::Strong, TOP_BUTTON_FONT, label, ImGui::FindRenderedTextEnd(label));
    return IM_FLOOR(t.x + 2.0f * ImGui::GetStyle().FramePadding.x + 0.5f);
}

// One mode button; true when clicked.
bool mode_button(const Studio& s, const char* label, bool selected, float x, float center_y) {
    const int th = index_of(s.theme);
    // Mode buttons are at least 112 px wide so the three line up; a longer label widens its own
    // button.
    const float w = std::max(MODE_BUTTON_MIN_WIDTH, top_button_width(label));
    const Rgba fill = selected ? ACCENT_SKY : CARD_FILL[th];
    place(x, center_y, TOP_BUTTON_HEIGHT);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imu32(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(selected ? ACCENT_SKY : CARD_STROKE[th]));
    // Counts the pushed colours so the single pop below removes exactly what this call pushed, 2
    // or 4.
    int colors = 2;
    if (selected) {
        // Hover must not swap the sky fill for the theme's dark hover, or the dark label would vanish.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imu32(ACCENT_SKY));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imu32(ACCENT_SKY));
        colors += 2;
    }
    bool clicked;
    {
        // The inner block ends TextStyle's scope before PopStyleColor, so its text colour, pushed
        // last, is popped first and the colour stack stays in push order.
        TextStyle text(FontStyle::Strong, TOP_BUTTON_FONT, selected ? SELECTED_TEXT : TEXT_TITLE[th]);
        clicked = ImGui::Button(label, ImVec2(w, TOP_BUTTON_HEIGHT));
    }
    ImGui::PopStyleColor(colors);
    ImGui::PopStyleVar();
    return clicked;
}

enum class TopAction : uint8_t { Equations, Play, Reset, Theme, Png, Reference };

struct TopButton {
    TopAction action;
    std::string label; // ImGui label with a stable "###" id where the text changes
    std::optional<Rgba> color;
    const char* tooltip;
};

void top_bar(Studio& s, FrameIO& io, const ImGuiViewport* vp) {
    const int th = index_of(s.theme);
    const bool paper = s.theme == Theme::SolarPaper;
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, TOP_BAR_HEIGHT));
    PanelStyle style(s, ImVec2(12.0f, 6.0f));
    ImGui::Begin(TOP_BAR_WINDOW, nullptr, BAR_WINDOW);
    // Popped right after Begin, per PanelStyle, so the widgets in the bar use the theme.
    style.pop();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Window padding is 6 px above and below, so the usable row is 12 px shorter than the bar. cy
    // is the centre that every item is placed on.
    const float row_h = TOP_BAR_HEIGHT - 12.0f;
    const float cy = origin.y + row_h * 0.5f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = origin.x;
    // Moves x to the last item's right edge plus a gap, so each item follows the real width of the
    // previous one.
    auto advance = [&](float gap) { x = ImGui::GetItemRectMax().x + gap; };

    if (s.logo) {
        place(x, cy, 28.0f);
        // The logo's numeric texture id is widened through uintptr_t into ImTextureID.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.logo->id)), ImVec2(28.0f, 28.0f));
        advance(spacing);
    }
    {
        const ImVec2 t = measure(FontStyle::Strong, 16.5f, "Zorvane");
        place(x, cy, t.y);
        text_item(FontStyle::Strong, 16.5f, TEXT_TITLE[th], "Zorvane");
        advance(spacing);
    }
    place(x, cy, badge_size("v1.0").y);
    badge("v1.0", ACCENT_SKY);
    advance(10.0f);
    // A 6 px separator strip follows a 10 px gap. The line sits 3 px into the strip, and the next
    // 12 px cover the strip and a 6 px gap.
    vertical_separator(x, origin.y, origin.y + row_h, 6.0f);
    x += 6.0f + 6.0f;

    static constexpr const char* MODE_LABELS[3] = {"1 · 2D Plane", "2 · 3D Space", "3 · 4D Hyperspace"};
    // Button d selects dimension d; the cast relies on the enum's first three values being in the
    // same order as MODE_LABELS.
    for (int d = 0; d < 3; ++d) {
        // Also when already selected: a click restores the preset caption after picker edits.
        if (mode_button(s, MODE_LABELS[d], index_of(s.dimension) == d, x, cy)) {
            s.dimension = static_cast<Dimension>(d);
            refresh_model_caption(s);
        }
        advance(spacing);
    }

    // Right-aligned group, listed left to right; "?" ends at the right edge.
    const TopButton buttons[] = {
        {TopAction::Equations, "Equations (34)", paper ? rgb(124, 59, 237) : ACCENT_VIOLET,
         "Browse All 34 Built-In 2D/3D/4D Equations (E)"},
        {TopAction::Play, s.playing ? "Pause t###play" : "Play t###play",
         paper ? rgb(5, 106, 105) : ACCENT_GREEN, "Animate Time Parameter t (Space)"},
        {TopAction::Reset, "Reset", std::nullopt, "Reset Camera & 4D Rotation (R)"},
        {TopAction::Theme, fmt::format("{}###theme", theme_name(s.theme)), std::nullopt,
         "Cycle Studio Theme (T)"},
        {TopAction::Png, "PNG", std::nullopt, "Save Studio PNG Screenshot (F12)"},
        {TopAction::Reference, "?", std::nullopt, "Syntax Reference & Shortcuts (F1)"},
    };
    // The group's width is the sum of the button widths plus spacing between them, with no
    // trailing spacing.
    float total = 0.0f;
    for (const TopButton& b : buttons) total += top_button_width(b.label.c_str()) + spacing;
    total -= spacing;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // The group is right-aligned unless it would overlap the mode buttons. In a narrow window it
    // starts right after them and runs past the right edge.
    x = std::max(x, right - total);

    std::optional<TopAction> clicked;
    for (const TopButton& b : buttons) {
        const float w = top_button_width(b.label.c_str());
        place(x, cy, TOP_BUTTON_HEIGHT);
        // font_or_current keeps a null font from being pushed when the atlas lacks this size.
        ImGui::PushFont(font_or_current(FontStyle::Strong, TOP_BUTTON_FONT));
        if (b.color) ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(*b.color));
        const bool pressed = ImGui::Button(b.label.c_str(), ImVec2(w, TOP_BUTTON_HEIGHT));
        if (b.color) ImGui::PopStyleColor();
        ImGui::PopFont();
        item_tooltip(b.tooltip);
        if (pressed) clicked = b.action;
        // Steps by the same width and spacing the total used, rather than by the item rect, so the
        // last button ends at the right edge.
        x += w + spacing;
    }
    ImGui::End();

    // Actions are applied after End, so this frame's bar is drawn from the state it started with.
    if (!clicked) return;
    switch (*clicked) {
    case TopAction::Equations:
        // The library opens on the tab of the current dimension.
        s.library_tab = s.dimension;
        s.library_open = true;
        break;
    case TopAction::Play:
        s.playing = !s.playing;
        break;
    case TopAction::Reset:
        reset_view(s);
        break;
    case TopAction::Theme:
        // Applied here, with no style pushed, so no later pop writes the old theme's colours back.
        s.theme = next_theme(s.theme);
        apply_theme(s.theme);
        break;
    case TopAction::Png:
        request_screenshot(s, io, fmt::format("zorvane_{}.png", dimension_tag(s.dimension)));
        break;
    case TopAction::Reference:
        s.reference_open = !s.reference_open;
        break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar
//-----------------------------------------------------------------------------

void bottom_bar(const Studio& s, const std::string& status, const ImGuiViewport* vp) {
    const int th = index_of(s.theme);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + vp->Size.y - BOTTOM_BAR_HEIGHT));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, BOTTOM_BAR_HEIGHT));
    PanelStyle style(s, ImVec2(12.0f, 3.0f));
    ImGui::Begin(BOTTOM_BAR_WINDOW, nullptr, BAR_WINDOW);
    style.pop();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The bottom bar's padding is 3 px above and below, so the row is 6 px shorter than the bar.
    const float row_h = BOTTOM_BAR_HEIGHT - 6.0f;
    const float cy = origin.y + row_h * 0.5f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    constexpr float SEPARATOR = 6.0f;
    float x = origin.x;
    auto advance = [&](float gap) { x = ImGui::GetItemRectMax().x + gap; };

    static constexpr const char* TAGS[3] = {"2D", "3D", "4D"};
    // index_of(dimension) must be 0, 1 or 2 to index the three tags.
    const char* tag = TAGS[index_of(s.dimension)];
    place(x, cy, badge_size(tag).y);
    badge(tag, ACCENT_SKY);
    advance(spacing);

    // The height of "0" in the status font serves as the line height for centring the status text.
    place(x, cy, measure(FontStyle::Mono, 11.0f, "0").y);
    text_item(FontStyle::Mono, 11.0f, TEXT_STATUS[th], status.data(), status.data() + status.size());
    advance(spacing);

    // The screenshot message appears only while it is set, after a separator, and before the
    // right-aligned group.
    if (s.screenshot_message) {
        vertical_separator(x, origin.y + 2.0f, origin.y + row_h - 2.0f, SEPARATOR);
        x += SEPARATOR + spacing;
        const std::string& msg = *s.screenshot_message;
        place(x, cy, measure(FontStyle::Strong, 11.0f, "0").y);
        text_item(FontStyle::Strong, 11.0f, ACCENT_GREEN, msg.data(), msg.data() + msg.size());
    }

    // Right-aligned group: Library [E] Play [Space] Reset [R] PNG [F12] | N FPS
    struct KeyPair {
        const char* label;
        const char* key;
    };
    static constexpr KeyPair PAIRS[] = {{"Library", "E"}, {"Play", "Space"}, {"Reset", "R"}, {"PNG", "F12"}};
    constexpr float LABEL_SIZE = 10.5f, KEY_GAP = 4.0f;
    char fps[32];
    // Writing at most 31 characters leaves room for the terminator. A longer result is cut off,
    // and .out points just past the last character written.
    const auto fps_end = fmt::format_to_n(fps, sizeof fps - 1, "{:.0f} FPS", s.fps).out;
    *fps_end = '\0';

    // Each pair contributes label, gap, key badge and spacing; the separator strip, one spacing
    // and the FPS text follow. This mirrors the drawing loop below.
    float total = 0.0f;
    for (const KeyPair& p : PAIRS)
        total +=
            measure(FontStyle::Regular, LABEL_SIZE, p.label).x + KEY_GAP + key_badge_size(p.key).x + spacing;
    total += SEPARATOR + spacing + measure(FontStyle::Mono, LABEL_SIZE, fps).x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Keeps at least one spacing after the status text, or after the message, when the bar is too
    // narrow for right alignment.
    x = std::max(x + spacing, right - total);

    const float label_h = measure(FontStyle::Regular, LABEL_SIZE, "0").y;
    for (const KeyPair& p : PAIRS) {
        place(x, cy, label_h);
        text_item(FontStyle::Regular, LABEL_SIZE, TEXT_MUTED[th], p.label);
        advance(KEY_GAP);
        place(x, cy, key_badge_size(p.key).y);
        key_badge(s, p.key);
        advance(spacing);
    }
    vertical_separator(x, origin.y + 2.0f, origin.y + row_h - 2.0f, SEPARATOR);
    x += SEPARATOR + spacing;
    place(x, cy, measure(FontStyle::Mono, LABEL_SIZE, "0").y);
    text_item(FontStyle::Mono, LABEL_SIZE, TEXT_MUTED[th], fps);
    ImGui::End();
}

//-----------------------------------------------------------------------------
// [SECTION] Side panel and canvas window
//-----------------------------------------------------------------------------

void card_body(Studio& s, FrameIO& io, CardKind kind) {
    switch (kind) {
    case CardKind::Presets:
        presets_card(s, s.dimension);
        break;
    case CardKind::Equations2D:
        equations2d_card(s);
        break;
    case CardKind::Calculus:
        calculus_card(s);
        break;
    case CardKind::Equations3D:
        equations3d_card(s);
        break;
    case CardKind::Rep4D:
        rep4d_card(s);
        break;
    case CardKind::Rotation:
        rotation_card(s);
        break;
    case CardKind::Optics:
        // Only the optics card depends on the representation, through cage_option.
        optics_card(s, cage_option(s));
        break;
    case CardKind::Time:
        time_card(s);
        break;
    case CardKind::Calculator:
        calculator_card(s, io);
        break;
    }
}

// The panel's right border drags its width; the toolkit keeps the width in the window's memory.
void side_panel_resize_edge() {
    // The grab strip is 5 px wide, inside the panel's right edge.
    constexpr float GRAB = 5.0f;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float edge_x = window->Pos.x + window->Size.x;
    const ImRect grab(edge_x - GRAB, window->Pos.y, edge_x, window->Pos.y + window->Size.y);
    const ImGuiID id = window->GetID("##side_panel_edge");
    // Clips to the whole panel window, not intersected with the current clip, so the strip and its
    // highlight line are not cut off at the edge.
    ImGui::PushClipRect(window->Pos, ImVec2(edge_x, window->Pos.y + window->Size.y), false);
    bool hovered = false, held = false;
    // FlattenChildren lets the strip count as hovered while the mouse is over the "cards" child,
    // which covers the strip.
    if (ImGui::ItemAdd(grab, id, nullptr, ImGuiItemFlags_NoNav))
        ImGui::ButtonBehavior(grab, id, &hovered, &held,
                              ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_NoNavFocus);
    if (hovered || held) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        window->DrawList->AddLine(
            ImVec2(edge_x - 1.0f, grab.Min.y), ImVec2(edge_x - 1.0f, grab.Max.y),
            ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered), 2.0f);
    }
    ImGui::PopClipRect();
    const ImGuiIO& gio = ImGui::GetIO();
    // Resizes only while held and while the mouse moves. The width is the mouse's distance from
    // the panel's left edge, clamped to the panel's limits.
    if (held && gio.MouseDelta.x != 0.0f) {
        const float w =
            std::clamp(gio.MousePos.x - window->Pos.x, SIDE_PANEL_MIN_WIDTH, SIDE_PANEL_MAX_WIDTH);
        ImGui::SetWindowSize(ImVec2(w, window->Size.y));
    }
}

// Lays out the side panel; returns its right edge (screen x).
float side_panel(Studio& s, FrameIO& io, const ImGuiViewport* vp) {
    const float top = vp->Pos.y + TOP_BAR_HEIGHT;
    // At least 1 px, so a viewport shorter than both bars never yields a zero or negative window
    // height.
    const float height = std::max(vp->Size.y - TOP_BAR_HEIGHT - BOTTOM_BAR_HEIGHT, 1.0f);
    const ImGuiWindow* previous = ImGui::FindWindowByName(SIDE_PANEL_WINDOW);
    // The width from the previous frame, including any drag by the resize edge, is clamped again.
    // Before the window exists, the default width is used.
    const float width = std::clamp(previous ? previous->SizeFull.x : SIDE_PANEL_DEFAULT_WIDTH,
                                   SIDE_PANEL_MIN_WIDTH, SIDE_PANEL_MAX_WIDTH);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    PanelStyle style(s, ImVec2(10.0f, 8.0f));
    ImGui::Begin(SIDE_PANEL_WINDOW, nullptr,
                 FIXED_WINDOW | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    style.pop();
    // Read before side_panel_resize_edge runs, so the canvas follows a drag from the next frame.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;

    // The child fills the rest of the panel and does the scrolling, since the panel itself has no
    // scroll bar.
    ImGui::BeginChild("cards", ImVec2(0.0f, 0.0f), false);
    // Each card ends with a Dummy that already adds ItemSpacing.y, so this gap makes the space
    // between cards exactly 5 px. With ItemSpacing.y = 4 the gap is 1; it is negative when the
    // spacing exceeds 5.
    const float gap = 5.0f - ImGui::GetStyle().ItemSpacing.y;
    for (const CardSpec& card : side_panel_cards(s)) {
        // The lambda captures card by reference; section_card runs it before returning, so the
        // reference is still valid.
        section_card(s, card.title, card.accent, [&] { card_body(s, io, card.kind); });
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
    }
    ImGui::EndChild();

    side_panel_resize_edge();
    ImGui::End();
    return right;
}

void canvas_window(Studio& s, FrameIO& io, const ImGuiViewport* vp, float left) {
    const float top = vp->Pos.y + TOP_BAR_HEIGHT;
    const float height = std::max(vp->Size.y - TOP_BAR_HEIGHT - BOTTOM_BAR_HEIGHT, 1.0f);
    // The canvas fills from the panel's right edge to the viewport's right edge, and is never
    // narrower than 1 px.
    const float width = std::max(vp->Pos.x + vp->Size.x - left, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(CANVAS_WINDOW, nullptr, BAR_WINDOW);
    // Padding, rounding and border are read by Begin only, so they are popped right away and
    // canvas() draws edge to edge.
    ImGui::PopStyleVar(3);
    canvas(s, io);
    ImGui::End();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Frame entry point
//-----------------------------------------------------------------------------

void draw_studio_ui(Studio& s, FrameIO& io) {
    // Formatted before the bars so the bottom bar shows the state the frame started with.
    const std::string status = status_text(s);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    top_bar(s, io, vp);
    bottom_bar(s, status, vp);
    // The side panel runs before the canvas because its right edge is the canvas's left.
    const float panel_right = side_panel(s, io, vp);
    canvas_window(s, io, vp, panel_right);
    // These windows are submitted after the fixed ones, and the fixed ones carry
    // NoBringToFrontOnFocus, so the floating windows stay above them.
    if (s.library_open) library_window(s);
    if (s.reference_open) reference_window(s);
}

} // namespace app
