// The frame function and the studio window's layout: bars, side panel with its cards, canvas, and the
// floating windows.
//
// [SECTION] Frame
// [SECTION] Shared bar helpers
// [SECTION] Side-panel card sets
// [SECTION] Side panel and canvas window
// [SECTION] Frame layout
#include <algorithm>
#include <cfloat>

#include "app/edits.h"
#include "app/ui/frame.h"
#include "app/platform/frame_image.h"
#include "app/ui/bottom_bar.h"
#include "app/ui/calculator_card.h"
#include "app/ui/calculus_card.h"
#include "app/ui/canvas.h"
#include "app/ui/definitions_card.h"
#include "app/ui/equations2d_card.h"
#include "app/ui/equations3d_card.h"
#include "app/ui/export_window.h"
#include "app/ui/file_chooser.h"
#include "app/ui/layout.h"
#include "app/ui/library_window.h"
#include "app/ui/optics_card.h"
#include "app/ui/presets_card.h"
#include "app/ui/prompts.h"
#include "app/ui/reference_window.h"
#include "app/ui/rep4d_card.h"
#include "app/ui/rotation_card.h"
#include "app/ui/theme.h"
#include "app/ui/time_card.h"
#include "app/ui/top_bar.h"
#include "app/ui/widgets.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Frame
//-----------------------------------------------------------------------------

namespace {

// ImGui keeps each window's draw buffers at the largest size they ever reached (a wireframe
// isosurface fills the canvas's with two million vertices). Before the windows are laid out again
// (their buffers still hold the last, already painted frame), a buffer that held less than a quarter
// of its room is given back; this frame regrows it to what it needs.
void release_oversized_draw_buffers() {
    auto release = [](auto& buffer) {
        const size_t bytes = static_cast<size_t>(buffer.Capacity) * sizeof(*buffer.Data);
        if (bytes >= (size_t{256} << 10) && buffer.Capacity / 4 > buffer.Size) buffer.clear();
    };
    for (ImGuiWindow* window : GImGui->Windows) {
        release(window->DrawList->VtxBuffer);
        release(window->DrawList->IdxBuffer);
    }
}

} // namespace

void run_frame(Studio& s, FrameIO& io) {
    s.ui.frame_count += 1;
    release_oversized_draw_buffers();
    if (io.image) deliver_frame_image(s, io, *io.image);
    step_frame(s, io);
    // Installed here, before any window and with no style pushed, so no later pop writes the old theme's
    // colours back.
    if (s.ui.applied_theme != s.model.theme) {
        apply_theme(s.model.theme);
        s.ui.applied_theme = s.model.theme;
    }
    draw_studio_ui(s, io);
    paint_canvas_now(s);
    // One slider drag or one field's typing is one undo step: the run ends when nothing is active.
    if (!ImGui::IsAnyItemActive()) seal_edit(s);
}

//-----------------------------------------------------------------------------
// [SECTION] Shared bar helpers
//-----------------------------------------------------------------------------

PanelStyle::PanelStyle(const Studio& s, ImVec2 padding, float border) {
    const int th = index_of(s.model.theme);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(PANEL_FILL[th]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(CARD_STROKE[th]));
}

void PanelStyle::pop() {
    if (popped_) return;
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    popped_ = true;
}

void vertical_separator(float x, float top, float bottom, float spacing) {
    const float lx = IM_FLOOR(x + spacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(lx, top), ImVec2(lx, bottom), ImGui::GetColorU32(ImGuiCol_Separator));
}

void text_item(FontStyle style, float size, Rgba color, const char* text, const char* end) {
    TextStyle scope(style, size, color);
    ImGui::TextUnformatted(text, end);
}

//-----------------------------------------------------------------------------
// [SECTION] Side-panel card sets
//-----------------------------------------------------------------------------

