// The "Definitions" card. Every change goes through the edit layer, which compiles the table again and
// rebuilds only the scenes that read what changed.
#include "app/ui/definitions_card.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/ui/equations2d_card.h"
#include "app/ui/widgets.h"

namespace app {

namespace {

constexpr float RANGE_TEXT_SIZE = 10.5f;
constexpr float HINT_TEXT_SIZE = 11.0f;

// One number of a slider's range: a small label and its field. The edit is applied while typing; a
// value the range refuses (min not below max, a negative step) leaves the stored one.
void range_field(Studio& s, size_t row, FlowRow& flow, const char* label, int which) {
    const DefinitionRow& d = s.model.definitions[row];
    double numbers[3] = {d.min, d.max, d.step};
    const float field_width = ImGui::GetFontSize() * 3.6f;
    flow.place(text_width(label) + ImGui::GetStyle().ItemInnerSpacing.x + field_width);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(field_width);
    ImGui::PushID(which);
    if (ImGui::InputDouble("##range", &numbers[which], 0.0, 0.0, "%g"))
        set_definition_range(s, row, numbers[0], numbers[1], numbers[2]);
    ImGui::PopID();
}

// The slider, play button, range and loop / bounce choice of a parameter row.
void slider_row(Studio& s, size_t row) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const DefinitionRow& d = s.model.definitions[row];
    const char* play = s.session.slider_play[row].playing ? "Pause###play" : "Play###play";
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - button_width("Pause") - style.ItemSpacing.x));
    double value = s.caches.definitions.row(row).value;
    double lo = d.min, hi = d.max;
    if (ImGui::SliderScalar("##value", ImGuiDataType_Double, &value, &lo, &hi, "%g", ImGuiSliderFlags_AlwaysClamp))
        set_definition_value(s, row, value);
    ImGui::SameLine();
    if (ImGui::SmallButton(play)) toggle_definition_play(s, row);
    item_tooltip("Sweep the value over its range");

    TextStyle small(FontStyle::Regular, RANGE_TEXT_SIZE);
    FlowRow flow;
    range_field(s, row, flow, "min", 0);
    range_field(s, row, flow, "max", 1);
    range_field(s, row, flow, "step", 2);
    const bool bounce = s.session.slider_play[row].bounce;
    const char* mode = bounce ? "Bounce###mode" : "Loop###mode";
    flow.place(button_width(bounce ? "Bounce" : "Loop"));
    if (ImGui::SmallButton(mode)) set_definition_bounce(s, row, !bounce);
    item_tooltip(bounce ? "At the ends: turn back (click: start again from min)"
                        : "At max: start again from min (click: turn back instead)");
}

} // namespace

void definitions_card(Studio& s) {
    ImGui::PushID("definitions");
    const size_t count = s.caches.definitions.size();
    const std::string header = count == 0 ? std::string("No definitions###rows")
                                          : fmt::format("{} definition{}###rows", count, count == 1 ? "" : "s");
    if (!ImGui::TreeNodeEx(header.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth |
                                                ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PopID();
        return;
    }
    if (count == 0)
        styled_label("Names for every mode: a parameter k = 2.5 gets a slider, a function g(x) = k x + 1 can be "
                     "used in any row.",
                     FontStyle::Regular, HINT_TEXT_SIZE, TEXT_MUTED[index_of(s.model.theme)]);

    // Edits wait until the loop is done so row references stay valid; one removal per frame.
    std::optional<size_t> removal;
    for (size_t i = 0; i < s.caches.definitions.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(
            std::max(72.0f, ImGui::GetContentRegionAvail().x - button_width("×") - ImGui::GetStyle().ItemSpacing.x));
        std::string text = s.caches.definitions.text(i);
        if (ImGui::InputText("##text", &text)) set_definition_text(s, i, std::move(text));
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) removal = i;
        item_tooltip("Remove definition");
        // Read after the edit: a text edit compiles a new table.
        const expr::Definition& row = s.caches.definitions.row(i);
        if (!row.ok()) error_line(s, "  ! ", row.error);
        if (row.kind == expr::Definition::Kind::Slider) slider_row(s, i);
        vgap(3);
        ImGui::PopID();
    }
    if (removal) remove_definition(s, *removal);

    if (ImGui::SmallButton("+ Add")) add_definition(s);
    item_tooltip("Add a parameter; type g(x) = ... for a function");
    ImGui::PopID();
}

} // namespace app
