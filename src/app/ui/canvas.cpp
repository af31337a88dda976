// The central canvas: pointer input to view changes, then the picture painted by app/view.
//
// [SECTION] Pointer input
// [SECTION] Canvas
#include "app/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui.h>

#include "app/platform/imgui_painter.h"
#include "app/view.h"
#include "plot2d/plot.h"
#include "polytope4d/rotation.h"
#include "render3d/scene.h"

namespace app {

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

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Canvas
//-----------------------------------------------------------------------------

// Views are changed here directly: they are saved with the document but are not edits (no undo step).
void canvas(Studio& s, FrameIO& /*io*/) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    ImGui::InvisibleButton("##canvas", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const Pointer pointer = read_pointer();
    const Rect rect{origin.x, origin.y, origin.x + size.x, origin.y + size.y};

    switch (s.dimension) {
    case Dimension::Plane2D: navigate_2d(s.view2d, rect, pointer); break;
    case Dimension::Space3D: navigate_3d(s.camera3d, nullptr, pointer); break;
    case Dimension::Hyper4D:
        // The slice is an unrotated cross-section: Shift-drag orbits there like a plain drag.
        navigate_3d(s.camera4d, s.rep4d == Rep4D::Slice ? nullptr : &s.rotation4d, pointer);
        break;
    }

    std::optional<Vec2f> hover;
    if (pointer.hovered) hover = pointer.pos;
    ImGuiPainter painter(ImGui::GetWindowDrawList());
    paint_canvas(s, painter, rect, hover, true, ImGui::GetIO().DisplayFramebufferScale.x);
}

} // namespace app
