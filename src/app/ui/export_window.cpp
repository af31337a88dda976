// The Export window. The export runs on a background thread over a copy of the document, so the studio
// keeps drawing; the window shows frames done, elapsed and remaining time, and Cancel.
#include "app/ui/export_window.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/studio_export.h"
#include "export/canvas.h"
#include "app/ui/widgets.h"

namespace app {

namespace {

// Returns null for the string alternative, which holds the error text for a path with no known
// format. The Export button treats null as "no export".
const char* kind_label(const std::variant<ExportKind, std::string>& kind) {
    if (std::holds_alternative<std::string>(kind)) return nullptr;
    switch (std::get<ExportKind>(kind)) {
    case ExportKind::Canvas: return "Canvas picture (SVG, PDF or PNG)";
    case ExportKind::Mesh: return "Mesh of the scene (STL, OBJ or PLY)";
    case ExportKind::Csv: return "Samples of the 2D rows (CSV)";
    case ExportKind::Animation: return "Animation over t (GIF, MP4, WebM or PNG frames)";
    case ExportKind::Document: return "Document (.zorv)";
    }
    // This return is reached only by a value outside the listed kinds.
    return nullptr;
}

} // namespace

void export_window(Studio& s, double now, float canvas_width, float canvas_height) {
    ExportSettings& e = s.ui.export_settings;
    if (!e.open) return;
    ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(420, 90), ImGuiCond_FirstUseEver);
    // The title bar's close button clears `open`, and the window copies it back to e.open at the
    // end.
    bool open = true;
    if (ImGui::Begin("Export###export_window", &open, ImGuiWindowFlags_NoCollapse)) {
        const int th = index_of(s.model.theme);
        ExportRequest& r = e.request;
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##path", &r.path);
        // The kind is worked out from the path on every frame, so the label follows the typing.
        const auto kind = export_kind_for(r.path);
        if (const char* label = kind_label(kind)) styled_label(label, FontStyle::Regular, 11.0f, TEXT_STATUS[th]);
        else styled_label(std::get<std::string>(kind), FontStyle::Regular, 11.0f, ERROR_ROSE);

        ImGui::SetNextItemWidth(120);
        ImGui::InputInt("Width", &r.width, 0);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        ImGui::InputInt("Height", &r.height, 0);
        // The clamp keeps typed sizes within 1 .. MAX_CANVAS_SIDE.
        r.width = std::clamp(r.width, 1, exporter::MAX_CANVAS_SIDE);
        r.height = std::clamp(r.height, 1, exporter::MAX_CANVAS_SIDE);
        for (int k : {1, 2, 4}) {
            ImGui::PushID(k);
            if (ImGui::SmallButton(fmt::format("{}× canvas", k).c_str())) {
                // Sizes are rounded multiples of the on-screen canvas. For example, 812.4 × 600 at
                // 2× gives lround(1624.8) = 1625 by 1200.
                r.width = std::max(1, static_cast<int>(std::lround(canvas_width * static_cast<float>(k))));
                r.height = std::max(1, static_cast<int>(std::lround(canvas_height * static_cast<float>(k))));
            }
            ImGui::PopID();
            ImGui::SameLine();
        }
        // Each "× canvas" button ends with SameLine, so NewLine closes the row.
        ImGui::NewLine();
        ImGui::Checkbox("Transparent background", &r.transparent);
        ImGui::Checkbox("Caption card", &r.caption);
        ImGui::SetNextItemWidth(200);
        ImGui::SliderInt("Mesh resolution", &e.resolution, EXPORT_RESOLUTION_MIN, EXPORT_RESOLUTION_MAX, "%d",
                         ImGuiSliderFlags_AlwaysClamp);
        ImGui::SetNextItemWidth(100);
        ImGui::InputDouble("t from", &r.t_from, 0, 0, "%.3f");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100);
        ImGui::InputDouble("to", &r.t_to, 0, 0, "%.3f");
        ImGui::SetNextItemWidth(100);
        ImGui::InputDouble("fps", &r.fps, 0, 0, "%.0f");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100);
        ImGui::InputDouble("seconds", &r.duration, 0, 0, "%.2f");

        vgap(4);
        if (s.session.export_job) {
            const ExportJob& job = *s.session.export_job;
            // The total is floored at 1, so the progress fraction never divides by zero before the
            // job knows its count.
            const int done = job.done, total = std::max(1, job.total.load());
            const double elapsed = now - job.started;
            // Remaining time assumes the average time per frame so far holds. For example, 20 of
            // 80 frames done in 10 s gives 10 · 60 / 20 = 30 s. Before the first frame it shows 0.
            const double remaining = done > 0 ? elapsed * (total - done) / done : 0.0;
            ImGui::ProgressBar(static_cast<float>(done) / static_cast<float>(total), ImVec2(-FLT_MIN, 0),
                               fmt::format("{} / {}", done, total).c_str());
            styled_label(fmt::format("{:.1f} s elapsed · {:.1f} s remaining", elapsed, remaining), FontStyle::Regular,
                         11.0f, TEXT_STATUS[th]);
            if (ImGui::Button("Cancel")) cancel_export(s);
        } else if (ImGui::Button("Export") && kind_label(kind)) {
            // The copy carries the mesh resolution and the canvas size. The stored request keeps
            // only what its own fields edit.
            ExportRequest request = r;
            request.resolution = e.resolution;
            request.canvas_width = canvas_width;
            request.canvas_height = canvas_height;
            start_export(s, request, now);
        }
        // While a job runs, the last document message is hidden. Otherwise its failure flag picks
        // rose or green.
        if (s.session.document_message && !s.session.export_job)
            styled_label(*s.session.document_message, FontStyle::Regular, 11.0f,
                         s.session.document_message_failed ? ERROR_ROSE : ACCENT_GREEN);
    }
    // End is called whatever Begin returned, as ImGui requires.
    ImGui::End();
    e.open = open;
}

} // namespace app
