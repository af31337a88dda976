// The central canvas: pointer input to view changes, then the picture painted by app/view once the
// frame's edits are done.
//
// [SECTION] Pointer input
// [SECTION] Canvas
#include "app/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui.h>

#include "app/edits.h"
#include "app/platform/imgui_painter.h"
#include "app/ui/widgets.h"
#include "app/view.h"
#include "plot2d/plot.h"
#include "polytope4d/rotation.h"
#include "render3d/scene.h"

namespace app {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Pointer input
//-----------------------------------------------------------------------------

CanvasPointer read_pointer() {
    const ImGuiIO& io = ImGui::GetIO();
    CanvasPointer p;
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
    const CanvasPointer pointer = read_pointer();
    const Rect rect{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    navigate_canvas(s, rect, pointer);

    // Painted by paint_canvas_now once every window has made its edits.
    UiScratch& scratch = scratch_of(s);
    scratch.canvas_list = ImGui::GetWindowDrawList();
    scratch.canvas_rect = rect;
    scratch.canvas_hover.reset();
    if (pointer.hovered) scratch.canvas_hover = pointer.pos;
}

void paint_canvas_now(Studio& s) {
    UiScratch& scratch = scratch_of(s);
    if (!scratch.canvas_list) return;
    build_geometry(s.model, s.caches);
    ImGuiPainter painter(scratch.canvas_list);
    paint_canvas(s.model, s.views, s.caches, s.ui.paint, painter, scratch.canvas_rect, scratch.canvas_hover, {},
                 ImGui::GetIO().DisplayFramebufferScale.x);
    scratch.canvas_list = nullptr;
}

} // namespace app
