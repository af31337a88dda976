// The equation editors of the side panel: the 2D list, the 3D layer list and the 4D
// representation card. Each edit re-parses at once and raises the remesh flag of its view.
//
// [SECTION] Helpers
// [SECTION] 2D Equations
// [SECTION] 3D Equations
// [SECTION] 4D Representation & Equations
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/ui.h"
#include "app/ui_flow.h"
#include "app/ui_logic.h"
#include "app/widgets.h"
#include "polytope4d/polytope.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

// Point size of the parse-error lines under each equation.
constexpr float ERROR_TEXT_SIZE = 10.5f;
// Side in pixels of the clickable square; the 5.8-pixel dot drawn inside it fits within its
// half-width of 7.
constexpr float SWATCH_SIZE = 14.0f;
// Upper end of the u and v sliders of the 3D parametric and 4D manifold editors.
constexpr double FOUR_PI = 4.0 * PI;

// True when the slider moved the value. The helpers clamp before drawing, and a clamp also
// changes what the mesh was built from, so it counts as a change here.
template <class T, class Slider> bool slider_changed(T* v, Slider&& slider) {
    // The copy is taken before the slider runs. For example, if a value of 7 has a range of -5 to
    // 5 and the helper clamps it to 5, the slider may report no movement, but 5 != 7 still makes
    // the result true.
    const T before = *v;
    bool moved = slider();
    return moved || *v != before;
}

// Used for every slider whose value feeds a mesh, so a clamp also raises the remesh flag.
bool double_slider(const char* label, double* v, double lo, double hi) {
    return slider_changed(v, [&] { return slider_double(label, v, lo, hi); });
}

bool int_slider(const char* label, int* v, int lo, int hi) {
    return slider_changed(v, [&] { return slider_int(label, v, lo, hi); });
}

// Clickable colour dot of a 2D row; true on click.
bool color_swatch(Rgba color) {
    const float frame = ImGui::GetFrameHeight();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // With a frame height of 20 the swatch moves down 3 pixels to sit centred. max(0) stops it
    // moving up when the frame is shorter than the swatch.
    pos.y += std::max(0.0f, (frame - SWATCH_SIZE) * 0.5f); // centred on the row's frames
    ImGui::SetCursorScreenPos(pos);
    // The same "##swatch" id appears on every row; the caller's PushID(i) keeps the ids apart.
    bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(SWATCH_SIZE, SWATCH_SIZE));
    item_tooltip("Click to cycle curve color");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 center(pos.x + SWATCH_SIZE * 0.5f, pos.y + SWATCH_SIZE * 0.5f);
    draw->AddCircleFilled(center, 5.8f, to_imu32(color));
    draw->AddCircle(center, 5.8f, to_imu32(rgba(128, 128, 128, 128)), 0, 1.0f);
    return clicked;
}

void error_line(const char* prefix, const std::string& message) {
    styled_label(fmt::format("{}{}", prefix, message), FontStyle::Regular, ERROR_TEXT_SIZE, ERROR_ROSE);
}

// One "name = [field]" row of the manifold and complex editors; true when the text changed.
bool component_row(const char* name, std::string* text) {
    {
        // The braces limit the mono TextStyle to the name, so the input field keeps the panel's
        // font.
        TextStyle mono(FontStyle::Mono, 11.5f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name);
    }
    ImGui::SameLine();
    // -FLT_MIN stretches the field to the end of the row after the name.
    ImGui::SetNextItemWidth(-FLT_MIN);
    return ImGui::InputText("##text", text);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] 2D Equations
//-----------------------------------------------------------------------------

