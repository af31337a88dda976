// The offer to restore unsaved work after a crash or kill. Never restored silently.
#include "app/session.h"
#include "app/ui/prompts.h"
#include "app/ui/widgets.h"

namespace app {

void recovery_prompt(Studio& s) {
    // Nothing is drawn while no offer is open.
    if (!s.session.recovery_offer_open) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The window is set every frame so its centre sits on the viewport's horizontal middle, 40% of
    // the way down.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::Begin("Unsaved Work Found###recovery_prompt", nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    plain_label(recovery_question(s).c_str());
    vgap(4);
    // The answers are only recorded inside the window. restore_recovery or decline_recovery runs
    // after End, outside the window's Begin/End pair.
    bool restore = false, decline = false;
    if (button("Restore")) restore = true;
    ImGui::SameLine();
    if (button("Not Now")) decline = true;
    ImGui::End();
    if (restore) restore_recovery(s);
    if (decline) decline_recovery(s);
}

} // namespace app
