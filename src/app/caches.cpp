// The caches (see caches.h).
//
// [SECTION] Parsing
// [SECTION] Which scenes read what
// [SECTION] Geometry
#include "app/caches.h"

#include <algorithm>
#include <type_traits>

#include "data/stats.h"
#include "render3d/surfaces.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Parsing
//-----------------------------------------------------------------------------

expr::EvalVars base_vars(const Model& m, const Caches& c) {
    // Collects the slider values and the current values of the compiled definitions; rebuild_3d
    // and rebuild_4d call it just before meshing, so each mesh is built with the values of that
    // moment.
    expr::EvalVars v;
    v.w = m.w_slice;
    v.t = m.t;
    v.a = m.a;
    v.b = m.b;
    v.c = m.c;
    v.ans = m.ans;
    v.params = c.definitions.values();
    return v;
}

// The options hold a pointer to c.definitions, so a parse resolves names against whichever
// definitions are compiled when it runs, and the options must not outlive `c`.
expr::ParseOptions parse_options(const Caches& c) {
    expr::ParseOptions options;
    options.definitions = &c.definitions;
    return options;
}

// Yields one result per row, in row order and including hidden rows, so forms[i] always belongs to
// rows[i], which the scene checks below rely on when they index both together.
FormList classify_rows(const std::vector<Equation>& rows, const expr::ParseOptions& options) {
    FormList forms;
    forms.reserve(rows.size());
    for (const Equation& row : rows) forms.push_back(expr::classify(row.text, options));
    return forms;
}

namespace {

// All three expression slots are compared, even those that a form of this kind does not evaluate.
bool same_form(const expr::EquationForm& a, const expr::EquationForm& b) {
    return a.kind == b.kind && a.relation == b.relation && expr::same_program(a.exprs[0], b.exprs[0]) &&
           expr::same_program(a.exprs[1], b.exprs[1]) && expr::same_program(a.exprs[2], b.exprs[2]);
}

// Equal results: the same message, or programs equal bit for bit.
template <class T>
bool same_result(const expr::Result<T>& a, const expr::Result<T>& b) {
    // A success never equals an error; two errors are equal when their messages are.
    if (a.index() != b.index()) return false;
    if (!expr::is_ok(a)) return expr::error_of(a) == expr::error_of(b);
    if constexpr (std::is_same_v<T, expr::EquationForm>) return same_form(expr::value_of(a), expr::value_of(b));
    else return expr::same_program(expr::value_of(a), expr::value_of(b));
}

// Replaces `target` with `next`; true when that changed a program or a message.
template <class T>
bool replace_result(expr::Result<T>& target, expr::Result<T> next) {
    // The comparison must come before the move, because `next` is moved into `target`.
    const bool changed = !same_result(target, next);
    target = std::move(next);
    return changed;
}

} // namespace

// Copies each definition row's text, in order.
std::vector<std::string> definition_texts(const Model& m) {
    std::vector<std::string> texts;
    texts.reserve(m.definitions.size());
    for (const doc::DefinitionRow& row : m.definitions) texts.push_back(row.text);
    return texts;
}

// The compiled set that is currently held is passed in with the new texts, and then the result
// replaces it.
void compile_definitions(const Model& m, Caches& c) {
    c.definitions = expr::Definitions::compile(definition_texts(m), &c.definitions, &data::list_library());
}

// Reparses everything and marks both meshes stale without comparing, unlike
// reparse_with_definitions, which only raises a flag when a result changed.
void parse_texts(const Model& m, Caches& c) {
    const expr::ParseOptions options = parse_options(c);
    c.forms2d = classify_rows(m.eqs2d, options);
    c.forms3d = classify_rows(m.eqs3d, options);
    for (size_t i = 0; i < 4; ++i) c.manifold_exprs[i] = expr::parse(m.manifold_texts[i], options);
    for (size_t i = 0; i < 2; ++i) c.complex_exprs[i] = expr::parse(m.complex_texts[i], options);
    c.slice_form = expr::classify(m.slice_text, options);
    c.calc_parsed = expr::parse(m.calc_input, options);
    c.remesh3d = true;
    c.remesh4d = true;
}