void equations2d_card(Studio& s) {
    // Texts that insert_text adds when their buttons are pressed.
    static constexpr const char* INSERTS[10] = {"π",    "θ",    "√(",     "^2",  "sin(",
                                                "cos(", "abs(", "gamma(", "j0(", "<="};

    // Scopes the ids so the 2D rows' "##visible" and "##text" do not collide with the 3D list's
    // identical ids.
    ImGui::PushID("equations2d");
    // Removal waits until the loop is done so row references stay valid; one per frame.
    std::optional<size_t> removal;
    for (size_t i = 0; i < s.eqs2d.size(); ++i) {
        Equation& e = s.eqs2d[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Checkbox("##visible", &e.visible);
        ImGui::SameLine();
        if (color_swatch(e.color)) cycle_color(e.color);
        ImGui::SameLine();
        // 96 pixels are left for the badge and the remove button on the same line, with 72 as the
        // smallest field width.
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 96.0f, 72.0f));
        bool changed = ImGui::InputText("##text", &e.text);
        // A row becomes the selected one as soon as its field is active, even before any text
        // changes.
        if (changed || ImGui::IsItemActive()) s.selected_eq2d = i;
        // Re-parses on every keystroke, so the badge and the error line below reflect the text of
        // this frame.
        if (changed) set_equation_text(e, e.text);
        ImGui::SameLine();
        badge(expr::badge_2d(e.form), expr::is_ok(e.form) ? e.color : ERROR_ROSE);
        ImGui::SameLine();
        // Clicking only records the index; a click on a later row in the same frame replaces it.
        if (ImGui::SmallButton("×")) removal = i;
        item_tooltip("Remove equation");
        if (!expr::is_ok(e.form)) error_line("  ! ", expr::error_of(e.form));
        ImGui::PopID();
    }
    // Runs after the loop, when no Equation reference is live any more.
    if (removal) remove_equation(s, *removal);

    vgap(3);
    FlowRow row;
    row.place(small_button_width("+ Add"));
    // Each button's width goes to row.place before the button is drawn.
    if (ImGui::SmallButton("+ Add")) add_equation_2d(s);
    {
        // The widths are measured inside the small style, so small_button_width matches the
        // 10.5-point buttons that are drawn.
        TextStyle small(FontStyle::Regular, 10.5f);
        for (const char* text : INSERTS) {
            row.place(small_button_width(text));
            if (ImGui::SmallButton(text)) insert_text(s, text);
        }
    }

    // θ max and u max appear only when the list needs them, as judged by shows_theta_max and
    // shows_u_max_2d. Unlike the 3D card, no remesh flag is raised here.
    if (shows_theta_max(s.eqs2d)) {
        vgap(3);
        double_slider("θ max", &s.theta_max, PI, 12.0 * PI);
    }
    if (shows_u_max_2d(s.eqs2d)) {
        vgap(3);
        double_slider("u max", &s.u_max_2d, PI, 8.0 * PI);
    }
    ImGui::PopID();
}

//-----------------------------------------------------------------------------
// [SECTION] 3D Equations
//-----------------------------------------------------------------------------

void equations3d_card(Studio& s) {
    ImGui::PushID("equations3d");
    std::optional<size_t> removal;
    for (size_t i = 0; i < s.eqs3d.size(); ++i) {
        Equation& e = s.eqs3d[i];
        ImGui::PushID(static_cast<int>(i));
        // Unlike the 2D list, hiding or showing a layer changes the 3D mesh, so it raises
        // remesh3d.
        if (ImGui::Checkbox("##visible", &e.visible)) s.remesh3d = true;
        ImGui::SameLine();
        badge(expr::badge_3d(e.form), expr::is_ok(e.form) ? ACCENT_SKY : ERROR_ROSE);
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) removal = i;
        ImGui::SetNextItemWidth(-FLT_MIN);
        // Editing re-parses the layer and rebuilds the 3D mesh.
        if (ImGui::InputText("##text", &e.text)) {
            set_equation_text(e, e.text);
            s.remesh3d = true;
        }
        if (!expr::is_ok(e.form)) error_line("! ", expr::error_of(e.form));
        vgap(3);
        ImGui::PopID();
    }
    if (removal) remove_equation_3d(s, *removal);

    if (ImGui::SmallButton("+ Add 3D Layer")) add_equation_3d(s);

    vgap(4);
    // sliders_3d decides from the layers which grid and range sliders are relevant; Bounds is
    // always shown.
    const Sliders3D shown = sliders_3d(s.eqs3d);
    bool changed = double_slider("Bounds ±", &s.extent3d, 1.2, 10.0);
    // changed |= calls every slider; changed = changed || ... would skip drawing the later sliders
    // once one had changed.
    if (shown.surface_grid) changed |= int_slider("Surface Grid", &s.surface_grid, 20, 96);
    if (shown.voxel_grid) changed |= int_slider("Voxel Grid", &s.voxel_grid, 12, 36);
    if (shown.uv_max) {
        changed |= double_slider("u max", &s.u_max_3d, 1.0, FOUR_PI);
        changed |= double_slider("v max", &s.v_max_3d, 1.0, FOUR_PI);
    }
    if (changed) s.remesh3d = true;
    ImGui::PopID();
}

//-----------------------------------------------------------------------------
// [SECTION] 4D Representation & Equations
//-----------------------------------------------------------------------------

