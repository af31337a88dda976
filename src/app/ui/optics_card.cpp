// The "Optics, Palette & Guides" card.
#include "app/ui/optics_card.h"

#include <algorithm>

#include "app/platform/imgui_painter.h"
#include "app/ui/widgets.h"
#include "render3d/colormap.h"

namespace app {

void optics_card(Studio& s, bool show_cage) {
    constexpr float STRIP_W = 64.0f, STRIP_H = 12.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The stored colormap index is capped at COLORMAP_COUNT - 1, so a stored index at or above the
    // count shows the last map's name instead of reading past COLORMAP_NAMES.
    const int current = std::min<int>(s.model.colormap, render3d::COLORMAP_COUNT - 1);

    plain_label("Colormap");
    ImGui::SameLine();
    // The combo gets what is left of the row after the palette strip and one item gap, held
    // between 80 and 170 px. For example, 300 px available with 8 px spacing leaves 228, which is
    // held at 170.
    const float combo_w = ImGui::GetContentRegionAvail().x - STRIP_W - style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::clamp(combo_w, 80.0f, 170.0f));
    if (ImGui::BeginCombo("##colormap", render3d::COLORMAP_NAMES[current])) {
        // Entries follow COLORMAP_MENU_ORDER rather than index order, so an entry's position in
        // the list can differ from the index passed to set_colormap.
        for (int index : COLORMAP_MENU_ORDER) {
            const bool selected = index == current;
            bool picked;
            {
                SelectedText colors(s, selected);
                picked = ImGui::Selectable(render3d::COLORMAP_NAMES[index], selected);
            }
            if (picked) set_colormap(s, index);
            // When the combo opens, keyboard focus starts on the entry that is already in use.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    item_state_frame(ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive);
    ImGui::SameLine();
    {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float frame_h = ImGui::GetFrameHeight();
        // The Dummy reserves the strip's width and a full frame height so the row advances
        // normally. The bar itself is painted by hand into that space.
        ImGui::Dummy(ImVec2(STRIP_W, frame_h));
        if (ImGui::IsItemVisible()) {
            // The strip is centred vertically in the frame and floored to whole pixels. For
            // example, a 20 px frame and a 12 px strip give a 4 px offset.
            const float y = IM_FLOOR(p.y + (frame_h - STRIP_H) * 0.5f);
            ImGuiPainter painter(ImGui::GetWindowDrawList());
            const int shown = std::min<int>(s.model.colormap, render3d::COLORMAP_COUNT - 1); // a pick above counts now
            render3d::draw_palette_bar(painter, Rect{p.x, y, p.x + STRIP_W, y + STRIP_H}, shown);
        }
    }

    setting_slider(s, "Face Opacity", Setting::FaceOpacity);

    struct Guide {
        const char* label;
        Switch which;
    };
    static constexpr Guide GUIDES[] = {
        {"Wireframe", Switch::Wireframe}, {"Axes", Switch::Axes},         {"Box", Switch::Box},
        {"Grid", Switch::Grid},           {"Tesseract Cage", Switch::TesseractCage},
    };
    // GUIDES lists "Tesseract Cage" last, so a count of 4 drops only that entry. It must stay at
    // the end of the array.
    const size_t count = show_cage ? 5 : 4;
    FlowRow row;
    for (size_t i = 0; i < count; ++i) {
        row.place(checkbox_width(GUIDES[i].label));
        switch_checkbox(s, GUIDES[i].label, GUIDES[i].which);
    }
}

} // namespace app
