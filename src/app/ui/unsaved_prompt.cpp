// The unsaved-changes question.
#include <fmt/format.h>

#include "app/session.h"
#include "app/ui/prompts.h"
#include "app/ui/widgets.h"
#include "fileio/printable_path.h"

namespace app {

// The question is drawn only while an action waits for an answer and the file chooser is closed;
// it is shown again each frame until answered.
void unsaved_prompt(Studio& s) {
    if (s.session.pending == PendingAction::None || s.session.chooser.open) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Re-centred every frame at half the width and 40 % of the height, using a centre pivot.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::Begin("Unsaved Changes###unsaved_prompt", nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    // Only the last path component is shown: find_last_of returns npos when there is no '/', and
    // npos + 1 wraps to 0, so the whole path is used.
    const std::string name =
        s.session.document_path
            ? fileio::printable_path(s.session.document_path->substr(s.session.document_path->find_last_of('/') + 1))
            : std::string("The document");
    plain_label(fmt::format("{} has unsaved changes. Save them first?", name).c_str());
    vgap(4);
    std::optional<Answer> answer;
    if (button("Save")) answer = Answer::Save;
    ImGui::SameLine();
    if (button("Discard")) answer = Answer::Discard;
    ImGui::SameLine();
    if (button("Cancel")) answer = Answer::Cancel;
    ImGui::End();
    // The answer is applied after End, so the window is complete before the pending action runs.
    if (answer) answer_pending(s, *answer);
}

} // namespace app
