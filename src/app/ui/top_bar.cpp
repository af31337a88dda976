// The top bar. Every button calls the same operation as its key.
#include "app/ui/top_bar.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/ui/layout.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "app/version.h"
#include "fileio/printable_path.h"

namespace app {

namespace {

// Every top-bar button is measured and drawn in the Strong font at this size, so a label's
// measured width matches what is painted.
constexpr float TOP_BUTTON_FONT = 12.5f;
// Shared by the vertical centring (place_centered) and by the button size itself, so every button
// in the bar sits on the same centre line.
constexpr float TOP_BUTTON_HEIGHT = 28.0f;
// The three mode buttons get equal widths unless a label needs more than this.
constexpr float MODE_BUTTON_MIN_WIDTH = 112.0f;

float top_button_width(const char* label) {
    // The measurement stops at FindRenderedTextEnd, so a "###" id suffix is not counted: "Pause
    // t###play" is measured as "Pause t". Frame padding is added on both sides and the sum rounded
    // to the nearest pixel, e.g. text 40.3 with padding 8.5 gives floor(40.3 + 17 + 0.5) = 57.
    const ImVec2 t = measure(FontStyle::Strong, TOP_BUTTON_FONT, label, ImGui::FindRenderedTextEnd(label));
    return IM_FLOOR(t.x + 2.0f * ImGui::GetStyle().FramePadding.x + 0.5f);
}

// One mode button; true when clicked.
bool mode_button(const Studio& s, const char* label, bool selected, float x, float center_y) {
    // Index into the per-theme colour tables (CARD_FILL, CARD_STROKE, TEXT_TITLE).
    const int th = index_of(s.model.theme);
    const float w = std::max(MODE_BUTTON_MIN_WIDTH, top_button_width(label));
    const Rgba fill = selected ? ACCENT_SKY : CARD_FILL[th];
    place_centered(x, center_y, TOP_BUTTON_HEIGHT);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const Rgba stroke = selected ? ACCENT_SKY : CARD_STROKE[th];
    // A mode button keeps its own fill and stroke in every state (the theme's hovered grey would hide
    // the sky fill's dark label, and turn an unselected one neutral); hover and press only expand it.
    ImGui::PushStyleColor(ImGuiCol_Button, to_imu32(fill));
    // The same fill goes into all three button states; only state_frame below marks hover and
    // press.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imu32(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imu32(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(stroke));
    // Set inside the block so the TextStyle is held only around the Button call.
    bool clicked;
    {
        TextStyle text(FontStyle::Strong, TOP_BUTTON_FONT, selected ? SELECTED_TEXT : TEXT_TITLE[th]);
        clicked = ImGui::Button(label, ImVec2(w, TOP_BUTTON_HEIGHT));
    }
    // state_frame draws nothing when the button is neither hovered nor active; otherwise it rings
    // the button with its own fill and stroke instead of the theme's state colours.
    state_frame(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ImGui::IsItemHovered(), ImGui::IsItemActive(),
                to_imu32(fill), ImGui::GetStyle().FrameRounding, to_imu32(stroke));
    // Pops the four colours pushed above; the count must match the pushes.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    return clicked;
}

// The File menu: documents, recent files and undo, each an operation with its shortcut shown.
void file_menu(Studio& s, float x, float center_y) {
    place_centered(x, center_y, TOP_BUTTON_HEIGHT);
    {
        TextStyle text(FontStyle::Strong, TOP_BUTTON_FONT);
        // The popup id must be the same string passed to BeginPopup below.
        if (button("File", ImVec2(top_button_width("File"), TOP_BUTTON_HEIGHT))) ImGui::OpenPopup("##file_menu");
    }
    item_tooltip("New, Open, Save, Recent Files, Undo & Redo");
    // BeginPopup returns false while the menu is closed; EndPopup must be called only when it
    // returned true, hence the early return.
    if (!ImGui::BeginPopup("##file_menu")) return;
    if (ImGui::MenuItem("New", "Ctrl+N")) request_new(s);
    if (ImGui::MenuItem("Open…", "Ctrl+O")) request_open(s);
    if (ImGui::MenuItem("Save", "Ctrl+S")) save(s);
    if (ImGui::MenuItem("Save As…", "Ctrl+Shift+S")) save_as(s);
    // The recent list is fetched each frame the menu is open; an empty list disables the submenu.
    const std::vector<std::string> recent = recent_files(s);
    if (ImGui::BeginMenu("Open Recent", !recent.empty())) {
        for (const std::string& path : recent)
            if (ImGui::MenuItem(fileio::printable_path(path).c_str())) request_open(s, path);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // Undo and Redo are shown greyed out and cannot be chosen when there is nothing to undo or
    // redo.
    if (ImGui::MenuItem("Undo", "Ctrl+Z", false, can_undo(s))) undo(s);
    if (ImGui::MenuItem("Redo", "Ctrl+Shift+Z", false, can_redo(s))) redo(s);
    ImGui::EndPopup();
}

// Which operation a right-group button performs; the pressed one is remembered while drawing and
// run only after ImGui::End.
enum class TopAction : uint8_t { Equations, Play, Reset, Theme, Png, Reference };

struct TopButton {
    TopAction action;
    std::string label; // ImGui label with a stable "###" id where the text changes
    // Text colour for the label; nullopt keeps the theme's Text colour.
    std::optional<Rgba> color;
    // Held as a raw pointer, so it must point at a literal or a string that outlives the frame
    // (EQUATIONS_TIP is static).
    const char* tooltip;
};

} // namespace

void top_bar(Studio& s, FrameIO& io, const ImGuiViewport* vp) {
    const int th = index_of(s.model.theme);
    // The bar is pinned to the viewport's top edge, full width and TOP_BAR_HEIGHT tall.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, TOP_BAR_HEIGHT));
    PanelStyle style(s, ImVec2(12.0f, 6.0f));
    ImGui::Begin(TOP_BAR_WINDOW, nullptr, BAR_WINDOW);
    // Popped straight after Begin, so its values take effect for the window itself but are no
    // longer pushed for the widgets inside.
    style.pop();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The row height is the bar height without the 6 px top and bottom padding given to
    // PanelStyle.
    const float row_h = TOP_BAR_HEIGHT - 12.0f;
    const float cy = origin.y + row_h * 0.5f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = origin.x;
    // x always follows the right edge of the last drawn item plus a gap, so positions track the
    // real item widths.
    auto advance = [&](float gap) { x = ImGui::GetItemRectMax().x + gap; };

    if (s.ui.logo) {
        place_centered(x, cy, 28.0f);
        // The logo's texture id is widened through uintptr_t into ImGui's texture handle.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.ui.logo->id)), ImVec2(28.0f, 28.0f));
        advance(spacing);
    }
    {
        const ImVec2 t = measure(FontStyle::Strong, 16.5f, "Zorvane");
        place_centered(x, cy, t.y);
        text_item(FontStyle::Strong, 16.5f, TEXT_TITLE[th], "Zorvane");
        advance(spacing);
    }
    place_centered(x, cy, badge_size(VERSION_BADGE).y);
    badge(s, VERSION_BADGE, ACCENT_SKY);
    advance(10.0f);
    vertical_separator(x, origin.y, origin.y + row_h, 6.0f);
    // The cursor moves 12 px past the separator before the mode buttons.
    x += 6.0f + 6.0f;

    // Index d is the Dimension value: the loop casts d straight to Dimension and compares it with
    // index_of(dimension).
    static constexpr const char* MODE_LABELS[3] = {"1 · 2D Plane", "2 · 3D Space", "3 · 4D Hyperspace"};
    for (int d = 0; d < 3; ++d) {
        if (mode_button(s, MODE_LABELS[d], index_of(s.model.dimension) == d, x, cy)) set_dimension(s, static_cast<Dimension>(d));
        advance(spacing);
    }

    // Right-aligned group, listed left to right; "?" ends at the right edge.
    static const std::string EQUATIONS = fmt::format("Equations ({})", preset_total());
    static const std::string EQUATIONS_TIP = fmt::format("Browse All {} Built-In 2D/3D/4D Equations (E)", preset_total());
    // Rebuilt every frame because the Play label follows the playing state and the theme label
    // follows the current theme.
    const TopButton buttons[] = {
        {TopAction::Equations, EQUATIONS, TEXT_VIOLET[th], EQUATIONS_TIP.c_str()},
        {TopAction::Play, s.model.playing ? "Pause t###play" : "Play t###play", TEXT_GREEN[th],
         "Animate Time Parameter t (Space)"},
        {TopAction::Reset, "Reset", std::nullopt, "Reset Camera & 4D Rotation (R)"},
        {TopAction::Theme, fmt::format("{}###theme", theme_name(s.model.theme)), std::nullopt, "Cycle Studio Theme (T)"},
        {TopAction::Png, "PNG", std::nullopt, "Save Studio PNG Screenshot (F12)"},
        {TopAction::Reference, "?", std::nullopt, "Syntax Reference & Shortcuts (F1)"},
    };
    float total = 0.0f;
    // Total width of the right group: each width plus spacing, then the last spacing removed, e.g.
    // widths 100 and 80 with spacing 6 give 106 + 86 - 6 = 180.
    for (const TopButton& b : buttons) total += top_button_width(b.label.c_str()) + spacing;
    total -= spacing;
    // The right edge of the content region, in screen coordinates.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;

    // The File menu sits after the mode buttons, where the bar has room, when it fits before the right group.
    const float file_w = top_button_width("File") + spacing + top_button_width("Export");
    // File and Export appear only if the separator allowance, both buttons and a gap fit before
    // the right group's left edge; otherwise neither is drawn this frame.
    if (x + 6.0f + 12.0f + file_w + spacing <= right - total) {
        vertical_separator(x, origin.y, origin.y + row_h, 6.0f);
        x += 6.0f + 6.0f;
        file_menu(s, x, cy);
        advance(spacing);
        place_centered(x, cy, TOP_BUTTON_HEIGHT);
        {
            TextStyle text(FontStyle::Strong, TOP_BUTTON_FONT);
            if (ImGui::Button("Export", ImVec2(top_button_width("Export"), TOP_BUTTON_HEIGHT))) toggle_export_window(s);
        }
        item_tooltip("Export Figures, Meshes, Data & Animations (Ctrl+Shift+E)");
        advance(spacing);
    }
    // The right group starts so it ends at the right edge, or right after what is already drawn
    // when the bar is too narrow, running past the edge instead of overlapping.
    x = std::max(x, right - total);

    std::optional<TopAction> clicked;
    for (const TopButton& b : buttons) {
        const float w = top_button_width(b.label.c_str());
        place_centered(x, cy, TOP_BUTTON_HEIGHT);
        // Same font and size as top_button_width, so w fits the label.
        ImGui::PushFont(font_or_current(FontStyle::Strong, TOP_BUTTON_FONT));
        // The colour is pushed and popped under the same condition, keeping the stack balanced.
        if (b.color) ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(*b.color));
        const bool pressed = button(b.label.c_str(), ImVec2(w, TOP_BUTTON_HEIGHT));
        if (b.color) ImGui::PopStyleColor();
        ImGui::PopFont();
        item_tooltip(b.tooltip);
        // Only the action is recorded here; if more than one button reported a press, the last one
        // wins.
        if (pressed) clicked = b.action;
        // x advances by the computed width, not the item rectangle, matching the sum in total.
        x += w + spacing;
    }
    ImGui::End();

    // The action runs after End, once the whole bar has been drawn with this frame's state.
    if (!clicked) return;
    switch (*clicked) {
    case TopAction::Equations: open_library(s); break;
    case TopAction::Play: toggle_play(s); break;
    case TopAction::Reset: reset_view(s); break;
    // The theme is installed at the start of the next frame, with no style pushed.
    case TopAction::Theme: cycle_theme(s); break;
    case TopAction::Png: request_screenshot(s, io, screenshot_name(s)); break;
    case TopAction::Reference: toggle_reference(s); break;
    }
}

} // namespace app
