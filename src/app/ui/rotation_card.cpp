// The "SO(4) 4D Rotation & Projection" card. The rotation is applied when the geometry is painted, so
// none of these rebuild a mesh.
#include "app/ui/rotation_card.h"

#include "app/ui/time_card.h"
#include "app/ui/widgets.h"

namespace app {

void rotation_card(Studio& s) {
    setting_slider(s, "XW Plane", Setting::RotXW, "%.3f");
    setting_slider(s, "YW Plane", Setting::RotYW, "%.3f");
    setting_slider(s, "ZW Plane", Setting::RotZW, "%.3f");
    setting_slider(s, "4D Depth d₄", Setting::Depth4D, "%.2f");

    if (collapsible_section("3D Planes (XY · XZ · YZ)")) {
        setting_slider(s, "XY", Setting::RotXY, "%.3f");
        setting_slider(s, "XZ", Setting::RotXZ, "%.3f");
        setting_slider(s, "YZ", Setting::RotYZ, "%.3f");
    }

    switch_checkbox(s, "Auto-rotate XW/ZW", Switch::AutoRotate);
    ImGui::SameLine();
    if (small_button("Zero 4D")) zero_rotation(s);
}

} // namespace app
