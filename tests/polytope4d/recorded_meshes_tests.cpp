// Every mesher's output against digests of the triangle lists recorded before meshes shared their
// vertices: the same triangles in the same order with the same corner values, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/mesh_digest.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "render3d/surfaces.h"

namespace {

expr::Expr parse_or_empty(const char* text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

// Holds a name and a deferred builder, so each mesh is built only inside the test loop, one at a
// time.
struct Case {
    const char* name;
    std::function<render3d::Mesh3D()> build;
};

// Isosurfaces (at the export limit, through exact grid zeros, with holes, reading theta and t),
// explicit and parametric surfaces, a broken space curve, a manifold and a complex surface with holes,
// every polytope with and without faces and discs, both kinds of w-slice, and equations appended in turn.
std::vector<Case> cases() {
    constexpr double TAU = 2 * std::numbers::pi, PI = std::numbers::pi;
    using render3d::Mesh3D;
    // Each factory captures its arguments by copy into the closure it returns, so the closure
    // stays valid after cases() returns.
    auto iso = [](const char* f, int R, int max_cells, double E, double t = 0) {
        return [=] {
            expr::EvalVars v;
            v.t = t;
            return render3d::isosurface(parse_or_empty(f), v, R, E, max_cells);
        };
    };
    auto param = [](const char* x, const char* y, const char* z, int R, double um, double vm) {
        return [=] {
            return render3d::parametric(parse_or_empty(x), parse_or_empty(y), parse_or_empty(z), {}, R, um,
                                        vm);
        };
    };
    // Every polytope case uses a = 1.3 and the default rotation, and varies only the explode
    // amount and the two switches.
    auto polytope = [](int index, double b, bool faces, bool vertices) {
        return [=] {
            return poly4d::polytope_mesh(poly4d::build_polytope(index, 1.3, b), poly4d::ROTATION4D_DEFAULT,
                                         faces, vertices);
        };
    };
    // Slices use the export cell cap, and each one classifies its own text.
    auto slice = [](const char* text, double w, int R, double E) {
        return [=] {
            expr::EvalVars v;
            v.w = w;
            return poly4d::slice_mesh(text, expr::classify(text), v, R, E,
                                      render3d::ISOSURFACE_EXPORT_MAX_CELLS);
        };
    };
    // The order here must match the recorded table, because the test pairs the two lists by index.
    return {
        {"gyroid 160", iso("sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)", 160, 160, 4.8)},
        {"gyroid grid zeros",
         iso("sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x)", 44, 44, 3.2)},
        {"sphere with holes", iso("x^2 + y^2 + z^2 - 4 + 0*sqrt(1.2 - abs(x))", 36, 44, 3.0)},
        {"theta and t", iso("x^2 + y^2 + z^2 - 4 + 0.5*sin(3*theta + t)", 90, 160, 3.0, 0.4)},
        {"sphere through grid points", iso("x^2 + y^2 + z^2 - 4", 24, 44, 4.0)},
        {"ripple 300",
         [] {
             return render3d::explicit_surface(
                 parse_or_empty("3*sin(sqrt(x^2 + y^2))/(sqrt(x^2 + y^2)) + 0*sqrt(y + 3)"), {}, 300, 4.8,
                 400);
         }},
        {"poles", [] { return render3d::explicit_surface(parse_or_empty("1/(x*y)"), {}, 60, 4.5); }},
        {"torus 96", param("(2 + cos(v))*cos(u)", "(2 + cos(v))*sin(u)", "sin(v)", 96, TAU, TAU)},
        {"sphere 60", param("2*sin(v)*cos(u)", "2*sin(v)*sin(u)", "2*cos(v)", 60, TAU, PI)},
        {"broken helix", param("cos(u)", "sin(u)", "u/3 + 0*sqrt(abs(u - 3) - 0.5)", 60, TAU, TAU)},
        {"clifford torus",
         [] {
             // The same Clifford torus as in the manifold tests, at resolution 60, but under the
             // default rotation instead of zero rotation.
             const expr::Expr x = parse_or_empty("1.55*cos(u)"), y = parse_or_empty("1.55*sin(u)"),
                              z = parse_or_empty("1.55*cos(v)"), w = parse_or_empty("1.55*sin(v)");
             return poly4d::manifold_mesh(poly4d::sample_manifold(x, y, z, w, {}, 60, TAU, TAU),
                                          poly4d::ROTATION4D_DEFAULT);
         }},
        {"complex with holes",
         [] {
             // 1/x is infinite on the x = 0 column, and the out-of-range cap removes more samples
             // around it.
             return poly4d::manifold_mesh(
                 poly4d::sample_complex(parse_or_empty("1/x"), parse_or_empty("2*x*y"), {}, 40, 3.0),
                 poly4d::ROTATION4D_DEFAULT);
         }},
        {"tesseract", polytope(0, 0, true, true)},
        {"exploded tesseract", polytope(0, 0.32, true, true)},
        {"16-cell struts", polytope(1, 0, false, false)},
        {"24-cell", polytope(2, 0, true, false)},
        {"5-cell", polytope(3, 0, false, true)},
        {"hypersphere slice", slice("x^2 + y^2 + z^2 + w^2 = 4", 0.8, 22, 2.6)},
        {"explicit w slice", slice("w = x^2 + y^2 + z^2", 0.8, 40, 2.6)},
        {"two equations",
         [] {
             // Appends three forms into one mesh in turn. The digest covers the combined output,
             // so reordering these calls would change it.
             render3d::SurfaceSettings s;
             Mesh3D m;
             render3d::append_mesh_for_form(m, expr::value_of(expr::classify("z = x*y/4")), {}, s);
             render3d::append_mesh_for_form(m, expr::value_of(expr::classify("x^2 + y^2 + z^2 = 9")), {}, s);
             render3d::append_mesh_for_form(m, expr::value_of(expr::classify("[cos(u), sin(u), u/4]")), {},
                                            s);
             return m;
         }},
    };
}
} // namespace

TEST(RecordedMeshes, EveryMesherGivesTheTrianglesItGaveBeforeVerticesWereShared) {
    struct Recorded {
        const char* name;
        uint64_t digest;
        size_t triangles;
    };
    // Name, digest and triangle count for each case. Strut-only, disc-only and broken-curve cases
    // record zero triangles but still have a digest to match.
    const Recorded recorded[] = {
        {"gyroid 160", 0x4d87607dfdf0b0b5ull, 1097472},
        {"gyroid grid zeros", 0x60b960511f897610ull, 79872},
        {"sphere with holes", 0xb92df318609de4a4ull, 9336},
        {"theta and t", 0x8cded1ac94131de5ull, 104316},
        {"sphere through grid points", 0xd2c5447ffbf20da2ull, 3984},
        {"ripple 300", 0x74395df80eb2e8afull, 145792},
        {"poles", 0x48288e2db05a74afull, 6704},
        {"torus 96", 0xbfa77a735d11ea82ull, 18432},
        {"sphere 60", 0x5370e8c88c05edacull, 7200},
        {"broken helix", 0xa697764805f71bc0ull, 0},
        {"clifford torus", 0x2b890d9a8aa90139ull, 7200},
        {"complex with holes", 0x75dd227c39a86884ull, 2888},
        {"tesseract", 0xcdba4981461199cfull, 48},
        {"exploded tesseract", 0x42a66e0726fd63fcull, 96},
        {"16-cell struts", 0x2c98d75b8e0276d9ull, 0},
        {"24-cell", 0xb23d8dc0ce420fe1ull, 96},
        {"5-cell", 0xf715338ebf1919fdull, 0},
        {"hypersphere slice", 0xa3b15d849d14b129ull, 6624},
        {"explicit w slice", 0x5d052f02db23f0d4ull, 5184},
        {"two equations", 0xf8c5315d35ba2251ull, 13536},
    };
    const std::vector<Case> all = cases();
    // A case added to one list but not the other fails here before any mesh is built.
    ASSERT_EQ(all.size(), std::size(recorded));
    for (size_t i = 0; i < all.size(); ++i) {
        // Stops on a name mismatch, so a misaligned table cannot report the wrong case's digest.
        ASSERT_STREQ(all[i].name, recorded[i].name);
        const render3d::Mesh3D mesh = all[i].build();
        EXPECT_EQ(mesh.triangles.size(), recorded[i].triangles) << all[i].name;
        EXPECT_EQ(testing_support::mesh_digest(mesh), recorded[i].digest) << all[i].name;
    }
}
