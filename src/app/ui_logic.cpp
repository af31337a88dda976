// Rules behind the editor, library and calculator widgets (see ui_logic.h).
#include "app/ui_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "expr/text.h"
#include "polytope4d/polytope.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Equation lists
//-----------------------------------------------------------------------------

Rgba next_curve_color(Rgba c) {
    // Linear search of the 8 palette slots; the first match wins, and a match at slot 7 gives (7 +
    // 1) % 8 = 0, so the cycle wraps to the first colour.
    for (size_t i = 0; i < 8; ++i) {
        if (CURVE_PALETTE[i] == c) return CURVE_PALETTE[(i + 1) % 8];
    }
    return CURVE_PALETTE[0];
}

void cycle_color(Rgba& c) { c = next_curve_color(c); }

void set_equation_text(Equation& e, std::string text) {
    // Classify before moving, because after the move `text` is left in a moved-from state and
    // classifying it would lose the new form.
    e.form = expr::classify(text);
    e.text = std::move(text);
}

void add_equation_2d(Studio& s) {
    // The colour index comes from the count before push_back, so with 9 rows already present the
    // new row gets CURVE_PALETTE[9 % 8] = CURVE_PALETTE[1].
    s.eqs2d.push_back(make_equation("y = cos(x)", CURVE_PALETTE[s.eqs2d.size() % 8]));
    // After push_back, size() - 1 is the new row's index.
    s.selected_eq2d = s.eqs2d.size() - 1;
}

void add_equation_3d(Studio& s) {
    s.eqs3d.push_back(make_equation("z = 0", CURVE_PALETTE[s.eqs3d.size() % 8]));
    s.remesh3d = true;
}

void remove_equation(Studio& s, size_t i) {
    if (i >= s.eqs2d.size()) return;
    s.eqs2d.erase(s.eqs2d.begin() + static_cast<std::ptrdiff_t>(i));
    // The selection is only clamped, not shifted. With 3 rows, selection 2 and row 0 removed, it
    // becomes min(2, 1) = 1. A selection of 0 stays on index 0, which is now a different row.
    s.selected_eq2d = s.eqs2d.empty() ? 0 : std::min(s.selected_eq2d, s.eqs2d.size() - 1);
}

void remove_equation_3d(Studio& s, size_t i) {
    if (i >= s.eqs3d.size()) return;
    s.eqs3d.erase(s.eqs3d.begin() + static_cast<std::ptrdiff_t>(i));
    s.remesh3d = true;
}

void insert_text(Studio& s, const char* text) {
    // An empty list leaves selected_eq2d at 0, so this guard also covers the no-rows case.
    if (s.selected_eq2d >= s.eqs2d.size()) return;
    Equation& e = s.eqs2d[s.selected_eq2d];
    // The whole concatenated text is classified again, not just the appended piece.
    set_equation_text(e, e.text + text);
}

bool shows_theta_max(const std::vector<Equation>& eqs) {
    // badge_2d reads "ERR" for rows with an error, so they never count.
    return std::any_of(eqs.begin(), eqs.end(),
                       [](const Equation& e) { return std::strcmp(expr::badge_2d(e.form), "r(θ)") == 0; });
}

bool shows_u_max_2d(const std::vector<Equation>& eqs) {
    return std::any_of(eqs.begin(), eqs.end(), [](const Equation& e) {
        // ok_ptr yields null for a row whose form failed to classify, so error rows never enable
        // the slider.
        const expr::EquationForm* form = expr::ok_ptr(e.form);
        return form &&
               (form->kind == expr::FormKind::Parametric2 || form->kind == expr::FormKind::Parametric3);
    });
}

Sliders3D sliders_3d(const std::vector<Equation>& eqs) {
    Sliders3D shown;
    for (const Equation& e : eqs) {
        std::string_view label = expr::badge_3d(e.form);
        bool parametric = label == "S(u,v)" || label == "C(u)";
        // The flags are OR-ed over every row, so an empty list leaves all three false.
        shown.surface_grid |= parametric || label == "z=f";
        shown.voxel_grid |= label == "F=0";
        shown.uv_max |= parametric;
    }
    return shown;
}

//-----------------------------------------------------------------------------
// [SECTION] 4D representation
//-----------------------------------------------------------------------------

void set_rep4d(Studio& s, uint8_t rep) {
    // Out-of-range values saturate, for example rep 7 becomes 3 ("w-Slice").
    s.rep4d = std::min<uint8_t>(rep, 3);
    s.remesh4d = true;
    // Only opacities far from the new representation's taste are moved, so a value the user
    // tuned in the middle of the range survives switching back and forth.
    if (s.rep4d == 0) {
        // Opacities from 0.5 to 0.65 fall through both branches untouched. For example, 0.6
        // survives switching into and out of the polytope view.
        if (s.face_opacity > 0.65f) s.face_opacity = 0.34f;
    } else if (s.face_opacity < 0.5f) {
        s.face_opacity = 0.86f;
    }
}

