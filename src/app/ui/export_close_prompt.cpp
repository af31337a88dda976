// The question asked when the window is closed while an export runs.
#include "app/studio_export.h"
#include "app/ui/prompts.h"
#include "app/ui/widgets.h"

namespace app {

void export_close_prompt(Studio& s) {
    // The question is drawn only while the session has a close request pending during an export.
    if (!s.session.close_during_export) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The window is placed every frame, centred horizontally and 40% down the viewport, with the
    // pivot at its own centre.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::Begin("Export Running###export_close_prompt", nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    plain_label("An export is running. Stop it and close?");
    vgap(4);
    std::optional<bool> answer;
    if (button("Stop and Close")) answer = true;
    ImGui::SameLine();
    if (button("Keep Exporting")) answer = false;
    ImGui::End();
    // The answer is applied after End, once the window's Begin and End pair is complete.
    if (answer) answer_close_during_export(s, *answer);
}

} // namespace app
