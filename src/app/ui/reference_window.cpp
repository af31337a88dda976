// The syntax and controls reference window (F1).
#include "app/ui/reference_window.h"

#include <fmt/format.h>

#include "app/ui/layout.h"
#include "app/ui/widgets.h"

namespace app {

namespace {

// Holds one reference row: an example drawn in the mono font, then its description.
struct FormExample {
    const char* example;
    const char* description;
};

// The nine equation forms are drawn in this order by form_row under "Equation Forms".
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

// Restriction, piecewise, condition and calculus syntax, drawn under their own card.
constexpr FormExample LANGUAGE_FORMS[7] = {
    {"y = x^2 {x > 0}", "restriction: undefined where the condition fails (after any expression or relation)"},
    {"{x < 0: -x, x < 1: x^2, 1}", "piecewise: the first true condition's value; a last plain value is the default"},
    {"x^2 + y^2 < 4 and 0 < y < x", "conditions: comparisons, chains, and / or / not, parentheses; a row is a region"},
    {"f'(x), f''(x), diff(x^2 sin(x), x, 2)", "exact derivatives of user functions and of any expression"},
    {"sum(sin((2k-1)x)/(2k-1), k, 1, 25)", "sum and prod over an integer k from a to b (at most 10^6 terms)"},
    {"int(exp(-u^2), u, 0, x)", "definite integral; limits may depend on x, y, t, ... (infinite ones too)"},
    {"besselj(n, x), lowergamma(a, x)", "special functions: order or parameter first"},
};

// Drawn as one mono label in the built-in functions card, above FUNCTIONS_LINE.
constexpr const char* CONSTANTS_LINE =
    "Constants: pi (π), tau (τ), e, phi   ·   Variables: x, y, z, w, u, v, theta "
    "(θ), r, rho, t, a, b, c, ans";
// The '\n' splits the ordinary functions from the special ones, giving two lines inside a single
// label.
constexpr const char* FUNCTIONS_LINE =
    "Functions: sin, cos, tan, sec, csc, cot, asin, acos, atan, atan2, sinh, cosh, tanh, asinh, acosh, "
    "atanh, "
    "sqrt (√), cbrt, abs, ln, log, log2, exp, floor, ceil, round, fract, sign, sinc, step, sq, tri, saw, "
    "sigmoid, "
    "erf, gamma, fact, j0, min(...), max(...), hypot(...), pow, mod, clamp, lerp, ifpos\n"
    "Special: erfc, erfinv, besselj, bessely, besseli, besselk, airyai, airybi, ei, si, ci, shi, chi, li, "
    "lambertw, zeta, digamma, polygamma, lngamma, lowergamma, uppergamma, ellipk, ellipe, fresnels, fresnelc";
// Each '\n' in this and the next two texts starts a new line within one label.
constexpr const char* SHORTCUTS_TEXT =
    "1 / 2 / 3: Switch 2D / 3D / 4D   ·   E: Equation Library   ·   Space: Play/Pause t   ·   R: Reset View\n"
    "T: Cycle Theme   ·   F12: Save PNG Screenshot   ·   Shift + Left-Drag (in 4D): Rotate XW & YW Planes";
constexpr const char* DOCUMENT_SHORTCUTS_TEXT =
    "Ctrl+N: New   ·   Ctrl+O: Open   ·   Ctrl+S: Save   ·   Ctrl+Shift+S: Save As\n"
    "Ctrl+Z: Undo   ·   Ctrl+Shift+Z / Ctrl+Y: Redo   ·   Ctrl+Shift+E: Export";
// Space is Play here, so Enter (not Space) presses the control the keyboard has reached.
constexpr const char* KEYBOARD_TEXT =
    "Tab / Shift+Tab: Next / Previous Field   ·   Arrows: Move Between Controls   ·   "
    "Enter: Press Control, Commit Field\n"
    "Ctrl+Tab: Switch Window   ·   Esc: Leave Field, Close Windows   ·   F1: This Reference";

// Example, then its description on the same line when the whole of it fits there.
void form_row(const Studio& s, const FormExample& row) {
    // The example's colour comes from the current theme through index_of.
    styled_label(row.example, FontStyle::Mono, 11.0f, TEXT_GREEN[index_of(s.model.theme)]);
    const std::string description = fmt::format("— {}", row.description);
    {
        // The description is measured with the same font and size it is drawn with, so the fit
        // test matches what is painted. The scope ends before the label is drawn.
        TextStyle measure(FontStyle::Regular, 11.0f);
        const float width = ImGui::CalcTextSize(description.c_str()).x;
        // The description stays on the example's line only if the example's right edge plus the
        // spacing plus the description fits. For example, 300 + 8 + 250 = 558 is at most an edge
        // at 560, so SameLine is used; otherwise the description wraps to its own line.
        if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= content_right_edge())
            ImGui::SameLine();
    }
    styled_label(description, FontStyle::Regular, 11.0f, TEXT_STATUS[index_of(s.model.theme)]);
}

} // namespace

void reference_window(Studio& s) {
    if (!s.ui.reference_open) return;

    // Begin clears `open` when the window's close button is pressed. It is copied back to
    // reference_open at the end.
    bool open = true;
    const FloatingPlace place = floating_place(FloatingWindow::Reference, ImVec2(580, 0));
    // Position and size apply only the first time the window appears, so later moves and resizes
    // are kept.
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
    // The built-in scrollbar is off because overlay_scrollbar draws one over the content after the
    // last card.
    if (ImGui::Begin("Zorvane — Syntax & Controls Reference", &open, ImGuiWindowFlags_NoScrollbar)) {
        section_card(s, "Equation Forms", ACCENT_SKY, [&] {
            for (const FormExample& row : EQUATION_FORMS) form_row(s, row);
        });
        vgap(5);
        section_card(s, "Restrictions, Piecewise & Calculus", ACCENT_GREEN, [&] {
            for (const FormExample& row : LANGUAGE_FORMS) form_row(s, row);
        });
        vgap(5);
        section_card(s, "Built-in Functions & Constants", ACCENT_VIOLET, [&] {
            styled_label(CONSTANTS_LINE, FontStyle::Mono, 11.0f);
            vgap(3);
            styled_label(FUNCTIONS_LINE, FontStyle::Mono, 10.5f, TEXT_STATUS[index_of(s.model.theme)]);
        });
        vgap(5);
        section_card(s, "Navigation & Shortcuts", ACCENT_AMBER,
                     [&] {
                         styled_label(SHORTCUTS_TEXT, FontStyle::Regular, 11.0f);
                         styled_label(DOCUMENT_SHORTCUTS_TEXT, FontStyle::Regular, 11.0f);
                         styled_label(KEYBOARD_TEXT, FontStyle::Regular, 11.0f);
                     });
        vgap(5);
        overlay_scrollbar();
    }
    // End is called whether or not Begin returned true, as ImGui requires.
    ImGui::End();
    s.ui.reference_open = open;
}

} // namespace app
