// The question before a save replaces a file that exists or is read-only. It stays in front of the
// chooser it came from; Escape answers Cancel (handle_keys).
#include "app/session.h"
#include "app/ui/prompts.h"
#include "app/ui/widgets.h"

namespace app {

void replace_prompt(Studio& s) {
    if (!s.session.replace_path) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowFocus();
    ImGui::Begin("Replace File###replace_prompt", nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    plain_label(replace_question(s).c_str());
    vgap(4);
    std::optional<bool> replace;
    if (button("Replace")) replace = true;
    ImGui::SameLine();
    if (button("Cancel")) replace = false;
    ImGui::End();
    if (replace) answer_replace(s, *replace);
}

} // namespace app