void pick_polytope(Studio& s, uint8_t index) {
    // Clamping keeps the POLYTOPES lookup below inside entries 0..3.
    s.polytope = std::min<uint8_t>(index, 3);
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[s.polytope];
    s.model_title = info.name;
    s.model_formula = fmt::format("{}   ·   Schläfli {}", info.formula, info.symbol);
    s.remesh4d = true;
}

void set_manifold_text(Studio& s, size_t i, std::string text) {
    // Only manifold_texts is bounds-checked, so manifold_exprs must be at least as long for index
    // i to be valid.
    if (i >= s.manifold_texts.size()) return;
    // Parse before moving `text`, for the same reason as in set_equation_text.
    s.manifold_exprs[i] = expr::parse(text);
    s.manifold_texts[i] = std::move(text);
    s.remesh4d = true;
}

void set_complex_text(Studio& s, size_t i, std::string text) {
    // As with the manifold texts, complex_exprs must be at least as long as complex_texts.
    if (i >= s.complex_texts.size()) return;
    s.complex_exprs[i] = expr::parse(text);
    s.complex_texts[i] = std::move(text);
    s.remesh4d = true;
}

void set_slice_text(Studio& s, std::string text) {
    s.slice_form = expr::classify(text);
    s.slice_text = std::move(text);
    s.remesh4d = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Library
//-----------------------------------------------------------------------------

std::string library_filter_key(std::string_view filter) {
    return expr::ascii_lower(expr::trim_unicode_space(filter));
}

bool library_matches(const PresetCard& card, std::string_view filter) {
    // The key is rebuilt on every call, so library_listing trims and lowers the filter once per
    // preset.
    const std::string key = library_filter_key(filter);
    if (key.empty()) return true;
    // Matching is a plain substring test on the lowered fields, so a key of "sph" matches a title
    // containing "Sphere".
    for (const char* field : {card.title, card.category, card.description}) {
        if (expr::ascii_lower(field).find(key) != std::string::npos) return true;
    }
    return false;
}

std::vector<int> library_listing(Dimension d, std::string_view filter) {
    std::vector<int> listed;
    for (int i = 0; i < preset_count(d); ++i) {
        if (library_matches(preset_card(d, i), filter)) listed.push_back(i);
    }
    return listed;
}

// Each optional is checked in turn. If more than one is set, every set preset is applied, and the
// last one (4D over 3D over 2D) decides `dimension`.
void apply_library_pick(Studio& s, const LibraryPick& pick) {
    if (pick.plane2d) {
        s.dimension = Dimension::Plane2D;
        apply_preset_2d(s, *pick.plane2d);
        s.library_open = false;
    }
    if (pick.space3d) {
        s.dimension = Dimension::Space3D;
        apply_preset_3d(s, *pick.space3d);
        s.library_open = false;
    }
    if (pick.hyper4d) {
        s.dimension = Dimension::Hyper4D;
        apply_preset_4d(s, *pick.hyper4d);
        s.library_open = false;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Calculator
//-----------------------------------------------------------------------------

void set_calc_input(Studio& s, std::string text) {
    s.calc_parsed = expr::parse(text);
    s.calc_input = std::move(text);
}

expr::Result<double> calc_value(const Studio& s) {
    // Evaluates only a successfully parsed expression, using the variables from base_vars(s).
    if (const expr::Expr* e = expr::ok_ptr(s.calc_parsed)) return expr::eval(*e, base_vars(s));
    // When the parse failed, its stored error is returned instead of a value.
    return expr::error_of(s.calc_parsed);
}

bool push_calc_result(Studio& s) {
    const expr::Result<double> value = calc_value(s);
    // The check happens before any assignment, so a rejected push leaves ans, the tape and both
    // remesh flags unchanged.
    if (!expr::is_ok(value) || !std::isfinite(expr::value_of(value))) return false;
    s.ans = expr::value_of(value);
    s.calc_tape.push_back({s.calc_input, s.ans});
    // The tape grows by one per push, so it holds at most 17 entries here. Erasing from the front
    // up to end - 16 then drops the single oldest one.
    if (s.calc_tape.size() > CALC_TAPE_LIMIT)
        s.calc_tape.erase(s.calc_tape.begin(),
                          s.calc_tape.end() - static_cast<std::ptrdiff_t>(CALC_TAPE_LIMIT));
    s.calc_parsed = expr::parse(s.calc_input);
    // Cached 3D and 4D meshes whose expressions read ans would otherwise keep the old value.
    if (scene_3d_reads(s, expr::VAR_ANS)) s.remesh3d = true;
    // scene_4d_reads checks whether the 4D scene uses the ans variable; only then is the 4D mesh
    // rebuilt.
    if (scene_4d_reads(s, expr::VAR_ANS)) s.remesh4d = true;
    return true;
}

} // namespace app
