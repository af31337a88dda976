// The "2D Equations" card. Each edit goes through the edit layer, which parses the row again.
#include "app/ui/equations2d_card.h"

#include <optional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/rules.h"
#include "app/ui/widgets.h"

namespace app {

namespace {

constexpr float SWATCH_SIZE = 14.0f;

// Clickable colour dot of a 2D row; true on click.
bool color_swatch(Rgba color) {
    const float frame = ImGui::GetFrameHeight();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    pos.y += std::max(0.0f, (frame - SWATCH_SIZE) * 0.5f); // centred on the row's frames
    ImGui::SetCursorScreenPos(pos);
    bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(SWATCH_SIZE, SWATCH_SIZE));
    item_tooltip("Click to cycle curve color");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 center(pos.x + SWATCH_SIZE * 0.5f, pos.y + SWATCH_SIZE * 0.5f);
    draw->AddCircleFilled(center, 5.8f, to_imu32(color));
    draw->AddCircle(center, 5.8f, to_imu32(rgba(128, 128, 128, 128)), 0, 1.0f);
    return clicked;
}

} // namespace

void error_line(const char* prefix, const std::string& message) {
    constexpr float ERROR_TEXT_SIZE = 10.5f;
    styled_label(fmt::format("{}{}", prefix, message), FontStyle::Regular, ERROR_TEXT_SIZE, ERROR_ROSE);
}

void equations2d_card(Studio& s) {
    static constexpr const char* INSERTS[10] = {"π", "θ", "√(", "^2", "sin(", "cos(", "abs(", "gamma(", "j0(", "<="};

    ImGui::PushID("equations2d");
    // Edits wait until the loop is done so row references stay valid; one removal per frame.
    std::optional<size_t> removal, recolor;
    for (size_t i = 0; i < s.eqs2d.size(); ++i) {
        const Equation& e = s.eqs2d[i];
        ImGui::PushID(static_cast<int>(i));
        bool visible = e.visible;
        if (ImGui::Checkbox("##visible", &visible)) set_equation_visible(s, List::Plane2D, i, visible);
        ImGui::SameLine();
        if (color_swatch(s.eqs2d[i].color)) recolor = i;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 96.0f, 72.0f));
        std::string text = s.eqs2d[i].text;
        const bool changed = ImGui::InputText("##text", &text);
        if (changed || ImGui::IsItemActive()) select_equation(s, i);
        if (changed) set_equation_text(s, List::Plane2D, i, std::move(text));
        const Equation& row = s.eqs2d[i];
        ImGui::SameLine();
        badge(expr::badge_2d(row.form), expr::is_ok(row.form) ? row.color : ERROR_ROSE);
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) removal = i;
        item_tooltip("Remove equation");
        if (!expr::is_ok(row.form)) error_line("  ! ", expr::error_of(row.form));
        ImGui::PopID();
    }
    if (recolor) cycle_equation_color(s, List::Plane2D, *recolor);
    if (removal) remove_equation(s, List::Plane2D, *removal);

    vgap(3);
    FlowRow row;
    row.place(button_width("+ Add"));
    if (ImGui::SmallButton("+ Add")) add_equation(s, List::Plane2D);
    {
        TextStyle small(FontStyle::Regular, 10.5f);
        for (const char* text : INSERTS) {
            row.place(button_width(text));
            if (ImGui::SmallButton(text)) insert_text(s, text);
        }
    }

    if (shows_theta_max(s.eqs2d)) {
        vgap(3);
        setting_slider(s, "θ max", Setting::ThetaMax);
    }
    if (shows_u_max_2d(s.eqs2d)) {
        vgap(3);
        setting_slider(s, "u max", Setting::UMax2D);
    }
    ImGui::PopID();
}

} // namespace app
