// The ways to the 34 built-in models and the reference: the side-panel preset cards, the floating
// library window with its filter, and the syntax and controls reference window.
//
// [SECTION] Helpers
// [SECTION] Side-panel preset cards
// [SECTION] Library window
// [SECTION] Reference window
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/catalog.h"
#include "app/ui.h"
#include "app/ui_flow.h"
#include "app/ui_logic.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

// Returns the index of the preset last applied in dimension `d`. Hyper4D breaks out of the switch
// to the final return, so that return also covers any value the switch does not list.
int active_preset(const Studio& s, Dimension d) {
    switch (d) {
    case Dimension::Plane2D:
        return s.active_preset_2d;
    case Dimension::Space3D:
        return s.active_preset_3d;
    case Dimension::Hyper4D:
        break;
    }
    return s.active_preset_4d;
}

// Sends the choice to the applier of its dimension. A value the switch does not list applies
// nothing.
void apply_preset(Studio& s, Dimension d, int index) {
    switch (d) {
    case Dimension::Plane2D:
        apply_preset_2d(s, index);
        break;
    case Dimension::Space3D:
        apply_preset_3d(s, index);
        break;
    case Dimension::Hyper4D:
        apply_preset_4d(s, index);
        break;
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Side-panel preset cards
//-----------------------------------------------------------------------------

void presets_card(Studio& s, Dimension d) {
    // The card's widgets get their own ID scope, so a selectable here cannot share an ID with a
    // same-labelled widget of another card.
    ImGui::PushID("presets");
    const int active = active_preset(s, d);
    // Each title's width goes to `row.place` before its selectable is drawn, so the flow row can
    // decide where the entry sits.
    FlowRow row;
    for (int i = 0; i < preset_count(d); ++i) {
        const char* title = preset_card(d, i).title;
        row.place(text_width(title));
        // IDs come from the index, not the title, so two entries with the same title would still
        // be told apart.
        ImGui::PushID(i);
        // Clicking the active entry applies it again, which restores its equations and settings.
        if (tight_selectable(title, i == active)) apply_preset(s, d, i);
        ImGui::PopID();
    }
    vgap(2);
    // The current model's description sits under the entries, in the theme's muted text colour.
    styled_label(s.model_description, FontStyle::Regular, 10.5f, TEXT_MUTED[index_of(s.theme)]);
    ImGui::PopID();
}

//-----------------------------------------------------------------------------
// [SECTION] Library window
//-----------------------------------------------------------------------------

namespace {

constexpr float LIBRARY_LIST_MAX_HEIGHT = 430.0f;

// One framed preset entry of the library list; true when its "Load" button was clicked.
bool library_entry(const Studio& s, const PresetCard& card) {
    const int theme = index_of(s.theme);
    constexpr float MARGIN_X = 10.0f, MARGIN_Y = 7.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The width never falls below 2 × 10 + 40 = 60 points. A very narrow window still leaves room
    // inside the margins.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * MARGIN_X + 40.0f);
    const float right = start.x + width - MARGIN_X; // inner right edge, screen space

    // The frame's height is known only after the content, so the content goes to channel 1 and
    // the frame is drawn under it in channel 0. A splitter of our own leaves the draw list's
    // channels free for widgets inside (badges).
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);

    ImGui::SetCursorScreenPos(ImVec2(start.x + MARGIN_X, start.y + MARGIN_Y));
    ImGui::BeginGroup();
    // GetCursorPosX is window-local while `right` and `start` are screen-space. Adding the inner
    // width keeps the wrap at the inner right edge: a 300-point card wraps 280 points after the
    // text's left margin.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (right - (start.x + MARGIN_X)));
    {
        TextStyle title(FontStyle::Strong, 13.0f, TEXT_TITLE[theme]);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(card.title);
    }
    ImGui::SameLine();
    badge(card.category, ACCENT_VIOLET);
    bool load = false;
    {
        TextStyle strong(FontStyle::Strong, 13.0f, ACCENT_SKY);
        ImGui::SameLine();
        // The Load button goes flush with the inner right edge. When the title and badge already
        // reach past that point, the cursor is not moved back, so the button follows them instead
        // of overlapping.
        const float load_x = right - button_width("Load");
        if (ImGui::GetCursorScreenPos().x < load_x)
            ImGui::SetCursorScreenPos(ImVec2(load_x, ImGui::GetCursorScreenPos().y));
        load = ImGui::Button("Load");
    }
    styled_label(card.first_line, FontStyle::Mono, 11.0f, ACCENT_GREEN);
    styled_label(card.description, FontStyle::Regular, 11.0f, TEXT_MUTED[theme]);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();

    // The group's bottom is known only now; the frame extends MARGIN_Y below it.
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + MARGIN_Y);
    splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(start, end, to_imu32(CARD_FILL[theme]), 7.0f);
    draw->AddRect(start, end, to_imu32(CARD_STROKE[theme]), 7.0f, 0, 1.0f);
    splitter.Merge(draw);

    // The cursor returns to the card's top-left, and the Dummy claims the card's full size. The
    // next entry then starts below the frame, and the scroll extent includes it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, end.y - start.y));
    vgap(4);
    return load;
}

} // namespace

