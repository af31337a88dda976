// The floating library window: tabs per dimension, a filter, and a framed entry per model with "Load".
#include "app/ui/library_window.h"

#include <algorithm>
#include <array>
#include <string>
#include <optional>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/rules.h"
#include "app/ui/layout.h"
#include "app/ui/widgets.h"

namespace app {

namespace {

constexpr float LIBRARY_LIST_MAX_HEIGHT = 430.0f;

// One framed preset entry of the library list; true when its "Load" button was clicked.
bool library_entry(const Studio& s, const PresetCard& card) {
    const int theme = index_of(s.model.theme);
    constexpr float MARGIN_X = 10.0f, MARGIN_Y = 7.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * MARGIN_X + 40.0f);
    const float right = start.x + width - MARGIN_X; // inner right edge, screen space

    // The frame's height is known only after the content, so the content goes to channel 1 and
    // the frame is drawn under it in channel 0. A splitter of our own leaves the draw list's
    // channels free for widgets inside (badges).
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);

    ImGui::SetCursorScreenPos(ImVec2(start.x + MARGIN_X, start.y + MARGIN_Y));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (right - (start.x + MARGIN_X)));
    {
        TextStyle title(FontStyle::Strong, 13.0f, TEXT_TITLE[theme]);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(card.title);
    }
    ImGui::SameLine();
    badge(s, card.category, ACCENT_VIOLET);
    bool load = false;
    {
        TextStyle strong(FontStyle::Strong, 13.0f, TEXT_SKY[theme]);
        ImGui::SameLine();
        const float load_x = right - button_width("Load");
        if (ImGui::GetCursorScreenPos().x < load_x)
            ImGui::SetCursorScreenPos(ImVec2(load_x, ImGui::GetCursorScreenPos().y));
        load = button("Load");
    }
    styled_label(card.first_line, FontStyle::Mono, 11.0f, TEXT_GREEN[theme]);
    styled_label(card.description, FontStyle::Regular, 11.0f, TEXT_MUTED[theme]);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();

    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + MARGIN_Y);
    splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(start, end, to_imu32(CARD_FILL[theme]), 7.0f);
    draw->AddRect(start, end, to_imu32(CARD_STROKE[theme]), 7.0f, 0, 1.0f);
    splitter.Merge(draw);

    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, end.y - start.y));
    vgap(4);
    return load;
}

} // namespace

void library_window(Studio& s) {
    static constexpr const char* TAB_NAMES[doc::DIMENSION_COUNT] = {"2D Plane", "3D Space", "4D Hyperspace"};
    if (!s.ui.library_open) return;
    // The counts come from the catalog: "2D Plane (16)", and "39" models in all.
    static const std::array<std::string, doc::DIMENSION_COUNT> TABS = [] {
        std::array<std::string, doc::DIMENSION_COUNT> tabs;
        for (int k = 0; k < doc::DIMENSION_COUNT; ++k)
            tabs[k] = fmt::format("{} ({})", TAB_NAMES[k], preset_count(static_cast<Dimension>(k)));
        return tabs;
    }();
    static const std::string TITLE = fmt::format("Equation & Polychora Library ({} Built-In Models)", preset_total());

    bool open = true;
    std::optional<int> pick;
    const FloatingPlace place = floating_place(FloatingWindow::Library, ImVec2(720, 520));
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(TITLE.c_str(), &open)) {
        // Tabs, then the filter; a narrow window continues the row on the next line.
        constexpr float FILTER_WIDTH = 180.0f, SEPARATOR_GAP = 6.0f;
        FlowRow row;
        for (int k = 0; k < doc::DIMENSION_COUNT; ++k) {
            const Dimension d = static_cast<Dimension>(k);
            row.place(text_width(TABS[k].c_str()));
            if (selectable_item(s, TABS[k].c_str(), s.ui.library_tab == d)) s.ui.library_tab = d;
        }
        const float filter_w = text_width("Filter:") + ImGui::GetStyle().ItemSpacing.x + FILTER_WIDTH;
        if (row.place(2.0f * SEPARATOR_GAP + 1.0f + filter_w)) {
            ImGui::SameLine(0, SEPARATOR_GAP);
            ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
            ImGui::SameLine(0, SEPARATOR_GAP);
        }
        plain_label("Filter:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(FILTER_WIDTH);
        text_field(s, "##filter", &s.ui.library_filter);

        vgap(3);
        ImGui::Separator();
        vgap(3);

        const float height =
            std::min(LIBRARY_LIST_MAX_HEIGHT, std::max(ImGui::GetContentRegionAvail().y, 80.0f));
        if (ImGui::BeginChild("##library_list", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar)) {
            const Dimension tab = s.ui.library_tab;
            for (int index : library_listing(tab, s.ui.library_filter)) {
                ImGui::PushID(index);
                if (library_entry(s, preset_card(tab, index)) && !pick) pick = index;
                ImGui::PopID();
            }
            overlay_scrollbar();
        }
        ImGui::EndChild();
    }
    ImGui::End();

    s.ui.library_open = open;
    // "Load" shows the model in its dimension and closes the library.
    if (pick) load_preset(s, s.ui.library_tab, *pick, true);
}

} // namespace app
