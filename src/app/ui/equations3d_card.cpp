// The "3D Equations" card. Each edit goes through the edit layer, which remeshes the scene.
#include "app/ui/equations3d_card.h"

#include <optional>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/rules.h"
#include "app/ui/equations2d_card.h"
#include "app/ui/widgets.h"

namespace app {

void equations3d_card(Studio& s) {
    ImGui::PushID("equations3d");
    std::optional<size_t> removal;
    for (size_t i = 0; i < s.model.eqs3d.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The 3D row has checkbox, badge and × on one line, with the full-width field on a line
        // below it.
        const float frame_h = ImGui::GetFrameHeight();
        RowLine line(frame_h);
        line.next(frame_h);
        bool visible = s.model.eqs3d[i].visible;
        if (checkbox("##visible", &visible)) set_equation_visible(s, List::Space3D, i, visible);
        line.next(badge_size(expr::badge_3d(s.caches.forms3d[i])).y);
        // The badge uses the sky accent when the layer parsed, and rose on an error.
        badge(s, expr::badge_3d(s.caches.forms3d[i]), expr::is_ok(s.caches.forms3d[i]) ? ACCENT_SKY : ERROR_ROSE);
        line.next(ImGui::GetFontSize());
        if (small_button("×")) removal = i;
        line.end();
        // A width of -FLT_MIN stretches the field to the right edge of the content region.
        ImGui::SetNextItemWidth(-FLT_MIN);
        std::string text = s.model.eqs3d[i].text;
        if (text_field(s, "##text", &text)) set_equation_text(s, List::Space3D, i, std::move(text));
        if (!expr::is_ok(s.caches.forms3d[i])) error_line(s, "! ", expr::error_of(s.caches.forms3d[i]));
        vgap(3);
        ImGui::PopID();
    }
    // Removal waits until after the loop, so the indices used inside the loop stay valid. Only the
    // last × clicked in the frame is removed.
    if (removal) remove_equation(s, List::Space3D, *removal);

    if (small_button("+ Add 3D Layer")) add_equation(s, List::Space3D);

    vgap(4);
    // The parsed forms decide which meshing sliders appear. Bounds always shows, and u max and v
    // max always appear together.
    const Sliders3D shown = sliders_3d(s.caches.forms3d);
    setting_slider(s, "Bounds ±", Setting::Bounds3D);
    if (shown.surface_grid) setting_slider(s, "Surface Grid", Setting::SurfaceGrid);
    if (shown.voxel_grid) setting_slider(s, "Voxel Grid", Setting::VoxelGrid);
    if (shown.uv_max) {
        setting_slider(s, "u max", Setting::UMax3D);
        setting_slider(s, "v max", Setting::VMax3D);
    }
    ImGui::PopID();
}

} // namespace app