// Reparses after the definitions change and raises a remesh flag only for a scene whose results
// really differ.
void reparse_with_definitions(const Model& m, Caches& c) {
    const expr::ParseOptions options = parse_options(c);
    // The plane is sampled while painting: its rows only need their forms.
    c.forms2d = classify_rows(m.eqs2d, options);
    FormList& forms3d = c.forms3d;
    // A change in the row count alone counts as a change: going from 3 rows to 2 sets it even when
    // both kept rows compare equal, and rows added by the resize are filled in by the loop below.
    bool changed3d = forms3d.size() != m.eqs3d.size();
    forms3d.resize(m.eqs3d.size());
    // replace_result is placed to the left of &&, so it still runs for hidden rows and stores
    // their new result; only a visible row's change causes a remesh.
    for (size_t i = 0; i < m.eqs3d.size(); ++i)
        changed3d |= replace_result(forms3d[i], expr::classify(m.eqs3d[i].text, options)) && m.eqs3d[i].visible;
    if (changed3d) c.remesh3d = true;

    // All six results are always replaced, but only the texts of the current 4D representation can
    // mark the 4D mesh stale; Polytope reads none of them.
    bool manifold = false, complex = false;
    for (size_t i = 0; i < 4; ++i) manifold |= replace_result(c.manifold_exprs[i], expr::parse(m.manifold_texts[i], options));
    for (size_t i = 0; i < 2; ++i) complex |= replace_result(c.complex_exprs[i], expr::parse(m.complex_texts[i], options));
    const bool slice = replace_result(c.slice_form, expr::classify(m.slice_text, options));
    if ((m.rep4d == Rep4D::Manifold && manifold) || (m.rep4d == Rep4D::Complex && complex) ||
        (m.rep4d == Rep4D::Slice && slice))
        c.remesh4d = true;

    // The calculator line is always reparsed and has no remesh flag.
    c.calc_parsed = expr::parse(m.calc_input, options);
}

//-----------------------------------------------------------------------------
// [SECTION] Which scenes read what
//-----------------------------------------------------------------------------

namespace {

// True when any expression of the form passes `reads`.
template <class Reads>
bool form_reads(const expr::EquationForm& f, Reads reads) {
    // Only the slots that the kind uses are tested: 3 for Parametric3 and Point3, 2 for
    // Parametric2 and Point2, and for any other kind just exprs[0].
    const bool three = f.kind == expr::FormKind::Parametric3 || f.kind == expr::FormKind::Point3;
    const bool two = f.kind == expr::FormKind::Parametric2 || f.kind == expr::FormKind::Point2;
    const int count = three ? 3 : (two ? 2 : 1);
    for (int i = 0; i < count; ++i)
        if (reads(f.exprs[i])) return true;
    return false;
}

template <class Reads>
bool result_reads(const expr::Result<expr::Expr>& r, Reads reads) {
    // An error result reads nothing.
    const expr::Expr* e = expr::ok_ptr(r);
    return e && reads(*e);
}

// True when a cached scene of that dimension evaluates an expression that passes `reads`.
template <class Reads>
bool scene_3d_reads_if(const Model& m, const Caches& c, Reads reads) {
    // Requires c.forms3d to be at least as long as m.eqs3d, as both parse functions leave it; rows
    // for which shown_form returns null are skipped.
    for (size_t i = 0; i < m.eqs3d.size(); ++i) {
        const expr::EquationForm* form = shown_form(m.eqs3d[i], c.forms3d[i]);
        if (form && form_reads(*form, reads)) return true;
    }
    return false;
}

template <class Reads>
bool scene_4d_reads_if(const Model& m, const Caches& c, Reads reads) {
    // Only the current representation is checked.
    switch (m.rep4d) {
    case Rep4D::Polytope: return false; // built from radius and explode only
    case Rep4D::Manifold:
        for (const auto& r : c.manifold_exprs)
            if (result_reads(r, reads)) return true;
        return false;
    case Rep4D::Complex: return result_reads(c.complex_exprs[0], reads) || result_reads(c.complex_exprs[1], reads);
    case Rep4D::Slice: break;
    }
    // Only Slice reaches this point: it reads through the classified slice form.
    const expr::EquationForm* form = expr::ok_ptr(c.slice_form);
    return form && form_reads(*form, reads);
}

} // namespace

bool scene_3d_reads(const Model& m, const Caches& c, int var) {
    return scene_3d_reads_if(m, c, [var](const expr::Expr& e) { return e.uses(var); });
}

bool scene_4d_reads(const Model& m, const Caches& c, int var) {
    return scene_4d_reads_if(m, c, [var](const expr::Expr& e) { return e.uses(var); });
}

// Only raises flags; they are cleared by rebuild_3d and rebuild_4d when they mesh.
void remesh_readers(const Model& m, Caches& c, int var) {
    if (scene_3d_reads(m, c, var)) c.remesh3d = true;
    if (scene_4d_reads(m, c, var)) c.remesh4d = true;
}

bool scene_3d_reads_param(const Model& m, const Caches& c, int p) {
    return scene_3d_reads_if(m, c, [p](const expr::Expr& e) { return e.uses_param(p); });
}

bool scene_4d_reads_param(const Model& m, const Caches& c, int p) {
    return scene_4d_reads_if(m, c, [p](const expr::Expr& e) { return e.uses_param(p); });
}

