/*
 * Checks the built-in preset catalog against fixed expectations. It covers how many presets each
 * dimension holds and that every id resolves back to its own slot through find_preset. It also
 * pins the ids, equation counts, view sizes, kinds and interface texts of chosen rows. Presets are
 * reached two ways, by index into the presets_2d/3d/4d arrays and through preset_card(dimension,
 * index), and the tests cross-check the two. Every comparison is exact, so any edit to catalog
 * data must be mirrored here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "app/catalog.h"

namespace {

using app::Dimension;
using app::Kind4D;

// Lets the round-trip test walk every dimension through the same preset_count/preset_card
// interface instead of the three typed arrays.
constexpr Dimension ALL_DIMENSIONS[] = {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D};

TEST(Catalog, CountsAndIdsRoundTrip) {
    // The three array sizes must agree with preset_count below, and their total of 16 + 11 + 12 is
    // the 39 distinct ids checked at the end.
    EXPECT_EQ(app::presets_2d().size(), 16u);
    EXPECT_EQ(app::presets_3d().size(), 11u);
    EXPECT_EQ(app::presets_4d().size(), 12u);
    std::set<std::string> ids;
    for (Dimension d : ALL_DIMENSIONS) {
        // The nested conditional picks the expected count: Plane2D gives 16, Space3D gives 11, and
        // the remaining dimension in the list, Hyper4D, gives 12.
        EXPECT_EQ(app::preset_count(d), d == Dimension::Plane2D ? 16 : d == Dimension::Space3D ? 11 : 12);
        for (int i = 0; i < app::preset_count(d); ++i) {
            // Reading ids through the card view rather than the typed arrays also checks that
            // preset_card exposes each preset's own id.
            const char* id = app::preset_card(d, i).id;
            ids.insert(id);
            // Every id must be reachable: a stored id that is not lower case could never match.
            EXPECT_EQ(app::find_preset(id), std::pair(d, i)) << id;
        }
    }
    // A set size equal to the total of 39 proves that no id is shared, whether within one
    // dimension or across dimensions. With a duplicate, find_preset could return only one of the
    // two slots.
    EXPECT_EQ(ids.size(), 39u);
}

TEST(Catalog, FindPresetTrimsAndFolds) {
    // Each case pairs raw input with the expected (dimension, index), or with nullopt when nothing
    // matches. Surrounding white space, including the escaped bytes around wave-packet, is trimmed
    // and letters are folded to lower case. Inner characters are compared as they stand, so a
    // space in place of the hyphen, a trailing hyphen, a non-ASCII letter or a leading invalid
    // byte all fail. Empty and all-blank input also find nothing.
    const std::pair<std::string, std::optional<std::pair<Dimension, int>>> cases[] = {
        {" Tesseract-Exploded ", std::pair(Dimension::Hyper4D, 1)},
        {"tesseract", std::pair(Dimension::Hyper4D, 0)},
        {"GYROID", std::pair(Dimension::Space3D, 2)},
        {"\t\xe3\x80\x80wave-packet\xc2\xa0\n", std::pair(Dimension::Plane2D, 0)},
        {"interference", std::pair(Dimension::Plane2D, 11)},
        {"hyper-gyroid", std::pair(Dimension::Hyper4D, 11)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"möbius", std::nullopt},
        {"tesseract exploded", std::nullopt},
        {"tesseract-", std::nullopt},
        {"\xff"
         "gyroid",
         std::nullopt},
    };
    // Streaming the input into the failure message names the exact case that misbehaved.
    for (const auto& [id, expected] : cases) EXPECT_EQ(app::find_preset(id), expected) << id;
}

TEST(Catalog, PiMultiplesAreTheExactProducts) {
    // Comparing raw bit patterns makes an entry that differs from the written literal in even its
    // last bit fail, where EXPECT_DOUBLE_EQ would tolerate a few units in the last place.
    const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    EXPECT_EQ(bits(app::presets_3d()[8].u_max), bits(8.168140899333462));     // seashell, 2.6 pi
    EXPECT_EQ(bits(app::presets_2d()[2].theta_max), bits(37.69911184307752)); // butterfly, 12 pi
    EXPECT_EQ(bits(app::presets_2d()[0].theta_max), bits(6.283185307179586));
    EXPECT_EQ(bits(app::presets_3d()[0].u_max), bits(6.283185307179586));
    EXPECT_EQ(bits(app::presets_4d()[4].u_max), bits(6.283185307179586));
    EXPECT_EQ(bits(app::presets_4d()[11].w_range), bits(3.141592653589793)); // hyper-gyroid sweeps pi
}

TEST(Catalog, TwoAndThreeDimensionalRows) {
    // One row type serves both tables: scale_or_extent is compared with view_scale for 2D presets
    // and with extent for 3D presets.
    struct Row {
        const char* id;
        size_t equations;
        double scale_or_extent;
    };
    const Row rows_2d[] = {{"wave-packet", 3, 72},       {"heart-circle", 2, 112}, {"butterfly", 1, 78},
                           {"polar-rose", 2, 88},        {"gamma-poles", 2, 66},   {"fourier-square", 2, 74},
                           {"lemniscate-folium", 2, 86}, {"cassini-ovals", 3, 88}, {"lissajous-spiro", 2, 84},
                           {"bessel-erf", 2, 72},        {"inequalities", 3, 76},  {"interference", 1, 72}};
    // Only the first 12 of the 16 2D presets are pinned here. The later ones are covered by the
    // count and id round-trip checks.
    for (int i = 0; i < 12; ++i) {
        const app::Preset2D& p = app::presets_2d()[i];
        EXPECT_STREQ(p.id, rows_2d[i].id);
        EXPECT_EQ(p.equations.size(), rows_2d[i].equations) << p.id;
        EXPECT_EQ(p.view_scale, rows_2d[i].scale_or_extent) << p.id;
    }
    const Row rows_3d[] = {{"sinc-ripple", 1, 4.8}, {"bessel-drum", 1, 4.5},   {"gyroid", 1, 3.2},
                           {"torus-plane", 2, 3.4}, {"saddle-monkey", 1, 3.6}, {"genus2-pretzel", 1, 2.2},
                           {"chmutov", 1, 1.5},     {"mobius", 1, 3.4},        {"seashell", 1, 3.6},
                           {"trefoil-knot", 1, 3.4}};
    // Likewise only the first 10 of the 11 3D presets. The last one is reached through the
    // round-trip checks alone.
    for (int i = 0; i < 10; ++i) {
        const app::Preset3D& p = app::presets_3d()[i];
        EXPECT_STREQ(p.id, rows_3d[i].id);
        EXPECT_EQ(p.equations.size(), rows_3d[i].equations) << p.id;
        EXPECT_EQ(p.extent, rows_3d[i].scale_or_extent) << p.id;
    }

    // Texts shown in the interface, spot-checked where they carry non-ASCII or split literals.
    const app::Preset2D& wave = app::presets_2d()[0];
    EXPECT_STREQ(wave.equations[2], "y = -2.2 * exp(-0.12*x^2)");
    EXPECT_STREQ(wave.description, "Gaussian-modulated travelling carrier wave with ±envelope bounds");
    EXPECT_STREQ(app::presets_2d()[9].title, "Bessel J₀ & Error Fn");
    const app::Preset3D& mobius = app::presets_3d()[7];
    EXPECT_STREQ(mobius.title, "Möbius Strip");
    // The expected text is two adjacent literals joined at compile time, so the stored equation
    // must equal their concatenation exactly, spaces included.
    EXPECT_STREQ(mobius.equations[0],
                 "[(2.2 + 0.85*(v/pi - 1)*cos(u/2))*cos(u), (2.2 + 0.85*(v/pi - 1)*sin(0) + "
                 "0.85*(v/pi - 1)*cos(u/2))*sin(u), 0.85*(v/pi - 1)*sin(u/2)]");
    EXPECT_STREQ(app::presets_3d()[3].equations[1], "z = 0.38 * x");
}

TEST(Catalog, FourDimensionalRows) {
    const auto p4 = app::presets_4d();
    // Expected layout of the 4D table: indices 0 to 3 are polytopes, 4 and 5 manifolds, 6 and 7
    // complex surfaces, and 8 to 11 slices. The per-kind checks below depend on this order.
    const Kind4D kinds[] = {Kind4D::Polytope, Kind4D::Polytope, Kind4D::Polytope, Kind4D::Polytope,
                            Kind4D::Manifold, Kind4D::Manifold, Kind4D::Complex,  Kind4D::Complex,
                            Kind4D::Slice,    Kind4D::Slice,    Kind4D::Slice,    Kind4D::Slice};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p4[i].kind, kinds[i]) << p4[i].id;
        // Each kind carries the texts it needs.
        if (p4[i].kind == Kind4D::Manifold) {
            // Every entry of the manifold text array must be set, not only the first.
            for (const char* text : p4[i].manifold) EXPECT_NE(text, nullptr) << p4[i].id;
        }
        if (p4[i].kind == Kind4D::Complex) {
            EXPECT_TRUE(p4[i].complex[0] && p4[i].complex[1]) << p4[i].id;
        }
        if (p4[i].kind == Kind4D::Slice) {
            EXPECT_NE(p4[i].slice_equation, nullptr) << p4[i].id;
        }
    }

    // Numeric fields use exact equality, so each must be stored as precisely these literals.
    EXPECT_EQ(p4[1].polytope, 0);
    EXPECT_EQ(p4[1].radius, 1.05);
    EXPECT_EQ(p4[1].explode, 0.32);
    EXPECT_EQ(p4[2].polytope, 1);
    EXPECT_EQ(p4[3].polytope, 2);
    EXPECT_EQ(p4[3].explode, 0.0);
    EXPECT_STREQ(p4[5].manifold[2], "0.55*sin(v)*cos(u/2)");
    EXPECT_EQ(p4[6].extent, 2.4);
    EXPECT_STREQ(p4[7].complex[1], "1.45 * sin(2.2*r - 2*t) * exp(-0.14*r^2)");
    EXPECT_EQ(p4[8].w_range, 2.6);
    EXPECT_EQ(p4[8].w_start, 0.4);
    EXPECT_STREQ(p4[8].slice_equation, "max(abs(0.75*x + 0.5*w), abs(0.75*y + 0.5*w), abs(0.75*z + 0.5*w), "
                                       "abs(0.5*(x + y + z) - 0.65*w)) = 1.75");
    EXPECT_EQ(p4[9].w_start, 0.8);
    EXPECT_EQ(p4[10].w_range, 2.2);
    EXPECT_EQ(p4[10].w_start, 0.0);
    // Runs of spaces in formulas are part of the text.
    EXPECT_STREQ(p4[0].formula, "max(|x|, |y|, |z|, |w|) = a   ·   Schläfli {4, 3, 3}");
    EXPECT_STREQ(p4[1].formula, "8 Disjoint 3-Cubes  C_k ± Δn_4   ·   {4, 3, 3}");
}

// Cards carry a title, category, description and one first line. For the butterfly and torus-plane
// presets that line is the first of their equations, consistent with the equation counts pinned
// above (torus-plane has two, the second being "z = 0.38 * x").
TEST(Catalog, CardsShowFirstEquationOrFormula) {
    app::PresetCard butterfly = app::preset_card(Dimension::Plane2D, 2);
    EXPECT_STREQ(butterfly.title, "Butterfly Curve");
    EXPECT_STREQ(butterfly.category, "Polar Curves");
    EXPECT_STREQ(butterfly.description, "Temple Fay's transcendental polar butterfly over 12π");
    EXPECT_STREQ(butterfly.first_line, "r = exp(sin(theta)) - 2*cos(4*theta) + sin((2*theta - pi)/24)^5");
    EXPECT_STREQ(app::preset_card(Dimension::Space3D, 3).first_line,
                 "(sqrt(x^2 + y^2) - 2.05)^2 + z^2 = 0.64");
    app::PresetCard riemann = app::preset_card(Dimension::Hyper4D, 6);
    EXPECT_STREQ(riemann.title, "Complex f(z) = z²");
    EXPECT_STREQ(riemann.first_line, "z_3 = 0.32·(x² - y²),   w_4 = 0.64·x·y");
}

} // namespace
