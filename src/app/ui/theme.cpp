// Theme installation and the contrast table.
//
// A theme is the roles of a generic immediate-mode style (ThemeRoles in theme.h: window, panel and
// extreme backgrounds, border, five widget states with background / weak background / border /
// foreground, selection, accent). Where the values live, so that no copy here can go stale:
//   - each theme's role colours: ROLES below;
//   - which ImGui colour each role sets, with spacing, rounding and border sizes: apply_theme(), one line
//     per style entry;
//   - roles ImGui has no slot for, read by the widgets (widgets.cpp): the text-field well (extreme_bg),
//     the value over a slider handle (on_accent), selected items' text (selection_stroke);
//   - colours that are not roles (panel and card fills, title, muted and status texts, accent texts,
//     overlays, curve palette): draw/color.h; the canvas gradient and grid: plot2d/grid.h.
// Roles of the generic style the studio leaves out: open widgets (open_bg and open_border are kept in
// the table but nothing reads them; combo pop-ups take the window background and border), hyperlink,
// warning and error text (the accent texts serve), window and pop-up shadows, and the text cursor's
// width and colour (ImGui draws it in the Text colour).
#include "app/ui/theme.h"

#include <array>

#include <imgui.h>

#include "app/view.h"
#include "plot2d/grid.h"

namespace app {

namespace {

ImVec4 col(Rgba c, float alpha = 1.0f) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha); }

// The dark themes' selection fill is a shade darker than the toolkit's usual (22, 78, 122), so that the
// sky selection stroke reads on it as text (4.5:1). Solar Paper's pressed weak background is lighter
// than its usual grey 165, so that accent-coloured button labels stay readable while pressed.
const ThemeRoles ROLES[3] = {
    // Obsidian Dark
    {rgb(18, 24, 38), rgb(12, 16, 26), rgb(10, 14, 23), rgb(38, 50, 72), rgb(140, 140, 140),
     rgb(24, 33, 50), rgb(60, 60, 60), rgb(232, 240, 250),
     rgb(34, 47, 70), rgb(70, 70, 70), rgb(56, 189, 248), rgb(255, 255, 255),
     rgb(24, 82, 128), rgb(55, 55, 55), rgb(56, 189, 248), rgb(255, 255, 255),
     rgb(27, 27, 27), rgb(60, 60, 60),
     rgb(16, 60, 96), rgb(56, 189, 248), rgb(56, 189, 248), SELECTED_TEXT, true},
    // Blueprint
    {rgb(15, 33, 59), rgb(10, 23, 43), rgb(8, 19, 36), rgb(38, 72, 118), rgb(140, 140, 140),
     rgb(22, 46, 80), rgb(60, 60, 60), rgb(232, 240, 250),
     rgb(32, 64, 108), rgb(70, 70, 70), rgb(56, 189, 248), rgb(255, 255, 255),
     rgb(24, 82, 128), rgb(55, 55, 55), rgb(56, 189, 248), rgb(255, 255, 255),
     rgb(27, 27, 27), rgb(60, 60, 60),
     rgb(16, 60, 96), rgb(56, 189, 248), rgb(56, 189, 248), SELECTED_TEXT, true},
    // Solar Paper: its selection stroke is white, which would vanish as a tick on the pale widget
    // background, so ticks and handles take the selection fill and white goes on top of them.
    {rgb(255, 255, 255), rgb(242, 246, 252), rgb(248, 250, 253), rgb(204, 215, 230), rgb(80, 80, 80),
     rgb(234, 240, 249), rgb(230, 230, 230), rgb(18, 27, 42),
     rgb(220, 233, 252), rgb(220, 220, 220), rgb(37, 99, 235), rgb(0, 0, 0),
     rgb(165, 165, 165), rgb(205, 205, 205), rgb(0, 0, 0), rgb(0, 0, 0),
     rgb(220, 220, 220), rgb(160, 160, 160),
     rgb(37, 99, 235), rgb(255, 255, 255), rgb(37, 99, 235), rgb(255, 255, 255), false},
};

} // namespace

const ThemeRoles& theme_roles(Theme theme) { return ROLES[index_of(theme)]; }

