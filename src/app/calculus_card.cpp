// Body of the "Calculus & Root Analysis" card: the three calculus switches and the definite
// integral read-out of the first graph y = f(x) in the 2D list.
#include <fmt/format.h>
#include <imgui.h>

#include "app/ui.h"
#include "app/ui_flow.h"
#include "app/widgets.h"
#include "plot2d/plot.h"

namespace app {

namespace {

// The expression of the first visible, error-free row that is a graph of x; null when none.
const expr::Expr* first_function_of_x(const Studio& s) {
    for (const Equation& e : s.eqs2d) {
        const expr::EquationForm* form = expr::ok_ptr(e.form);
        const expr::Expr* f = nullptr;
        if (e.visible && form && plot2d::function_of_x(*form, &f)) return f;
    }
    return nullptr;
}

} // namespace

void calculus_card(Studio& s) {
    ImGui::PushID("calculus");
    static constexpr const char* ROOTS = "Roots & Extrema";
    static constexpr const char* INTERSECTIONS = "Intersections";
    static constexpr const char* INTEGRAL = "Integral ∫ f(x)dx";
    FlowRow row;
    row.place(checkbox_width(ROOTS));
    ImGui::Checkbox(ROOTS, &s.show_roots_extrema);
    row.place(checkbox_width(INTERSECTIONS));
    ImGui::Checkbox(INTERSECTIONS, &s.show_intersections);
    row.place(checkbox_width(INTEGRAL));
    ImGui::Checkbox(INTEGRAL, &s.show_integral);

    if (s.show_integral) {
        vgap(3);
        slider_double("x₁ lower", &s.integral_a, -10.0, 10.0);
        slider_double("x₂ upper", &s.integral_b, -10.0, 10.0);
        if (const expr::Expr* f = first_function_of_x(s)) {
            if (auto result = plot2d::integrate(*f, base_vars(s), s.integral_a, s.integral_b)) {
                styled_label(fmt::format("∫ f(x) dx = {:.6f}    ·    Arc L = {:.6f}", result->integral,
                                         result->arc_length),
                             FontStyle::Mono, 11.5f, ACCENT_SKY);
            } else {
                styled_label("Integral undefined (pole/discontinuity in interval)", FontStyle::Regular, 11.0f,
                             ACCENT_AMBER);
            }
        }
    }
    ImGui::PopID();
}

} // namespace app
