// Caches: what the studio builds from its work (the Model) and uses to paint and measure it: the compiled
// definitions, every text parsed, the meshes and sampled grids of the 3D and 4D scenes.
//
// They are never edited directly. The edit layer keeps the parsed texts in step with the Model and raises
// a remesh flag when a cached scene no longer matches what it was built from; step_frame rebuilds the
// flagged geometry of the dimension shown (build_geometry) before anything is painted. Everything here
// takes the Model and the Caches as values, so an export builds caches of its own the same way.
//
// [SECTION] Values
// [SECTION] Parsing
// [SECTION] Which scenes read what
// [SECTION] Geometry
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/types.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "render3d/mesh.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Values
//-----------------------------------------------------------------------------

using doc::Equation;

// The classifications of a list's rows, row for row.
using FormList = std::vector<expr::Result<expr::EquationForm>>;
// The form of a row that is shown and has no error; null otherwise.
inline const expr::EquationForm* shown_form(const Equation& row, const expr::Result<expr::EquationForm>& form) {
    return row.visible ? expr::ok_ptr(form) : nullptr;
}

struct Caches {
    // The definitions table every text of every mode is parsed with (compiled from the Model's rows).
    expr::Definitions definitions;
    FormList forms2d, forms3d; // eqs2d[i], eqs3d[i] classified
    std::array<expr::Result<expr::Expr>, 4> manifold_exprs;
    std::array<expr::Result<expr::Expr>, 2> complex_exprs;
    expr::Result<expr::EquationForm> slice_form;
    expr::Result<expr::Expr> calc_parsed;
    // Geometry of the 3D and 4D scenes; a flag says the geometry no longer matches what it is built from.
    bool remesh3d = true, remesh4d = true;
    render3d::Mesh3D mesh3d;
    poly4d::Polytope4D polytope_geometry;
    poly4d::ManifoldGrid manifold_grid; // manifold and complex surface samples
    render3d::Mesh3D slice_mesh;
};

//-----------------------------------------------------------------------------
// [SECTION] Parsing
//-----------------------------------------------------------------------------

// Base evaluation values of every view: t, a, b, c, ans of the Model, w = w_slice, the user parameters'
// values, the rest 0.
expr::EvalVars base_vars(const Model& m, const Caches& c);
// How every text is parsed: the default options with the compiled definitions.
expr::ParseOptions parse_options(const Caches& c);

// Every row classified with `options`.
FormList classify_rows(const std::vector<Equation>& rows, const expr::ParseOptions& options);
// The texts of the Model's definitions rows.
std::vector<std::string> definition_texts(const Model& m);
// Compiles the Model's definitions (a slider whose name was a slider in the table before keeps its
// parameter index, so programs reading it stay the same).
void compile_definitions(const Model& m, Caches& c);
// Parses every text of the Model with the compiled definitions: equation rows, manifold, complex and
// slice texts, the calculator. Both scenes are flagged.
void parse_texts(const Model& m, Caches& c);
// The same after the definitions were compiled again, flagging only the scenes one of whose texts now
// gives another program or message.
void reparse_with_definitions(const Model& m, Caches& c);

//-----------------------------------------------------------------------------
// [SECTION] Which scenes read what
//-----------------------------------------------------------------------------

// True when a cached scene of that dimension evaluates an expression that reads `var`
// (3D: visible, error-free rows; 4D: the current representation's expressions).
bool scene_3d_reads(const Model& m, const Caches& c, int var);
bool scene_4d_reads(const Model& m, const Caches& c, int var);
// Raises the remesh flag of every cached scene that reads `var` (after its value changed).
void remesh_readers(const Model& m, Caches& c, int var);
// The same for user parameter p (a slider of the definitions, read directly or through definitions).
bool scene_3d_reads_param(const Model& m, const Caches& c, int p);
bool scene_4d_reads_param(const Model& m, const Caches& c, int p);
void remesh_param_readers(const Model& m, Caches& c, int p);

//-----------------------------------------------------------------------------
// [SECTION] Geometry
//-----------------------------------------------------------------------------

// Each works only when its remesh flag is set, and clears it.
void rebuild_3d(const Model& m, Caches& c);
void rebuild_4d(const Model& m, Caches& c);
// The geometry of the dimension shown, rebuilt where flagged (the plane is sampled while painting).
void build_geometry(const Model& m, Caches& c);
// True when the dimension shown has flagged geometry that build_geometry would rebuild.
bool geometry_stale(const Model& m, const Caches& c);

} // namespace app
