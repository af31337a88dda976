// The file chooser window.
#include "app/ui/file_chooser.h"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/session.h"
#include "app/ui/widgets.h"
#include "fileio/printable_path.h"

namespace app {

namespace fs = std::filesystem;

void file_chooser(Studio& s) {
    FileChooser& c = s.session.chooser;
    const int th = index_of(s.model.theme);
    // The "###" suffix gives both titles one window identity, so Save and Open share position and
    // size.
    const char* title = c.saving ? "Save Document###file_chooser" : "Open Document###file_chooser";
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin(title, &open, ImGuiWindowFlags_NoCollapse)) {
        // Folder line: Up, the folder, sorting.
        if (small_button("Up")) {
            // An empty parent, as for a bare relative name, leaves the folder unchanged.
            const fs::path parent = fs::path(c.folder).parent_path();
            if (!parent.empty()) c.folder = parent.string();
        }
        ImGui::SameLine();
        styled_label(fileio::printable_path(c.folder), FontStyle::Mono, 11.0f, TEXT_STATUS[th]);
        if (ImGui::RadioButton("Name", !c.sort_by_date)) c.sort_by_date = false;
        ImGui::SameLine();
        if (ImGui::RadioButton("Date", c.sort_by_date)) c.sort_by_date = true;

        // The footer height reserves two frame rows for the path line and buttons, plus 18 points
        // when an error line shows.
        const float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f + (c.error.empty() ? 0.0f : 18.0f);
        std::optional<std::string> chosen;
        if (ImGui::BeginChild("##entries", ImVec2(0, -footer), true, ImGuiWindowFlags_NoScrollbar)) {
            for (const FolderEntry& e : chooser_entries(c)) {
                // The full path is used both to match the selection and to navigate into folders.
                const std::string full = (fs::path(c.folder) / e.name).string();
                char when[32] = "";
                const std::time_t t = static_cast<std::time_t>(e.modified);
                std::tm local{};
                // If the local-time conversion fails, the date stays an empty string.
                if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
                const std::string name = fileio::printable_path(e.name);
                const std::string label = e.folder ? fmt::format("{}/", name) : name;
                ImGui::PushID(e.name.c_str());
                bool picked;
                // An entry is highlighted when it is the selected one, or, for a file, when the
                // path field already names it.
                const bool is_selected = c.selected == full || (!e.folder && c.path_field == full);
                {
                    SelectedText colors(s, is_selected);
                    picked = ImGui::Selectable(label.c_str(), is_selected, ImGuiSelectableFlags_AllowDoubleClick);
                }
                if (picked) {
                    // A click selects; a double-click (or Enter on the entry, which no mouse button sent)
                    // opens, so the second click of a double-click never lands on the next listing.
                    const bool by_mouse = ImGui::IsMouseReleased(0) || ImGui::IsMouseClicked(0);
                    const bool open_it = ImGui::IsMouseDoubleClicked(0) || !by_mouse;
                    c.selected = full;
                    if (e.folder) {
                        if (open_it) c.folder = full;
                    } else {
                        c.path_field = full;
                        if (open_it) chosen = full;
                    }
                }
                if (!e.folder) {
                    // The modification date is placed 110 points before the end of the available
                    // width.
                    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 110.0f);
                    TextStyle muted(FontStyle::Mono, 10.5f, TEXT_MUTED[th]);
                    ImGui::TextUnformatted(when);
                }
                ImGui::PopID();
            }
            overlay_scrollbar();
        }
        ImGui::EndChild();

        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 150.0f);
        // Enter in the path field submits it; an empty field submits nothing.
        if (text_field(s, "##path", &c.path_field, ImGuiInputTextFlags_EnterReturnsTrue) && !c.path_field.empty())
            chosen = c.path_field;
        ImGui::SameLine();
        if (button(c.saving ? "Save" : "Open") && !c.path_field.empty()) chosen = c.path_field;
        ImGui::SameLine();
        // Cancel closes the window the same way as the title bar, through cancel_chooser at the
        // end.
        if (button("Cancel")) open = false;
        if (!c.error.empty()) styled_label(c.error, FontStyle::Regular, 11.0f, TEXT_ERROR[th]);

        // Enter outside the field opens the selected entry.
        if (!chosen && !c.selected.empty() && !ImGui::GetIO().WantTextInput &&
            ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Enter, false))
            chosen = c.selected;
        if (chosen) {
            // A folder typed into the field (or selected) is listed rather than opened.
            std::error_code ec;
            // The error_code overload does not throw. A path that cannot be checked counts as not
            // a folder and goes to choose_file.
            if (fs::is_directory(*chosen, ec)) c.folder = *chosen;
            else choose_file(s, *chosen);
        }
    }
    ImGui::End();
    if (!open) cancel_chooser(s);
}

} // namespace app
