// The "4D Representation & Equations" card.
#include "app/ui/rep4d_card.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/rules.h"
#include "app/ui/equations2d_card.h"
#include "app/ui/widgets.h"
#include "polytope4d/polytope.h"

namespace app {

namespace {

// One "name = [field]" row of the manifold and complex editors; the new text when it changed.
std::optional<std::string> component_row(const Studio& s, const char* name, const std::string& current) {
    {
        // The mono style covers only the component's name; the field after it uses the normal
        // font.
        TextStyle mono(FontStyle::Mono, 11.5f);
        plain_label(name);
    }
    ImGui::SameLine();
    // -FLT_MIN stretches the field to the right edge of the row.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The field edits a copy. The model changes only through the caller's setter, when text_field
    // reports an edit.
    std::string text = current;
    if (text_field(s, "##text", &text)) return text;
    return std::nullopt;
}

void polytope_body(Studio& s) {
    FlowRow row;
    // There is one selectable per polytope, and FlowRow wraps them to fit the card's width.
    for (uint8_t k = 0; k < doc::POLYTOPE_COUNT; ++k) {
        const char* name = poly4d::POLYTOPES[k].name;
        row.place(text_width(name));
        if (selectable_item(s, name, s.model.polytope == k)) pick_polytope(s, k);
    }

    // The index is capped at POLYTOPE_COUNT - 1 so the info lookup stays inside POLYTOPES.
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[std::min<int>(s.model.polytope, doc::POLYTOPE_COUNT - 1)];
    vgap(3);
    badge(s, info.symbol, ACCENT_SKY);
    ImGui::SameLine();
    // The badge is built from the info's vertex, edge, face and cell counts.
    badge(s, fmt::format("{}V · {}E · {}F · {}C", info.vertices, info.edges, info.faces, info.cells).c_str(),
          ACCENT_VIOLET);
    styled_label(info.formula, FontStyle::Mono, 11.5f, TEXT_GREEN[index_of(s.model.theme)]);

    vgap(3);
    setting_slider(s, "Radius a", Setting::Radius);
    // The explode slider appears only when shows_explode allows it.
    if (shows_explode(s)) setting_slider(s, "Explode 8 Cells", Setting::Explode);
    switch_checkbox(s, "Crystal Faces", Switch::CrystalFaces);
    ImGui::SameLine();
    switch_checkbox(s, "Vertex Spheres", Switch::VertexSpheres);
}

void manifold_body(Studio& s) {
    static constexpr const char* NAMES[4] = {"x(u,v) =", "y(u,v) =", "z(u,v) =", "w(u,v) ="};
    for (size_t k = 0; k < 4; ++k) {
        // Each row's field has the same "##text" label, so PushID(k) keeps their IDs apart.
        ImGui::PushID(static_cast<int>(k));
        if (auto text = component_row(s, NAMES[k], s.model.manifold_texts[k])) set_manifold_text(s, k, std::move(*text));
        // Shows the parse error held in the cached expression for this component, if there is one.
        if (!expr::is_ok(s.caches.manifold_exprs[k])) error_line(s, "  ! ", expr::error_of(s.caches.manifold_exprs[k]));
        ImGui::PopID();
    }
    setting_slider(s, "u max", Setting::UMax4D);
    setting_slider(s, "v max", Setting::VMax4D);
    setting_slider(s, "Mesh Grid", Setting::MeshGrid4D);
}

void complex_body(Studio& s) {
    static constexpr const char* NAMES[2] = {"z(x,y) =", "w(x,y) ="};
    for (size_t k = 0; k < 2; ++k) {
        // Same per-row ID scoping as in manifold_body.
        ImGui::PushID(static_cast<int>(k));
        if (auto text = component_row(s, NAMES[k], s.model.complex_texts[k])) set_complex_text(s, k, std::move(*text));
        if (!expr::is_ok(s.caches.complex_exprs[k])) error_line(s, "  ! ", expr::error_of(s.caches.complex_exprs[k]));
        ImGui::PopID();
    }
    setting_slider(s, "Bounds ±", Setting::Bounds4D);
    setting_slider(s, "Mesh Grid", Setting::MeshGrid4D);
}

void slice_body(Studio& s) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string text = s.model.slice_text;
    // The slice text is stored through set_slice_text only when the field reports a change.
    if (text_field(s, "##slice", &text)) set_slice_text(s, std::move(text));
    if (!expr::is_ok(s.caches.slice_form)) error_line(s, "! ", expr::error_of(s.caches.slice_form));
    setting_slider(s, "w slice", Setting::WSlice);
    switch_checkbox(s, "Auto-sweep w cross-section", Switch::AutoSweep);
    setting_slider(s, "Bounds ±", Setting::Bounds4D);
    setting_slider(s, "Voxel Grid", Setting::VoxelGrid4D);
}

} // namespace

void rep4d_card(Studio& s) {
    // Scopes the IDs of the selector and of whichever body follows.
    ImGui::PushID("rep4d");
    for (int k = 0; k < doc::REP4D_COUNT; ++k) {
        if (k > 0) ImGui::SameLine();
        // The cast takes each k below REP4D_COUNT as a Rep4D value in the same order as
        // REP4D_LABELS. SameLine keeps them all on one row.
        const Rep4D rep = static_cast<Rep4D>(k);
        if (selectable_item(s, REP4D_LABELS[k], s.model.rep4d == rep)) set_rep4d(s, rep);
    }
    vgap(5);
    // Only the body for the current representation is drawn.
    switch (s.model.rep4d) {
    case Rep4D::Polytope: polytope_body(s); break;
    case Rep4D::Manifold: manifold_body(s); break;
    case Rep4D::Complex: complex_body(s); break;
    case Rep4D::Slice: slice_body(s); break;
    }
    ImGui::PopID();
}

} // namespace app
