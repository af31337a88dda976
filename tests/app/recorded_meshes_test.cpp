// The mesh every 3D and 4D model shows, at its own grids and at the sliders' largest, against digests of
// the triangle lists recorded before meshes shared their vertices.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/model_builder.h"
#include "app/catalog.h"
#include "app/studio.h"
#include "common/mesh_digest.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"

// Walks every 3D and then every 4D preset in catalog order, first at the model's own grid sizes
// and then at the largest ones, and compares the shown mesh's triangle count and digest with the
// next entry of the table.
TEST(RecordedMeshes, EveryModelShowsTheTrianglesItShowedBeforeVerticesWereShared) {
    // One expected result: the preset id at this position, whether the largest grids are set, and
    // the shown mesh's digest and triangle count.
    struct Recorded {
        const char* id;
        bool largest_grids;
        uint64_t digest;
        size_t triangles;
    };
    // Entries must follow the loops' order exactly: 3D presets, then 4D presets, at the preset's
    // own grids, and then the same sequence with the largest grids. A preset added to or moved in
    // the catalog shifts every later entry, and the id check below then fails at the first
    // misplaced one. A count of 0 expects an empty triangle list.
    const Recorded recorded[] = {
        {"sinc-ripple", 0, 0x0db9323f15948dd7ull, 7200},
        {"bessel-drum", 0, 0xeacdd1eb914c507aull, 7200},
        {"gyroid", 0, 0xb4fc8442b31c54b1ull, 23448},
        {"torus-plane", 0, 0x62f6e83d8d580e1eull, 14224},
        {"saddle-monkey", 0, 0x7b4c959c6cbcee47ull, 7200},
        {"genus2-pretzel", 0, 0xc8ec9ce0685ccbddull, 5200},
        {"chmutov", 0, 0x5e0ced8543ca4f0aull, 15216},
        {"mobius", 0, 0xc700ff87fe418e15ull, 7200},
        {"seashell", 0, 0x8a0a3dc6431aafc7ull, 7200},
        {"trefoil-knot", 0, 0xa1c1a7319d92c27dull, 0},
        {"restricted-saddle", 0, 0x53cce5c5b99bb883ull, 6626},
        {"tesseract", 0, 0xcdba4981461199cfull, 48},
        {"tesseract-exploded", 0, 0x5f0e266831e0e092ull, 96},
        {"16-cell", 0, 0x4ec21f952b209e2eull, 32},
        {"24-cell", 0, 0x2a83cd2b5118e5f0ull, 96},
        {"clifford-torus", 0, 0xa5530b0b12e26aa5ull, 7200},
        {"klein-bottle-4d", 0, 0x2e8b112dedfe60c9ull, 7200},
        {"riemann-z2", 0, 0x0828c0ecbf11b484ull, 7200},
        {"complex-wave", 0, 0xe8a70dcea69ab03full, 7200},
        {"tesseract-slice", 0, 0xeeebecb4166951a7ull, 11904},
        {"hypersphere-slice", 0, 0x9264121836ee6ca5ull, 8568},
        {"hyperboloid-4d", 0, 0x99a1f2927b77fd06ull, 10496},
        {"hyper-gyroid", 0, 0x6e1ec62fc3a71905ull, 15948},
        {"sinc-ripple", 1, 0x7fd09facbfe775c7ull, 18432},
        {"bessel-drum", 1, 0x60c1587f7d4206e0ull, 18432},
        {"gyroid", 1, 0x00c4b0dc67c4faf3ull, 53256},
        {"torus-plane", 1, 0x5f6c78498104b350ull, 34856},
        {"saddle-monkey", 1, 0xc2dfdc27ddef24ddull, 18432},
        {"genus2-pretzel", 1, 0x63572b07d428c06cull, 13248},
        {"chmutov", 1, 0xe44228a227d73d6cull, 34344},
        {"mobius", 1, 0xf70389ed4ebe7c5bull, 18432},
        {"seashell", 1, 0x0631b701fcd5a381ull, 18432},
        {"trefoil-knot", 1, 0xde5387552ffcad1eull, 0},
        {"restricted-saddle", 1, 0x0d1b02d2be362afeull, 16210},
        {"tesseract", 1, 0xcdba4981461199cfull, 48},
        {"tesseract-exploded", 1, 0x5f0e266831e0e092ull, 96},
        {"16-cell", 1, 0x4ec21f952b209e2eull, 32},
        {"24-cell", 1, 0x2a83cd2b5118e5f0ull, 96},
        {"clifford-torus", 1, 0xdfa76167ec6de599ull, 10368},
        {"klein-bottle-4d", 1, 0x670cf338200f5ba1ull, 10368},
        {"riemann-z2", 1, 0x0abc9c8ad2459a34ull, 9248},
        {"complex-wave", 1, 0x2bc11ec6c8d5bed3ull, 9248},
        {"tesseract-slice", 1, 0x8d319e336d1bcc97ull, 24840},
        {"hypersphere-slice", 1, 0x3b369574dd893a03ull, 17784},
        {"hyperboloid-4d", 1, 0xa421b711f81c52b8ull, 22536},
        {"hyper-gyroid", 1, 0x14a7c2b809a0595cull, 34242},
    };
    // Runs across all three loops, so the table's length must equal the total number of presets
    // visited, which the final check confirms.
    size_t next = 0;
    for (bool largest : {false, true}) {
        for (app::Dimension d : {app::Dimension::Space3D, app::Dimension::Hyper4D}) {
            // The increment advances next with i, so every preset uses up exactly one entry, even
            // when an expectation inside fails.
            for (int i = 0; i < app::preset_count(d); ++i, ++next) {
                // Stops before indexing past the table if the catalog holds more presets than are
                // recorded.
                ASSERT_LT(next, std::size(recorded));
                const Recorded& r = recorded[next];
                app::StartupOptions options;
                options.preset_id = app::preset_card(d, i).id;
                // Guards the pairing: a digest is only meaningful against the preset it was
                // recorded for.
                ASSERT_EQ(*options.preset_id, r.id);
                app::Studio s(options);
                if (largest) {
                    // Sets every grid size at once; a complex 4D representation gets 68 rather
                    // than 72 for its mesh grid.
                    testing_support::reshape(s, [](app::Model& m, app::Views&) {
                        m.surface_grid = 96;
                        m.voxel_grid = 36;
                        m.mesh_grid4d = m.rep4d == app::Rep4D::Complex ? 68 : 72;
                        m.voxel_grid4d = 32;
                    });
                }
                // A reference, so it sees what the rebuild calls below write into the studio's
                // caches.
                const app::Caches& c = s.caches;
                // Local, because polytope and manifold meshes are built from the cached 4D data
                // and the current rotation rather than kept in the caches.
                render3d::Mesh3D frame; // what the 4D view builds each frame from its 4D data
                const render3d::Mesh3D* shown = &c.mesh3d;
                if (d == app::Dimension::Space3D) {
                    app::rebuild_3d(s);
                } else {
                    app::rebuild_4d(s);
                    // A slice has its 3D mesh in the caches already; the other 4D representations
                    // are projected into frame.
                    if (s.model.rep4d == app::Rep4D::Slice) {
                        shown = &c.slice_mesh;
                    } else {
                        if (s.model.rep4d == app::Rep4D::Polytope)
                            poly4d::polytope_mesh_into(frame, c.polytope_geometry, s.views.rotation4d,
                                                       s.model.crystal_faces, s.model.vertex_spheres);
                        else
                            poly4d::manifold_mesh_into(frame, c.manifold_grid, s.views.rotation4d);
                        shown = &frame;
                    }
                }
                EXPECT_EQ(shown->triangles.size(), r.triangles)
                    << r.id << (largest ? " at the largest grids" : "");
                EXPECT_EQ(testing_support::mesh_digest(*shown), r.digest)
                    << r.id << (largest ? " at the largest grids" : "");
            }
        }
    }
    // Catches a table longer than the catalog, which the per-entry bound check cannot.
    EXPECT_EQ(next, std::size(recorded));
}
