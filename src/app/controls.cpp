// Card bodies for the global knobs: time and parameters, the SO(4) rotation, and the optics.
//
// [SECTION] Time t & Parameters
// [SECTION] SO(4) rotation
// [SECTION] Optics, palette and guides

#include <algorithm>

#include <imgui.h>

#include "app/imgui_painter.h"
#include "app/layout.h"
#include "app/ui.h"
#include "app/ui_flow.h"
#include "app/widgets.h"
#include "render3d/colormap.h"

namespace app {

namespace {

// An unframed collapsible section (closed at start; ImGui remembers its state).
bool collapsible_section(const char* label) {
    return ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Time t & Parameters
//-----------------------------------------------------------------------------

void time_card(Studio& s) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Geometry depends on t, a, b and c, so any change of them (a drag, the reset button, or a clamp
    // of a value pushed out of range) must rebuild the meshes.
    const double t0 = s.t, a0 = s.a, b0 = s.b, c0 = s.c;

    const float reserve =
        text_width("t") + style.ItemInnerSpacing.x + small_button_width("t=0") + style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - reserve));
    slider_double("t", &s.t, 0.0, 30.0, "%.2f");
    ImGui::SameLine();
    if (ImGui::SmallButton("t=0")) s.t = 0.0;

    if (collapsible_section("Sliders a · b · c · Speed")) {
        slider_double("a", &s.a, -5.0, 5.0);
        slider_double("b", &s.b, -5.0, 5.0);
        slider_double("c", &s.c, -5.0, 5.0);
        slider_double("t speed", &s.speed, 0.1, 4.0);
    }

    if (s.t != t0 || s.a != a0 || s.b != b0 || s.c != c0) {
        s.remesh3d = true;
        s.remesh4d = true;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] SO(4) rotation
//-----------------------------------------------------------------------------

// The rotation is applied when the geometry is painted, so none of these raise a remesh flag.
void rotation_card(Studio& s) {
    poly4d::Rotation4D& r = s.rotation4d;
    slider_double("XW Plane", &r.xw, -PI, PI, "%.3f");
    slider_double("YW Plane", &r.yw, -PI, PI, "%.3f");
    slider_double("ZW Plane", &r.zw, -PI, PI, "%.3f");
    slider_double("4D Depth d₄", &r.distance, 1.8, 9.0, "%.2f");

    if (collapsible_section("3D Planes (XY · XZ · YZ)")) {
        slider_double("XY", &r.xy, -PI, PI, "%.3f");
        slider_double("XZ", &r.xz, -PI, PI, "%.3f");
        slider_double("YZ", &r.yz, -PI, PI, "%.3f");
    }

    ImGui::Checkbox("Auto-rotate XW/ZW", &s.auto_rotate);
    ImGui::SameLine();
    if (ImGui::SmallButton("Zero 4D")) r = poly4d::Rotation4D{0, 0, 0, 0, 0, 0, 4.2};
}

//-----------------------------------------------------------------------------
// [SECTION] Optics, palette and guides
//-----------------------------------------------------------------------------

void optics_card(Studio& s, bool show_cage) {
    constexpr float STRIP_W = 64.0f, STRIP_H = 12.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    const int current = std::min<int>(s.colormap, render3d::COLORMAP_COUNT - 1);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Colormap");
    ImGui::SameLine();
    const float combo_w = ImGui::GetContentRegionAvail().x - STRIP_W - style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::clamp(combo_w, 80.0f, 170.0f));
    if (ImGui::BeginCombo("##colormap", render3d::COLORMAP_NAMES[current])) {
        for (int index : COLORMAP_MENU_ORDER) {
            const bool selected = index == current;
            if (ImGui::Selectable(render3d::COLORMAP_NAMES[index], selected))
                s.colormap = static_cast<uint8_t>(index);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float frame_h = ImGui::GetFrameHeight();
        ImGui::Dummy(ImVec2(STRIP_W, frame_h));
        if (ImGui::IsItemVisible()) {
            const float y = IM_FLOOR(p.y + (frame_h - STRIP_H) * 0.5f);
            ImGuiPainter painter(ImGui::GetWindowDrawList());
            const int shown =
                std::min<int>(s.colormap, render3d::COLORMAP_COUNT - 1); // a pick above counts now
            render3d::draw_palette_bar(painter, Rect{p.x, y, p.x + STRIP_W, y + STRIP_H}, shown);
        }
    }

    slider_float("Face Opacity", &s.face_opacity, 0.12f, 1.0f);

    struct Guide {
        const char* label;
        bool* value;
    };
    const Guide guides[] = {
        {"Wireframe", &s.wireframe},
        {"Axes", &s.show_axes},
        {"Box", &s.show_box},
        {"Grid", &s.show_grid},
        {"Tesseract Cage", &s.tesseract_cage},
    };
    const size_t count = show_cage ? 5 : 4;
    FlowRow row;
    for (size_t i = 0; i < count; ++i) {
        row.place(checkbox_width(guides[i].label));
        ImGui::Checkbox(guides[i].label, guides[i].value);
    }
}

} // namespace app