namespace {

constexpr CardSpec PRESETS_2D{CardKind::Presets, "2D Presets & Gallery", ACCENT_SKY};
constexpr CardSpec PRESETS_3D{CardKind::Presets, "3D Presets & Surfaces", ACCENT_SKY};
constexpr CardSpec PRESETS_4D{CardKind::Presets, "4D Presets & Polychora", ACCENT_SKY};
constexpr CardSpec DEFINITIONS{CardKind::Definitions, "Definitions  (k = 2.5, g(x) = …)", ACCENT_AMBER};
constexpr CardSpec EQUATIONS_2D{CardKind::Equations2D, "2D Equations", ACCENT_VIOLET};
constexpr CardSpec CALCULUS{CardKind::Calculus, "Calculus & Root Analysis", ACCENT_GREEN};
constexpr CardSpec EQUATIONS_3D{CardKind::Equations3D, "3D Equations  (z=f(x,y), F=0, [x,y,z])", ACCENT_VIOLET};
constexpr CardSpec REP_4D{CardKind::Rep4D, "4D Representation & Equations", ACCENT_VIOLET};
constexpr CardSpec ROTATION{CardKind::Rotation, "SO(4) 4D Rotation & Projection", ACCENT_GREEN};
constexpr CardSpec OPTICS{CardKind::Optics, "Optics, Palette & Guides", ACCENT_INDIGO};
constexpr CardSpec TIME{CardKind::Time, "Time t & Parameters (a, b, c)", ACCENT_AMBER};
constexpr CardSpec CALCULATOR{CardKind::Calculator, "Scientific Calculator  (uses a, b, c, t, ans)", ACCENT_SKY};

// The definitions are read by every mode and sit above the rows that use them.
constexpr CardSpec CARDS_2D[] = {PRESETS_2D, DEFINITIONS, EQUATIONS_2D, CALCULUS, TIME, CALCULATOR};
constexpr CardSpec CARDS_3D[] = {PRESETS_3D, DEFINITIONS, EQUATIONS_3D, OPTICS, TIME, CALCULATOR};
constexpr CardSpec CARDS_4D[] = {PRESETS_4D, DEFINITIONS, REP_4D, ROTATION, OPTICS, TIME, CALCULATOR};
// The slice is cut from an unrotated hypersurface, so the rotation card has nothing to turn.
constexpr CardSpec CARDS_4D_SLICE[] = {PRESETS_4D, DEFINITIONS, REP_4D, OPTICS, TIME, CALCULATOR};

} // namespace

std::span<const CardSpec> side_panel_cards(const Studio& s) {
    switch (s.model.dimension) {
    case Dimension::Plane2D: return CARDS_2D;
    case Dimension::Space3D: return CARDS_3D;
    case Dimension::Hyper4D: break;
    }
    if (s.model.rep4d == Rep4D::Slice) return CARDS_4D_SLICE;
    return CARDS_4D;
}

bool cage_option(const Studio& s) {
    return s.model.dimension == Dimension::Hyper4D && (s.model.rep4d == Rep4D::Manifold || s.model.rep4d == Rep4D::Complex);
}

//-----------------------------------------------------------------------------
// [SECTION] Side panel and canvas window
//-----------------------------------------------------------------------------

namespace {

void card_body(Studio& s, FrameIO& io, CardKind kind) {
    switch (kind) {
    case CardKind::Presets: presets_card(s, s.model.dimension); break;
    case CardKind::Definitions: definitions_card(s); break;
    case CardKind::Equations2D: equations2d_card(s); break;
    case CardKind::Calculus: calculus_card(s); break;
    case CardKind::Equations3D: equations3d_card(s); break;
    case CardKind::Rep4D: rep4d_card(s); break;
    case CardKind::Rotation: rotation_card(s); break;
    case CardKind::Optics: optics_card(s, cage_option(s)); break;
    case CardKind::Time: time_card(s); break;
    case CardKind::Calculator: calculator_card(s, io); break;
    }
}

// The panel's right border drags its width; the toolkit keeps the width in the window's memory.
void side_panel_resize_edge() {
    constexpr float GRAB = 5.0f;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float edge_x = window->Pos.x + window->Size.x;
    const ImRect grab(edge_x - GRAB, window->Pos.y, edge_x, window->Pos.y + window->Size.y);
    const ImGuiID id = window->GetID("##side_panel_edge");
    ImGui::PushClipRect(window->Pos, ImVec2(edge_x, window->Pos.y + window->Size.y), false);
    bool hovered = false, held = false;
    if (ImGui::ItemAdd(grab, id, nullptr, ImGuiItemFlags_NoNav))
        ImGui::ButtonBehavior(grab, id, &hovered, &held, ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_NoNavFocus);
    if (hovered || held) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        window->DrawList->AddLine(ImVec2(edge_x - 1.0f, grab.Min.y), ImVec2(edge_x - 1.0f, grab.Max.y),
                                  ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered), 2.0f);
    }
    ImGui::PopClipRect();
    const ImGuiIO& gio = ImGui::GetIO();
    if (held && gio.MouseDelta.x != 0.0f) {
        const float w = std::clamp(gio.MousePos.x - window->Pos.x, SIDE_PANEL_MIN_WIDTH, SIDE_PANEL_MAX_WIDTH);
        ImGui::SetWindowSize(ImVec2(w, window->Size.y));
    }
}

