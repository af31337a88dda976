// The "Time t & Parameters" card. The edit layer rebuilds only the scenes that read what moved.
#include "app/ui/time_card.h"

#include "app/ui/widgets.h"

namespace app {

bool collapsible_section(const char* label) {
    return ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth);
}

void time_card(Studio& s) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float reserve = text_width("t") + style.ItemInnerSpacing.x + button_width("t=0") + style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - reserve));
    setting_slider(s, "t", Setting::T);
    ImGui::SameLine();
    if (ImGui::SmallButton("t=0")) set_setting(s, Setting::T, 0.0);

    if (collapsible_section("Sliders a · b · c · Speed")) {
        setting_slider(s, "a", Setting::A);
        setting_slider(s, "b", Setting::B);
        setting_slider(s, "c", Setting::C);
        setting_slider(s, "t speed", Setting::Speed);
    }
}

} // namespace app