void library_window(Studio& s) {
    // The counts in the tab labels are fixed text.
    static constexpr const char* TABS[3] = {"2D Plane (12)", "3D Space (10)", "4D Hyperspace (12)"};
    if (!s.library_open) return;

    // ImGui::Begin sets `open` to false when the title-bar close button is clicked. `pick`
    // collects the Load clicked this frame, and it is applied only after the window ends.
    bool open = true;
    LibraryPick pick;
    ImGui::SetNextWindowSize(ImVec2(720, 520), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Equation & Polychora Library (34 Built-In Models)", &open)) {
        for (int k = 0; k < 3; ++k) {
            // Tab `k` shows TABS[k] and selects the Dimension with value `k`.
            const Dimension d = static_cast<Dimension>(k);
            if (k > 0) ImGui::SameLine();
            if (tight_selectable(TABS[k], s.library_tab == d)) s.library_tab = d;
        }
        ImGui::SameLine(0, 6);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Filter:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(180);
        // The filter edits the studio's string directly, so it is kept between frames and reused
        // by library_listing below.
        ImGui::InputText("##filter", &s.library_filter);

        vgap(3);
        ImGui::Separator();
        vgap(3);

        // The list takes the available height, but no less than 80 and no more than 430 points.
        // For example, 600 available gives 430, and 50 gives 80.
        const float height =
            std::min(LIBRARY_LIST_MAX_HEIGHT, std::max(ImGui::GetContentRegionAvail().y, 80.0f));
        if (ImGui::BeginChild("##library_list", ImVec2(0, height))) {
            const Dimension tab = s.library_tab;
            for (int index : library_listing(tab, s.library_filter)) {
                // Every entry has a button labelled "Load", so each needs its own ID scope.
                ImGui::PushID(index);
                if (library_entry(s, preset_card(tab, index))) {
                    switch (tab) {
                    case Dimension::Plane2D:
                        pick.plane2d = index;
                        break;
                    case Dimension::Space3D:
                        pick.space3d = index;
                        break;
                    case Dimension::Hyper4D:
                        pick.hyper4d = index;
                        break;
                    }
                }
                ImGui::PopID();
            }
        }
        // EndChild and End are called whatever BeginChild and Begin returned, as ImGui requires.
        ImGui::EndChild();
    }
    ImGui::End();

    // Closing through the title bar is stored back into the studio. The pick is applied after End,
    // so the preset changes outside the window's widget calls.
    s.library_open = open;
    // Hands over whichever Load button was clicked this frame, in the tab that was shown.
    apply_library_pick(s, pick);
}

//-----------------------------------------------------------------------------
// [SECTION] Reference window
//-----------------------------------------------------------------------------

