// The "Scientific Calculator" card.
#include "app/ui/calculator_card.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/rules.h"
#include "app/ui/widgets.h"

namespace app {

// Push rule: the "=" button, or Enter while the field has keyboard focus. ImGui reports that
// Enter through ImGuiInputTextFlags_EnterReturnsTrue and releases the field in the same frame;
// a shell that delivers Enter only as a FrameIO key is covered by checking focus together with
// Key::Enter among this frame's keys. Either way one press pushes once, and leaving the field
// by clicking elsewhere carries no Enter, so it pushes nothing.
void calculator_card(Studio& s, const FrameIO& io) {
    ImGui::PushID("calculator");
    const bool enter_key = std::find(io.keys.begin(), io.keys.end(), Key::Enter) != io.keys.end();

    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 36.0f, 80.0f));
    std::string input = s.model.calc_input;
    bool push = text_field(s, "##input", &input, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) set_calc_input(s, std::move(input));
    push |= enter_key && ImGui::IsItemActive();
    ImGui::SameLine();
    push |= small_button("=");
    item_tooltip("Evaluate & push to tape");

    const expr::Result<double> value = calc_value(s);
    if (!expr::is_ok(value)) {
        styled_label(fmt::format("! {}", expr::error_of(value)), FontStyle::Regular, 10.5f, TEXT_ERROR[index_of(s.model.theme)]);
    } else {
        styled_label(fmt::format("= {}", format_number(expr::value_of(value))), FontStyle::MonoStrong, 13.5f,
                     TEXT_GREEN[index_of(s.model.theme)]);
        if (const std::string note = calc_note(s); !note.empty())
            styled_label(note, FontStyle::Regular, 10.5f, TEXT_MUTED[index_of(s.model.theme)]);
        // push_calc_result refuses infinite and NaN values: they are shown but never pushed.
        if (push) push_calc_result(s);
    }

    if (!s.model.calc_tape.empty()) {
        vgap(2);
        TextStyle mono(FontStyle::Mono, 10.5f, TEXT_MUTED[index_of(s.model.theme)]);
        const size_t shown = std::min(s.model.calc_tape.size(), CALC_TAPE_SHOWN);
        std::optional<std::string> reuse;
        for (size_t k = 0; k < shown; ++k) {
            const TapeEntry& entry = s.model.calc_tape[s.model.calc_tape.size() - 1 - k];
            const std::string text = fmt::format("{}  →  {}", entry.expression, format_number(entry.value));
            ImGui::PushID(static_cast<int>(k));
            if (ImGui::Selectable(text.c_str(), false, 0, ImVec2(text_width(text.c_str()), 0)))
                reuse = entry.expression;
            item_tooltip("Click to reuse expression");
            ImGui::PopID();
        }
        if (reuse) {
            seal_edit(s);
            set_calc_input(s, std::move(*reuse));
            seal_edit(s);
        }
    }
    ImGui::PopID();
}

} // namespace app
