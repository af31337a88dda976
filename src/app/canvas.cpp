// The central canvas: pointer input to view changes, the view of the current dimension, the colour
// legend and the model caption card.
//
// [SECTION] Caption card
// [SECTION] Pointer input
// [SECTION] Views
// [SECTION] Canvas

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/imgui_painter.h"
#include "app/layout.h"
#include "app/ui.h"
#include "plot2d/plot.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/colormap.h"
#include "render3d/scene.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Caption card
//-----------------------------------------------------------------------------

std::string caption_formula(std::string_view formula) {
    constexpr size_t LIMIT = 64, KEEP = 61;
    // Counted in code points: a byte of the form 10xxxxxx continues the previous one.
    size_t points = 0, keep_bytes = formula.size();
    for (size_t i = 0; i < formula.size(); ++i) {
        if ((static_cast<unsigned char>(formula[i]) & 0xC0) == 0x80) continue;
        if (points == KEEP) keep_bytes = i;
        ++points;
    }
    if (points <= LIMIT) return std::string(formula);
    std::string cut(formula.substr(0, keep_bytes));
    cut += "…";
    return cut;
}

void paint_caption(Painter& painter, Rect canvas, int theme, std::string_view title,
                   std::string_view formula) {
    if (title.empty()) return;
    const int th = std::clamp(theme, 0, 2);
    const std::string line = caption_formula(formula);
    const Vec2f title_size = painter.measure_text(Font::Proportional, 13.0f, title);
    const Vec2f formula_size = painter.measure_text(Font::Proportional, 11.0f, line);

    const float left = canvas.min_x + 12.0f, top = canvas.min_y + 12.0f;
    const Rect box{left, top, left + std::max(title_size.x, formula_size.x) + 22.0f,
                   top + title_size.y + formula_size.y + 16.0f};
    painter.rect_filled(box, 8.0f, OVERLAY_FILL[th]);
    painter.rect(box, 8.0f, 1.0f, CARD_STROKE[th]);
    painter.rect_filled(Rect{left + 6.0f, top + 7.0f, left + 9.0f, box.max_y - 7.0f}, 2.0f, ACCENT_SKY);
    painter.text({left + 14.0f, top + 6.0f}, Anchor::LeftTop, Font::Proportional, 13.0f, TEXT_TITLE[th],
                 title);
    painter.text({left + 14.0f, top + 24.0f}, Anchor::LeftTop, Font::Proportional, 11.0f, ACCENT_SKY, line);
}

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Pointer input
//-----------------------------------------------------------------------------

// This frame's pointer state over the canvas.
struct Pointer {
    bool hovered = false;
    bool dragging = false; // held since an earlier frame, so the delta is a real drag
    bool primary = false, secondary_or_middle = false, shift = false;
    float dx = 0, dy = 0;
    float scroll = 0; // points, positive away from the user
    Vec2f pos;
};

Pointer read_pointer() {
    const ImGuiIO& io = ImGui::GetIO();
    Pointer p;
    p.hovered = ImGui::IsItemHovered();
    // The press frame's delta is the move onto the button, not a drag.
    p.dragging = ImGui::IsItemActive() && !ImGui::IsItemActivated();
    p.primary = io.MouseDown[ImGuiMouseButton_Left];
    p.secondary_or_middle = io.MouseDown[ImGuiMouseButton_Right] || io.MouseDown[ImGuiMouseButton_Middle];
    p.shift = io.KeyShift;
    if (p.dragging) {
        p.dx = io.MouseDelta.x;
        p.dy = io.MouseDelta.y;
    }
    if (p.hovered) p.scroll = io.MouseWheel * WHEEL_POINTS_PER_STEP;
    p.pos = Vec2f{io.MousePos.x, io.MousePos.y};
    return p;
}

// Pan with any button, and wheel zoom about the pointer so the world point under it stays put.
void navigate_2d(plot2d::View2D& view, Rect rect, const Pointer& p) {
    if (p.dragging && (p.dx != 0 || p.dy != 0)) {
        view.cx -= p.dx / view.scale;
        view.cy += p.dy / view.scale;
    }
    if (p.scroll != 0) {
        const double old_scale = view.scale;
        const double new_scale = std::clamp(old_scale * std::exp(0.0018 * p.scroll), 4.0, 6000.0);
        const Vec2f c = rect.center();
        const double qx = p.pos.x - c.x, qy = p.pos.y - c.y;
        view.cx += qx / old_scale - qx / new_scale;
        view.cy += -qy / old_scale + qy / new_scale;
        view.scale = new_scale;
    }
}

// Orbit with the primary button (or rotate in 4D when `rotation` is given and Shift is held), pan
// with the others, zoom with the wheel.
void navigate_3d(render3d::Camera3D& camera, poly4d::Rotation4D* rotation, const Pointer& p) {
    if (p.dragging && (p.dx != 0 || p.dy != 0)) {
        if (p.primary) {
            if (rotation && p.shift)
                poly4d::drag_rotate(*rotation, p.dx, p.dy);
            else
                render3d::orbit(camera, p.dx, p.dy);
        }
        if (p.secondary_or_middle) render3d::pan(camera, p.dx, p.dy);
    }
    if (p.scroll != 0) render3d::zoom(camera, p.scroll);
}