namespace {

struct FormExample {
    const char* example;
    const char* description;
};

// Each row's example is drawn in mono green, with its description after an em dash.
constexpr FormExample EQUATION_FORMS[9] = {
    {"y = sin(3x) * exp(-0.1*x^2)", "2D explicit function (implicit multiplication supported)"},
    {"(x^2 + y^2 - 1)^3 - x^2*y^3 = 0", "2D implicit contour via Marching Squares"},
    {"x^2 + y^2 <= 9", "2D shaded inequality (<, <=, >, >=)"},
    {"r = 2.5 * cos(5*theta)", "2D polar curve using theta / θ"},
    {"[sin(3*u + t), sin(4*u)]", "2D parametric curve over u ∈ [0, u_max]"},
    {"z = 2.4 * sinc(2*r - t)", "3D smooth surface (r = √(x²+y²), rho = √(x²+y²+z²))"},
    {"sin(x)cos(y) + sin(y)cos(z) = 0", "3D implicit isosurface via Kuhn Marching Tetrahedra"},
    {"[x(u,v), y(u,v), z(u,v)]", "3D parametric surface (uses u,v) or space curve (uses u)"},
    {"max(abs(x),abs(y),abs(z),abs(w)) = 1.8", "4D hypersurface w-slice (variadic min/max)"},
};

constexpr const char* CONSTANTS_LINE =
    "Constants: pi (π), tau (τ), e, phi   ·   Variables: x, y, z, w, u, v, theta "
    "(θ), r, rho, t, a, b, c, ans";
constexpr const char* FUNCTIONS_LINE =
    "Functions: sin, cos, tan, sec, csc, cot, asin, acos, atan, atan2, sinh, cosh, tanh, asinh, acosh, "
    "atanh, "
    "sqrt (√), cbrt, abs, ln, log, log2, exp, floor, ceil, round, fract, sign, sinc, step, sq, tri, saw, "
    "sigmoid, "
    "erf, gamma, fact, j0, min(...), max(...), hypot(...), pow, mod, clamp, lerp, ifpos";
constexpr const char* SHORTCUTS_TEXT =
    "1 / 2 / 3: Switch 2D / 3D / 4D   ·   E: Equation Library   ·   Space: Play/Pause t   ·   R: Reset View\n"
    "T: Cycle Theme   ·   F12: Save PNG Screenshot   ·   Shift + Left-Drag (in 4D): Rotate XW & YW Planes";

// Example, then its description on the same line when the whole of it fits there.
void form_row(const Studio& s, const FormExample& row) {
    styled_label(row.example, FontStyle::Mono, 11.0f, ACCENT_GREEN);
    const std::string description = fmt::format("— {}", row.description);
    {
        // The description is measured in the font it will be drawn in. The TextStyle ends with
        // this block, before the label is drawn.
        TextStyle measure(FontStyle::Regular, 11.0f);
        const float width = ImGui::CalcTextSize(description.c_str()).x;
        // The description stays on the example's line only when all of it fits before the
        // content's right edge. For example, an example ending at 300 with 8 points of spacing and
        // a 200-point description reaches 508. That fits an edge at 540, so the description stays
        // on the line.
        if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= content_right_edge())
            ImGui::SameLine();
    }
    styled_label(description, FontStyle::Regular, 11.0f, TEXT_STATUS[index_of(s.theme)]);
}

} // namespace

void reference_window(Studio& s) {
    // Nothing is drawn and no window is begun while the reference is closed.
    if (!s.reference_open) return;

    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(580, 0), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Zorvane — Syntax & Controls Reference", &open)) {
        // The three cards (forms, functions and constants, shortcuts) are separated by 5-point
        // gaps.
        section_card(s, "Equation Forms", ACCENT_SKY, [&] {
            for (const FormExample& row : EQUATION_FORMS) form_row(s, row);
        });
        vgap(5);
        section_card(s, "Built-in Functions & Constants", ACCENT_VIOLET, [&] {
            styled_label(CONSTANTS_LINE, FontStyle::Mono, 11.0f);
            vgap(3);
            styled_label(FUNCTIONS_LINE, FontStyle::Mono, 10.5f, TEXT_STATUS[index_of(s.theme)]);
        });
        vgap(5);
        section_card(s, "Navigation & Shortcuts", ACCENT_AMBER,
                     [&] { styled_label(SHORTCUTS_TEXT, FontStyle::Regular, 11.0f); });
        vgap(5);
    }
    ImGui::End();
    // Like the library, the title-bar close button clears the flag here; toggle_reference and
    // close_windows set it from outside.
    s.reference_open = open;
}

} // namespace app
