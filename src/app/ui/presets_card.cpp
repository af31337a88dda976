// The side panel's preset card.
#include "app/ui/presets_card.h"

#include "app/catalog.h"
#include "app/rules.h"
#include "app/ui/widgets.h"

namespace app {

void presets_card(Studio& s, Dimension d) {
    ImGui::PushID("presets");
    const int active = active_preset(s, d);
    FlowRow row;
    for (int i = 0; i < preset_count(d); ++i) {
        const char* title = preset_card(d, i).title;
        row.place(text_width(title));
        ImGui::PushID(i);
        // Clicking the active entry applies it again, which restores its equations and settings.
        if (selectable_item(s, title, i == active)) load_preset(s, d, i);
        ImGui::PopID();
    }
    vgap(2);
    styled_label(s.model.model_description, FontStyle::Regular, 10.5f, TEXT_MUTED[index_of(s.model.theme)]);
    ImGui::PopID();
}

} // namespace app