//-----------------------------------------------------------------------------
// [SECTION] Views
//-----------------------------------------------------------------------------

render3d::RenderOptions render_options(const Studio& s) {
    render3d::RenderOptions o;
    o.opacity = s.face_opacity;
    o.colormap = s.colormap;
    o.theme = static_cast<uint8_t>(index_of(s.theme));
    o.wireframe = s.wireframe;
    o.axes = s.show_axes;
    o.box = s.show_box;
    o.grid = s.show_grid;
    o.tesseract_cage = false;
    o.gizmo = true;
    return o;
}

void view_2d(Studio& s, Painter& painter, Rect rect, const Pointer& p) {
    navigate_2d(s.view2d, rect, p);
    // Kept across frames so listing the rows does not allocate once the list has been seen.
    static std::vector<plot2d::Row> rows;
    rows.clear();
    for (const Equation& e : s.eqs2d)
        if (const expr::EquationForm* form = expr::ok_ptr(e.form); form && e.visible)
            rows.push_back({form, e.color});
    const plot2d::CalcSettings calc{s.integral_a,         s.integral_b,         s.theta_max,    s.u_max_2d,
                                    s.show_roots_extrema, s.show_intersections, s.show_integral};
    std::optional<Vec2f> hover;
    if (p.hovered) hover = p.pos;
    plot2d::paint_plane(painter, rect, s.view2d, index_of(s.theme), rows, base_vars(s), calc, hover);
}

void view_3d(Studio& s, Painter& painter, Rect rect, const Pointer& p) {
    rebuild_3d(s);
    navigate_3d(s.camera3d, nullptr, p);
    const auto range =
        render3d::paint_scene(painter, rect, s.camera3d, s.mesh3d, nullptr, s.extent3d, render_options(s));
    if (range)
        render3d::draw_legend(painter, rect, index_of(s.theme), s.colormap, "Height z", range->first,
                              range->second);
}

void view_4d(Studio& s, Painter& painter, Rect rect, const Pointer& p) {
    rebuild_4d(s);
    const bool slice = s.rep4d == 3;
    const bool manifold = s.rep4d == 1 || s.rep4d == 2;
    // The slice is an unrotated cross-section: Shift-drag orbits there like a plain drag.
    navigate_3d(s.camera4d, slice ? nullptr : &s.rotation4d, p);

    render3d::RenderOptions options = render_options(s);
    options.box = slice && s.show_box;
    options.tesseract_cage = manifold && s.tesseract_cage;

    if (slice) {
        const auto range =
            render3d::paint_scene(painter, rect, s.camera4d, s.slice_mesh, nullptr, s.extent4d, options);
        if (range) {
            char title[48];
            const auto end = fmt::format_to_n(title, sizeof title, "Slice z  (w = {:+.2f})", s.w_slice).out;
            render3d::draw_legend(painter, rect, index_of(s.theme), s.colormap,
                                  std::string_view(title, static_cast<size_t>(end - title)), range->first,
                                  range->second);
        }
        return;
    }
    // Rebuilt every frame from the cached 4D data, since the rotation never dirties geometry; filled
    // in place so its buffers are reused from frame to frame.
    static render3d::Mesh3D frame_mesh;
    if (manifold)
        poly4d::manifold_mesh_into(frame_mesh, s.manifold_grid, s.rotation4d);
    else
        poly4d::polytope_mesh_into(frame_mesh, s.polytope_geometry, s.rotation4d, s.crystal_faces,
                                   s.vertex_spheres);
    const auto range =
        render3d::paint_scene(painter, rect, s.camera4d, frame_mesh, &s.rotation4d, s.extent4d, options);
    if (range)
        render3d::draw_legend(painter, rect, index_of(s.theme), s.colormap, "4D Depth (w)", range->first,
                              range->second);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Canvas
//-----------------------------------------------------------------------------

void canvas(Studio& s, FrameIO& /*io*/) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    ImGui::InvisibleButton("##canvas", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const Pointer pointer = read_pointer();
    const Rect rect{origin.x, origin.y, origin.x + size.x, origin.y + size.y};

    ImGuiPainter painter(ImGui::GetWindowDrawList());
    ClipScope clip(painter, rect);
    plot2d::paint_background(painter, rect, index_of(s.theme));
    switch (s.dimension) {
    case Dimension::Plane2D:
        view_2d(s, painter, rect, pointer);
        break;
    case Dimension::Space3D:
        view_3d(s, painter, rect, pointer);
        break;
    case Dimension::Hyper4D:
        view_4d(s, painter, rect, pointer);
        break;
    }
    paint_caption(painter, rect, index_of(s.theme), s.model_title, s.model_formula);
}

} // namespace app