// Lays out the side panel; returns its right edge (screen x).
float side_panel(Studio& s, FrameIO& io, const ImGuiViewport* vp) {
    const float top = vp->Pos.y + TOP_BAR_HEIGHT;
    const float height = std::max(vp->Size.y - TOP_BAR_HEIGHT - BOTTOM_BAR_HEIGHT, 1.0f);
    const ImGuiWindow* previous = ImGui::FindWindowByName(SIDE_PANEL_WINDOW);
    const float width = std::clamp(previous ? previous->SizeFull.x : SIDE_PANEL_DEFAULT_WIDTH, SIDE_PANEL_MIN_WIDTH,
                                   SIDE_PANEL_MAX_WIDTH);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    PanelStyle style(s, ImVec2(10.0f, 8.0f));
    ImGui::Begin(SIDE_PANEL_WINDOW, nullptr, FIXED_WINDOW | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    style.pop();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;

    // The scroll bar floats over the cards' right margin, so cards keep their width when it appears.
    ImGui::BeginChild("cards", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoScrollbar);
    // Tab from nowhere (at start, or after a click on a bar or the canvas, which take no keyboard
    // navigation) enters the cards at their first control; from there Tab goes on through the fields.
    const ImGuiWindow* nav_window = GImGui->NavWindow;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) && !ImGui::GetIO().KeyCtrl &&
        (!nav_window || (nav_window->Flags & ImGuiWindowFlags_NoNavInputs)))
        ImGui::SetKeyboardFocusHere();
    const float gap = 5.0f - ImGui::GetStyle().ItemSpacing.y;
    for (const CardSpec& card : side_panel_cards(s)) {
        section_card(s, card.title, card.accent, [&] { card_body(s, io, card.kind); });
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
    }
    overlay_scrollbar();
    ImGui::EndChild();

    side_panel_resize_edge();
    ImGui::End();
    return right;
}

void canvas_window(Studio& s, FrameIO& io, const ImGuiViewport* vp, float left) {
    const float top = vp->Pos.y + TOP_BAR_HEIGHT;
    const float height = std::max(vp->Size.y - TOP_BAR_HEIGHT - BOTTOM_BAR_HEIGHT, 1.0f);
    const float width = std::max(vp->Pos.x + vp->Size.x - left, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(CANVAS_WINDOW, nullptr, BAR_WINDOW);
    ImGui::PopStyleVar(3);
    canvas(s, io);
    ImGui::End();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Frame layout
//-----------------------------------------------------------------------------

void draw_studio_ui(Studio& s, FrameIO& io) {
    // Formatted before the bars so the bottom bar shows the state the frame started with.
    const std::string status = status_text(s);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    top_bar(s, io, vp);
    bottom_bar(s, status, vp);
    const float panel_right = side_panel(s, io, vp);
    canvas_window(s, io, vp, panel_right);
    if (s.ui.library_open) library_window(s);
    if (s.ui.reference_open) reference_window(s);
    if (s.session.chooser.open) file_chooser(s);
    export_window(s, io.now, vp->Size.x - (panel_right - vp->Pos.x), vp->Size.y - TOP_BAR_HEIGHT - BOTTOM_BAR_HEIGHT);
    unsaved_prompt(s);
    replace_prompt(s);
    recovery_prompt(s);
    export_close_prompt(s);
}

} // namespace app