namespace {

void polytope_body(Studio& s) {
    FlowRow row;
    // Four polytope names laid out with FlowRow; pick_polytope handles the switch.
    for (uint8_t k = 0; k < 4; ++k) {
        const char* name = poly4d::POLYTOPES[k].name;
        row.place(text_width(name));
        if (tight_selectable(name, s.polytope == k)) pick_polytope(s, k);
    }

    // The index is clamped to 3, so an out-of-range s.polytope still reads a valid table entry.
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[std::min<uint8_t>(s.polytope, 3)];
    vgap(3);
    badge(info.symbol, ACCENT_SKY);
    ImGui::SameLine();
    // c_str() points into a temporary string that lives until the end of the full expression,
    // which covers the badge call.
    badge(fmt::format("{}V · {}E · {}F · {}C", info.vertices, info.edges, info.faces, info.cells).c_str(),
          ACCENT_VIOLET);
    styled_label(info.formula, FontStyle::Mono, 11.5f, ACCENT_GREEN);

    vgap(3);
    bool changed = double_slider("Radius a", &s.radius_a, 0.6, 2.4);
    // The explode slider appears only when shows_explode allows it; when hidden, s.explode is kept
    // as it is.
    if (shows_explode(s)) changed |= double_slider("Explode 8 Cells", &s.explode, 0.0, 0.65);
    // The face and sphere options change the built geometry, so they count as changes too.
    changed |= ImGui::Checkbox("Crystal Faces", &s.crystal_faces);
    ImGui::SameLine();
    changed |= ImGui::Checkbox("Vertex Spheres", &s.vertex_spheres);
    if (changed) s.remesh4d = true;
}

void manifold_body(Studio& s) {
    static constexpr const char* NAMES[4] = {"x(u,v) =", "y(u,v) =", "z(u,v) =", "w(u,v) ="};
    for (size_t k = 0; k < 4; ++k) {
        ImGui::PushID(static_cast<int>(k));
        // PushID(k) keeps the four "##text" fields apart. A changed text is re-parsed through
        // set_manifold_text, which receives the component index.
        if (component_row(NAMES[k], &s.manifold_texts[k])) set_manifold_text(s, k, s.manifold_texts[k]);
        if (!expr::is_ok(s.manifold_exprs[k])) error_line("  ! ", expr::error_of(s.manifold_exprs[k]));
        ImGui::PopID();
    }
    bool changed = double_slider("u max", &s.u_max_4d, 1.0, FOUR_PI);
    changed |= double_slider("v max", &s.v_max_4d, 1.0, FOUR_PI);
    // mesh_grid4d is shared with the complex body, whose maximum is 68. A grid of 70 set here is
    // pulled to 68 when the complex body draws it, and slider_changed then raises remesh4d.
    changed |= int_slider("Mesh Grid", &s.mesh_grid4d, 16, 72);
    if (changed) s.remesh4d = true;
}

void complex_body(Studio& s) {
    static constexpr const char* NAMES[2] = {"z(x,y) =", "w(x,y) ="};
    for (size_t k = 0; k < 2; ++k) {
        ImGui::PushID(static_cast<int>(k));
        // Same pattern as the manifold rows, with two components and set_complex_text.
        if (component_row(NAMES[k], &s.complex_texts[k])) set_complex_text(s, k, s.complex_texts[k]);
        if (!expr::is_ok(s.complex_exprs[k])) error_line("  ! ", expr::error_of(s.complex_exprs[k]));
        ImGui::PopID();
    }
    // extent4d is shared with the slice body, which starts at 1.2 instead of 1.0, so a bound of
    // 1.1 set here is clamped there.
    bool changed = double_slider("Bounds ±", &s.extent4d, 1.0, 6.0);
    changed |= int_slider("Mesh Grid", &s.mesh_grid4d, 16, 68);
    if (changed) s.remesh4d = true;
}

void slice_body(Studio& s) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Each edit re-parses the slice equation; the error line below shows the result at once.
    if (ImGui::InputText("##slice", &s.slice_text)) set_slice_text(s, s.slice_text);
    if (!expr::is_ok(s.slice_form)) error_line("! ", expr::error_of(s.slice_form));
    // The w slider's range is symmetric about 0, from -w_slice_range to +w_slice_range.
    bool changed = double_slider("w slice", &s.w_slice, -s.w_slice_range, s.w_slice_range);
    // Turning the sweep on or off also raises remesh4d.
    changed |= ImGui::Checkbox("Auto-sweep w cross-section", &s.auto_sweep);
    changed |= double_slider("Bounds ±", &s.extent4d, 1.2, 6.0);
    changed |= int_slider("Voxel Grid", &s.voxel_grid4d, 12, 32);
    if (changed) s.remesh4d = true;
}

} // namespace

void rep4d_card(Studio& s) {
    ImGui::PushID("rep4d");
    for (uint8_t k = 0; k < 4; ++k) {
        if (k > 0) ImGui::SameLine();
        // set_rep4d handles the switch of representation; the labels sit on one line with no
        // wrapping.
        if (tight_selectable(REP4D_LABELS[k], s.rep4d == k)) set_rep4d(s, k);
    }
    vgap(5);
    // The cases follow the order of Kind4D. Any value of 3 or more falls to the slice body.
    switch (s.rep4d) {
    case 0:
        polytope_body(s);
        break;
    case 1:
        manifold_body(s);
        break;
    case 2:
        complex_body(s);
        break;
    default:
        slice_body(s);
        break;
    }
    ImGui::PopID();
}

} // namespace app
