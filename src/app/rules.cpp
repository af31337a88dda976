// Questions the interface asks of the studio state (see rules.h).
#include "app/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "expr/text.h"

namespace app {

// Steps to the colour after `c` in CURVE_PALETTE, wrapping from the last entry back to the first.
// A colour that is not in the palette starts the cycle again at entry 0.
Rgba next_curve_color(Rgba c) {
    constexpr size_t COUNT = std::size(CURVE_PALETTE);
    for (size_t i = 0; i < COUNT; ++i) {
        if (CURVE_PALETTE[i] == c) return CURVE_PALETTE[(i + 1) % COUNT];
    }
    return CURVE_PALETTE[0];
}

bool shows_theta_max(const FormList& forms) {
    // badge_2d reads "ERR" for rows with an error, so they never count.
    return std::any_of(forms.begin(), forms.end(),
                       [](const auto& form) { return std::strcmp(expr::badge_2d(form), "r(θ)") == 0; });
}

// Empty when the row is out of range in either the equations or their cached forms, when the row
// failed to parse, or when it is neither polar nor parametric. A range set on the row wins.
// Otherwise the range is 0 to theta_max for polar rows and 0 to u_max_2d for parametric ones.
std::optional<plot2d::ParameterRange> row_parameter_range(const Studio& s, size_t row) {
    if (row >= s.model.eqs2d.size() || row >= s.caches.forms2d.size()) return std::nullopt;
    const expr::EquationForm* form = expr::ok_ptr(s.caches.forms2d[row]);
    if (form == nullptr) return std::nullopt;
    const bool polar = form->kind == expr::FormKind::Polar;
    if (!polar && form->kind != expr::FormKind::Parametric2 && form->kind != expr::FormKind::Parametric3)
        return std::nullopt;
    return s.model.eqs2d[row].range.value_or(
        plot2d::ParameterRange{0, polar ? s.model.theta_max : s.model.u_max_2d});
}

bool shows_u_max_2d(const FormList& forms) {
    return std::any_of(forms.begin(), forms.end(), [](const auto& result) {
        const expr::EquationForm* form = expr::ok_ptr(result);
        return form &&
               (form->kind == expr::FormKind::Parametric2 || form->kind == expr::FormKind::Parametric3);
    });
}

// The flags are OR-ed over all rows, so one matching row is enough. "S(u,v)" and "C(u)" turn on
// the surface grid and uv max. "z=f" turns on only the surface grid, and "F=0" only the voxel
// grid.
Sliders3D sliders_3d(const FormList& forms) {
    Sliders3D shown;
    for (const auto& form : forms) {
        std::string_view label = expr::badge_3d(form);
        bool parametric = label == "S(u,v)" || label == "C(u)";
        shown.surface_grid |= parametric || label == "z=f";
        shown.voxel_grid |= label == "F=0";
        shown.uv_max |= parametric;
    }
    return shown;
}

// Hyper4D breaks out of the switch into the 4D return, as would any value outside the three cases.
int active_preset(const Studio& s, Dimension d) {
    switch (d) {
    case Dimension::Plane2D: return s.model.active_preset_2d;
    case Dimension::Space3D: return s.model.active_preset_3d;
    case Dimension::Hyper4D: break;
    }
    return s.model.active_preset_4d;
}

std::string library_filter_key(std::string_view filter) {
    return expr::ascii_lower(expr::trim_unicode_space(filter));
}

// The filter is trimmed and lower-cased once. An empty key lists every card. Otherwise a card
// matches when the key is a substring of its lower-cased title, category or description.
bool library_matches(const PresetCard& card, std::string_view filter) {
    const std::string key = library_filter_key(filter);
    if (key.empty()) return true;
    for (const char* field : {card.title, card.category, card.description}) {
        if (expr::ascii_lower(field).find(key) != std::string::npos) return true;
    }
    return false;
}

// Indices come back in preset order, so the listing keeps the library's own order.
std::vector<int> library_listing(Dimension d, std::string_view filter) {
    std::vector<int> listed;
    for (int i = 0; i < preset_count(d); ++i) {
        if (library_matches(preset_card(d, i), filter)) listed.push_back(i);
    }
    return listed;
}

// A parse error stored in the cache is passed on as the result's error, without evaluating
// anything.
expr::Result<double> calc_value(const Studio& s) {
    if (const expr::Expr* e = expr::ok_ptr(s.caches.calc_parsed)) return expr::eval(*e, base_vars(s));
    return expr::error_of(s.caches.calc_parsed);
}

// Checks run in a fixed order: too many terms first, then a failed integral, then the error
// estimate. Only the first that applies is reported, and an empty string means there is nothing to
// note.
std::string calc_note(const Studio& s) {
    if (!expr::is_ok(s.caches.calc_parsed)) return {};
    // The program as parsed, not optimised: an integral with constant limits is then still worked out
    // when evaluated (the optimiser folds it, and what it knew of the error with it).
    expr::ParseOptions options = parse_options(s);
    options.optimize = false;
    const expr::Result<expr::Expr> program = expr::parse(s.model.calc_input, options);
    const expr::Expr* e = expr::ok_ptr(program);
    if (!e) return {};
    expr::EvalReport report;
    expr::eval(*e, base_vars(s), report);
    if (report.too_many_terms)
        return fmt::format("a sum or product has too many terms (at most {:.0f})", expr::MAX_LOOP_TERMS);
    if (report.integral_failed) return "an integral did not converge";
    if (report.integrals > 0) return fmt::format("integral error estimate {:.1e}", report.integral_error);
    return {};
}

// Zero and magnitudes from 1e-5 up to 1e8 use fixed notation with trailing zeros stripped. For
// example, 2.5 gives "2.50000000" and then "2.5", while 3.0 gives "3." and then "3". Negative zero
// ends as "-0" and is returned as "0".
std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

    const double magnitude = std::fabs(value);
    if (value == 0.0 || (magnitude >= 1e-5 && magnitude < 1e8)) {
        std::string text = fmt::format("{:.8f}", value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        if (text.empty() || text == "-0") return "0";
        return text;
    }

    // fmt gives "d.dddddde+XX"; the exponent is shown bare: no plus sign, no leading zeros.
    std::string text = fmt::format("{:.6e}", value);
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const bool negative = text[e + 1] == '-';
    const size_t digits = text.find_first_not_of("+-0", e + 1);
    std::string exponent = digits == std::string::npos ? "0" : text.substr(digits);
    return fmt::format("{}e{}{}", mantissa, negative ? "-" : "", exponent);
}

} // namespace app