const char* theme_name(Theme theme) {
    static const char* const NAMES[3] = {"Obsidian Dark", "Blueprint", "Solar Paper"};
    return NAMES[index_of(theme)];
}

void apply_theme(Theme theme) {
    const ThemeRoles& p = theme_roles(theme);
    // Start from ImGui's defaults every time so the result does not depend on the previous theme.
    ImGuiStyle style;
    if (p.dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);

    style.ItemSpacing = ImVec2(6, 5);
    style.FramePadding = ImVec2(8.5f, 4.5f);
    style.WindowPadding = ImVec2(12, 12);
    style.ScrollbarSize = 6;
    style.ScrollbarRounding = 3;
    style.WindowRounding = 10;
    style.ChildRounding = 8;
    style.PopupRounding = 8;
    style.FrameRounding = 6;
    style.GrabRounding = 6;
    style.TabRounding = 6;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1; // buttons framed
    style.ChildBorderSize = 1;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = col(p.idle_fg);
    c[ImGuiCol_TextDisabled] = col(p.noninteractive_fg);
    c[ImGuiCol_WindowBg] = col(p.window_bg);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = col(p.window_bg);
    c[ImGuiCol_Border] = col(p.border);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = col(p.idle_bg);
    c[ImGuiCol_FrameBgHovered] = col(p.hover_bg);
    c[ImGuiCol_FrameBgActive] = col(p.active_bg);
    c[ImGuiCol_TitleBg] = col(p.panel_bg);
    c[ImGuiCol_TitleBgActive] = col(p.window_bg);
    c[ImGuiCol_TitleBgCollapsed] = col(p.panel_bg);
    c[ImGuiCol_MenuBarBg] = col(p.panel_bg);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = col(p.idle_fg, 0.6f);
    c[ImGuiCol_ScrollbarGrabHovered] = col(p.hover_fg, 0.6f);
    c[ImGuiCol_ScrollbarGrabActive] = col(p.active_fg, 1.0f);
    c[ImGuiCol_CheckMark] = col(p.accent);
    c[ImGuiCol_SliderGrab] = col(p.accent);
    c[ImGuiCol_SliderGrabActive] = col(p.hover_border);
    c[ImGuiCol_Button] = col(p.idle_weak);
    c[ImGuiCol_ButtonHovered] = col(p.hover_weak);
    c[ImGuiCol_ButtonActive] = col(p.active_weak);
    c[ImGuiCol_Header] = col(p.selection_bg);
    c[ImGuiCol_HeaderHovered] = col(p.hover_bg);
    c[ImGuiCol_HeaderActive] = col(p.active_bg);
    c[ImGuiCol_Separator] = col(p.border);
    c[ImGuiCol_SeparatorHovered] = col(p.hover_border);
    c[ImGuiCol_SeparatorActive] = col(p.active_border);
    c[ImGuiCol_ResizeGrip] = col(p.border);
    c[ImGuiCol_ResizeGripHovered] = col(p.hover_border);
    c[ImGuiCol_ResizeGripActive] = col(p.active_border);
    c[ImGuiCol_Tab] = col(p.idle_bg);
    c[ImGuiCol_TabHovered] = col(p.hover_bg);
    c[ImGuiCol_TabActive] = col(p.selection_bg);
    c[ImGuiCol_TabUnfocused] = col(p.idle_bg);
    c[ImGuiCol_TabUnfocusedActive] = col(p.selection_bg);
    c[ImGuiCol_TableHeaderBg] = col(p.window_bg);
    c[ImGuiCol_TableBorderStrong] = col(p.border);
    c[ImGuiCol_TableBorderLight] = col(p.border);
    c[ImGuiCol_TextSelectedBg] = col(p.selection_bg);
    c[ImGuiCol_DragDropTarget] = col(p.selection_stroke);
    c[ImGuiCol_NavHighlight] = col(p.selection_stroke);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, p.dark ? 0.53f : 0.14f);

    ImGui::GetStyle() = style;
}

} // namespace app

