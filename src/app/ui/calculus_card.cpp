// The "Calculus & Root Analysis" card: the definite integral read-out is of the first graph y = f(x).
#include "app/ui/calculus_card.h"


#include "app/ui/widgets.h"
#include "plot2d/calculus.h"
#include "plot2d/plot.h"

namespace app {

namespace {

// The expression of the first visible, error-free row that is a graph of x; null when none.
const expr::Expr* first_function_of_x(const Studio& s) {
    for (size_t i = 0; i < s.model.eqs2d.size(); ++i) {
        const expr::EquationForm* form = shown_form(s.model.eqs2d[i], s.caches.forms2d[i]);
        const expr::Expr* f = nullptr;
        if (form && plot2d::function_of_x(*form, &f)) return f;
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
    switch_checkbox(s, ROOTS, Switch::RootsExtrema);
    row.place(checkbox_width(INTERSECTIONS));
    switch_checkbox(s, INTERSECTIONS, Switch::Intersections);
    row.place(checkbox_width(INTEGRAL));
    switch_checkbox(s, INTEGRAL, Switch::Integral);

    if (s.model.show_integral) {
        vgap(3);
        setting_slider(s, "x₁ lower", Setting::IntegralLower);
        setting_slider(s, "x₂ upper", Setting::IntegralUpper);
        if (const expr::Expr* f = first_function_of_x(s)) {
            const auto result = plot2d::integrate(*f, base_vars(s), s.model.integral_a, s.model.integral_b);
            const int th = index_of(s.model.theme);
            if (result) styled_label(plot2d::integral_summary(result), FontStyle::Mono, 11.5f, TEXT_SKY[th]);
            else styled_label(plot2d::integral_summary(result), FontStyle::Regular, 11.0f, TEXT_AMBER[th]);
        }
    }
    ImGui::PopID();
}

} // namespace app