// The same as remesh_readers, but tests whether an expression reads definition parameter `p`
// instead of a variable.
void remesh_param_readers(const Model& m, Caches& c, int p) {
    if (scene_3d_reads_param(m, c, p)) c.remesh3d = true;
    if (scene_4d_reads_param(m, c, p)) c.remesh4d = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Geometry
//-----------------------------------------------------------------------------

void rebuild_3d(const Model& m, Caches& c) {
    // The flag is cleared first, so a rebuild runs at most once per change.
    if (!c.remesh3d) return;
    c.remesh3d = false;
    const expr::EvalVars vars = base_vars(m, c);
    render3d::SurfaceSettings settings{m.surface_grid, m.voxel_grid, m.extent3d, m.u_max_3d, m.v_max_3d};
    // `only` ends up holding the last shown form, which is the sole shown form when count is 1.
    const expr::EquationForm* only = nullptr;
    size_t count = 0;
    for (size_t i = 0; i < m.eqs3d.size(); ++i) {
        if (const expr::EquationForm* form = shown_form(m.eqs3d[i], c.forms3d[i])) {
            only = form;
            ++count;
        }
    }
    // Straight into the studio's mesh: a fresh mesh per equation and a copy of it cost more than the
    // meshing at the largest grids. One equation replaces the mesh (an isosurface then writes over
    // the old triangles without clearing them first); several are appended one after another.
    if (count == 1) {
        // With no shown row, count is 0 and the else branch runs: the mesh is cleared and nothing
        // is appended, leaving it empty.
        render3d::mesh_for_form_into(c.mesh3d, *only, vars, settings);
    } else {
        c.mesh3d.clear();
        for (size_t i = 0; i < m.eqs3d.size(); ++i)
            if (const expr::EquationForm* form = shown_form(m.eqs3d[i], c.forms3d[i]))
                render3d::append_mesh_for_form(c.mesh3d, *form, vars, settings);
    }
    c.mesh3d.fit(); // the lists keep the room of the largest model so far
}

void rebuild_4d(const Model& m, Caches& c) {
    // The 4D geometry holds only the result of the current representation.
    if (!c.remesh4d) return;
    c.remesh4d = false;
    const expr::EvalVars vars = base_vars(m, c);
    switch (m.rep4d) {
    case Rep4D::Polytope:
        c.polytope_geometry = poly4d::build_polytope(m.polytope, m.radius_a, m.explode);
        break;
    case Rep4D::Manifold: {
        const expr::Expr* e[4];
        for (int i = 0; i < 4; ++i) e[i] = expr::ok_ptr(c.manifold_exprs[i]);
        // If any of the four expressions failed to parse, the grid is emptied rather than keeping
        // a stale surface.
        if (e[0] && e[1] && e[2] && e[3])
            c.manifold_grid = poly4d::sample_manifold(*e[0], *e[1], *e[2], *e[3], vars, m.mesh_grid4d, m.u_max_4d,
                                                      m.v_max_4d);
        else c.manifold_grid = poly4d::ManifoldGrid{};
        break;
    }
    case Rep4D::Complex: {
        const expr::Expr* re = expr::ok_ptr(c.complex_exprs[0]);
        const expr::Expr* im = expr::ok_ptr(c.complex_exprs[1]);
        // Both the real and the imaginary parts must parse; otherwise the grid is emptied.
        if (re && im) c.manifold_grid = poly4d::sample_complex(*re, *im, vars, m.mesh_grid4d, m.extent4d);
        else c.manifold_grid = poly4d::ManifoldGrid{};
        break;
    }
    case Rep4D::Slice:
        // Filled in place: a sweeping slice rebuilds every frame and keeps its capacity.
        poly4d::slice_mesh_into(c.slice_mesh, m.slice_text, c.slice_form, vars, m.voxel_grid4d, m.extent4d,
                                render3d::ISOSURFACE_MAX_CELLS, &c.definitions);
        break;
    }
}

// Only the shown dimension is rebuilt; the other dimension's flag stays set until that dimension
// is shown.
void build_geometry(const Model& m, Caches& c) {
    // The plane has no cached geometry: it is sampled while painting.
    if (m.dimension == Dimension::Space3D) rebuild_3d(m, c);
    else if (m.dimension == Dimension::Hyper4D) rebuild_4d(m, c);
}

// Uses the same conditions as build_geometry, so this is true exactly when a call to it would
// rebuild something.
bool geometry_stale(const Model& m, const Caches& c) {
    return (m.dimension == Dimension::Space3D && c.remesh3d) || (m.dimension == Dimension::Hyper4D && c.remesh4d);
}

} // namespace app