namespace app {

std::vector<TextOnBackground> text_pairs(Theme theme) {
    const int th = index_of(theme);
    const ThemeRoles& r = theme_roles(theme);
    std::vector<TextOnBackground> pairs;
    auto add = [&](std::string where, Rgba text, Rgba background) {
        pairs.push_back({std::move(where), text, background});
    };
    // Bars and panel.
    for (Rgba bg : {PANEL_FILL[th]}) {
        add("bar title", TEXT_TITLE[th], bg);
        add("bar status", TEXT_STATUS[th], bg);
        add("bar key labels", TEXT_MUTED[th], bg);
        add("bar message", TEXT_GREEN[th], bg);
        add("bar failure", TEXT_ERROR[th], bg);
    }
    add("key badge", KEY_TEXT[th], KEY_FILL[th]);
    // Cards and floating windows.
    for (Rgba bg : {CARD_FILL[th], r.window_bg}) {
        add("card title / widget text", TEXT_TITLE[th], bg);
        add("widget text", r.idle_fg, bg);
        add("label", r.noninteractive_fg, bg);
        add("description", TEXT_MUTED[th], bg);
        add("reference description", TEXT_STATUS[th], bg);
        add("formula / result", TEXT_GREEN[th], bg);
        add("integral read-out", TEXT_SKY[th], bg);
        add("integral warning", TEXT_AMBER[th], bg);
        add("error line", TEXT_ERROR[th], bg);
    }
    // Widgets in each state.
    for (Rgba bg : {r.idle_bg, r.hover_bg, r.active_bg})
        add("slider value / check box label", r.idle_fg, bg);
    add("text field", r.idle_fg, r.extreme_bg);
    add("selected item", r.selection_stroke, r.selection_bg);
    add("hovered item", r.idle_fg, r.hover_bg);
    add("slider value over the handle", r.on_accent, r.accent);
    add("slider value over the dragged handle", r.on_accent, r.hover_border);
    for (Rgba bg : {r.idle_weak, r.hover_weak, r.active_weak}) {
        add("button", r.idle_fg, bg);
        add("top-bar Equations", TEXT_VIOLET[th], bg);
        add("top-bar Play", TEXT_GREEN[th], bg);
        add("library Load", TEXT_SKY[th], bg);
    }
    add("selected mode button", SELECTED_TEXT, ACCENT_SKY);
    add("mode button", TEXT_TITLE[th], CARD_FILL[th]);
    // Badges: the colour's text on its 15 % tint over the card or bar.
    const Rgba badge_colors[] = {ACCENT_SKY, ACCENT_VIOLET, ERROR_ROSE};
    for (Rgba bg : {CARD_FILL[th], PANEL_FILL[th]}) {
        for (Rgba c : badge_colors) add("badge", accent_text(c, th), over(fade(c, 0.15f), bg));
        for (Rgba c : CURVE_PALETTE) add("equation badge", accent_text(c, th), over(fade(c, 0.15f), bg));
    }
    // 3D and 4D axis labels on the canvas, from the top of its gradient to the bottom.
    static const char* const AXIS_LABELS[4] = {"3D axis label X", "3D axis label Y", "3D axis label Z",
                                               "4D axis label W"};
    const std::array<Rgba, 4> axis_labels = axis_label_colors(th);
    for (Rgba canvas : {plot2d::BACKGROUND_TOP[th], plot2d::BACKGROUND_BOTTOM[th]})
        for (size_t i = 0; i < axis_labels.size(); ++i) add(AXIS_LABELS[i], axis_labels[i], canvas);
    for (Rgba canvas : {plot2d::BACKGROUND_TOP[th], plot2d::BACKGROUND_BOTTOM[th]}) {
        add("3D box extent label", CANVAS_MUTED_TEXT[th], canvas);
        add("2D tick label", plot2d::TICK_TEXT[th], canvas);
    }
    // Canvas overlays: the caption card, over the lightest and darkest canvas beneath it.
    for (Rgba canvas : {rgb(255, 255, 255), rgb(0, 0, 0)}) {
        const Rgba card = over(OVERLAY_FILL[th], canvas);
        add("caption title", TEXT_TITLE[th], card);
        add("caption formula", TEXT_SKY[th], card);
    }
    return pairs;
}

} // namespace app
