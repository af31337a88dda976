// The "Time t & Parameters" card. The edit layer rebuilds only the scenes that read what moved.
#include "app/ui/time_card.h"

#include "app/ui/widgets.h"

namespace app {

bool collapsible_section(const char* label) {
    return ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth);
}

void time_card(Studio& s) {
    setting_slider(s, "t", Setting::T, "%.2f", button_width("t=0") + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SameLine();
    if (small_button("t=0")) set_setting(s, Setting::T, 0.0);

    if (collapsible_section("Sliders a · b · c · Speed")) {
        setting_slider(s, "a", Setting::A);
        setting_slider(s, "b", Setting::B);
        setting_slider(s, "c", Setting::C);
        setting_slider(s, "t speed", Setting::Speed);
    }
}

} // namespace app
