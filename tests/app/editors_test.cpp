// Equation editors: the list rules alone, and the 2D, 3D and 4D cards driven through the headless shell.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/edits.h"
#include "app/rules.h"
#include "common/model_builder.h"
#include "panel_fixture.h"

namespace {

using app::CURVE_PALETTE;
using app::Dimension;
using app::FontStyle;
using app::rgb;
using app::rgba;
using testing_support::PanelTest;
using testing_support::reshape;

// A list of one row, as classified forms.
app::FormList row(const std::string& text) { return {expr::classify(text)}; }

// The cases cover a step inside the palette (0 to 1, 3 to 4), the wrap from entry 7 back to 0, and
// two colours that are not palette entries, which both go to entry 0.
TEST(CurveColor, CyclesThroughThePaletteAndResetsForeignColours) {
    struct Case {
        app::Rgba from, to;
    };
    const Case cases[] = {
        {CURVE_PALETTE[0], CURVE_PALETTE[1]},
        {CURVE_PALETTE[3], CURVE_PALETTE[4]},
        {CURVE_PALETTE[7], CURVE_PALETTE[0]},
        {rgb(1, 2, 3), CURVE_PALETTE[0]},
        // Same RGB as palette colour 2 but translucent: not a palette colour.
        {rgba(52, 211, 153, 128), CURVE_PALETTE[0]},
    };
    for (const Case& c : cases) {
        const app::Rgba color = app::next_curve_color(c.from);
        // The failure message prints the source colour's four channels as integers, so a failing
        // case can be told apart.
        EXPECT_EQ(color, c.to) << int(c.from.r) << "," << int(c.from.g) << "," << int(c.from.b) << ","
                               << int(c.from.a);
    }
}

// Each case gives the expected visibility of the θ max and the 2D u max sliders. Any row that
// fails to parse hides both sliders, even when its text would otherwise qualify.
TEST(EquationRows, SliderShowRulesIgnoreRowsWithErrors) {
    struct Case {
        const char* text;
        bool theta_max, u_max_2d;
    };
    const Case cases[] = {
        {"r = 2*cos(theta)", true, false},
        {"r = 2*cos(theta", false, false},
        {"sin(theta)", true, false}, // an expression of θ alone is drawn as r(θ)
        {"sin(theta) + x", false, false},
        {"[cos(u), sin(u)]", false, true},
        {"[cos(u), sin(u), u]", false, true},
        {"[cos(u), sin(u)", false, false},
        {"y = x^2", false, false},
    };
    for (const Case& c : cases) {
        // row() wraps the text as a one-row list, so each case checks the rule on a single
        // classified form.
        EXPECT_EQ(app::shows_theta_max(row(c.text)), c.theta_max) << c.text;
        EXPECT_EQ(app::shows_u_max_2d(row(c.text)), c.u_max_2d) << c.text;
    }
}

// An explicit z row shows the surface grid, an implicit equation shows the voxel grid, and a 3D
// parametric row of two or three components also shows the uv max sliders. Two-component and
// broken rows show none of these.
TEST(EquationRows, MeshingSlidersFollowThe3DLabels) {
    struct Case {
        const char* text;
        bool surface_grid, voxel_grid, uv_max;
    };
    const Case cases[] = {
        {"z = x*y", true, false, false},
        {"x^2 + y^2 + z^2 = 1", false, true, false},
        {"[cos(u), sin(u), u]", true, false, true}, // C(u): a curve still brings both u max and v max
        {"[u*cos(v), u*sin(v), u]", true, false, true},
        {"[cos(u), sin(u)]", false, false, false}, // "2D" is not meshed in 3D
        {"z = sin(", false, false, false},
    };
    for (const Case& c : cases) {
        const app::Sliders3D shown = app::sliders_3d(row(c.text));
        EXPECT_EQ(shown.surface_grid, c.surface_grid) << c.text;
        EXPECT_EQ(shown.voxel_grid, c.voxel_grid) << c.text;
        EXPECT_EQ(shown.uv_max, c.uv_max) << c.text;
    }
}

class EditorLogic : public PanelTest {};

// Three rows with the last one selected: removing index 2 leaves two rows and moves the selection
// to 1, the new last row.
TEST_F(EditorLogic, RemovalKeepsTheSelectionInsideTheList) {
    start(Dimension::Plane2D);
    app::Studio& s = *studio;
    ASSERT_EQ(s.model.eqs2d.size(), 3u);

    s.ui.selected_eq2d = 2;
    app::remove_equation(s, app::List::Plane2D, 2);
    EXPECT_EQ(s.model.eqs2d.size(), 2u);
    EXPECT_EQ(s.ui.selected_eq2d, 1u);

    // An index past the end changes neither the list nor the selection.
    app::remove_equation(s, app::List::Plane2D, 7); // out of range: nothing
    EXPECT_EQ(s.model.eqs2d.size(), 2u);

    app::remove_equation(s, app::List::Plane2D, 0);
    app::remove_equation(s, app::List::Plane2D, 0);
    EXPECT_TRUE(s.model.eqs2d.empty());
    // Once the list is empty, the selection rests at 0 rather than pointing past the end.
    EXPECT_EQ(s.ui.selected_eq2d, 0u);

    // Inserting text with no row to receive it must not create a row.
    app::insert_text(s, "sin(");
    EXPECT_TRUE(s.model.eqs2d.empty());
}

// Each case sets a starting opacity and a representation index, then checks the opacity that
// results. For example, 0.60 survives both rep 0 and rep 2, while 0.66 with rep 0 becomes 0.34 and
// 0.49 with rep 2 becomes 0.86.
TEST_F(EditorLogic, FaceOpacityMovesOnlyWhenFarFromTheRepresentationsRange) {
    start(Dimension::Hyper4D);
    struct Case {
        float before;
        int rep;
        float after;
    };
    const Case cases[] = {
        {0.34f, 1, 0.86f}, {0.86f, 0, 0.34f}, {0.92f, 0, 0.34f}, {0.34f, 3, 0.86f},
        {0.60f, 0, 0.60f}, {0.60f, 2, 0.60f}, {0.49f, 2, 0.86f}, {0.66f, 0, 0.34f},
    };
    for (const Case& c : cases) {
        reshape(*studio, [&](app::Model& m, app::Views&) { m.face_opacity = c.before; });
        // Rebuilding first lowers remesh4d, so the check below sees only the flag that set_rep4d
        // raised.
        app::rebuild_4d(*studio);
        app::set_rep4d(*studio, app::Rep4D(c.rep));
        EXPECT_EQ(studio->model.rep4d, app::Rep4D(c.rep));
        EXPECT_FLOAT_EQ(studio->model.face_opacity, c.after) << c.before << " -> rep " << int(c.rep);
        EXPECT_TRUE(studio->caches.remesh4d);
    }
}

TEST_F(EditorLogic, ComponentEditsReparseAndRaiseRemesh) {
    start(Dimension::Hyper4D);
    app::Studio& s = *studio;

    // A component edit remeshes only while its representation is the one shown.
    app::set_rep4d(s, app::Rep4D::Polytope);
    // After this rebuild the flag is down, so the false result below shows that an edit to a
    // component not shown raises nothing, even though the edit is still parsed.
    app::rebuild_4d(s);
    app::set_manifold_text(s, 2, "cos(");
    EXPECT_FALSE(expr::is_ok(s.caches.manifold_exprs[2]));
    EXPECT_FALSE(s.caches.remesh4d);
    app::set_rep4d(s, app::Rep4D::Manifold);
    app::rebuild_4d(s);
    app::set_manifold_text(s, 2, "cos(v)");
    EXPECT_TRUE(s.caches.remesh4d);

    app::set_rep4d(s, app::Rep4D::Complex);
    app::rebuild_4d(s);
    app::set_complex_text(s, 1, "x*y*0.5");
    ASSERT_TRUE(expr::is_ok(s.caches.complex_exprs[1]));
    // The parsed component is evaluated directly: 2*3*0.5 gives 3.0.
    EXPECT_DOUBLE_EQ(expr::eval(expr::value_of(s.caches.complex_exprs[1]), expr::EvalVars{.x = 2, .y = 3}), 3.0);
    EXPECT_TRUE(s.caches.remesh4d);

    app::set_rep4d(s, app::Rep4D::Slice);
    app::rebuild_4d(s);
    // The unfinished text is kept verbatim in the model while its cached parse holds the error,
    // and the remesh flag still goes up.
    app::set_slice_text(s, "x^2 + w^2 = ");
    EXPECT_FALSE(expr::is_ok(s.caches.slice_form));
    EXPECT_EQ(s.model.slice_text, "x^2 + w^2 = ");
    EXPECT_TRUE(s.caches.remesh4d);
}

//-----------------------------------------------------------------------------
// Through the headless shell
//-----------------------------------------------------------------------------

class EditorUi : public PanelTest {
protected:
    // Replaces the 2D list by short rows whose texts fit their fields, so they can be found on screen.
    void use_rows(const std::vector<std::string>& texts) {
        // Every row is visible and takes its colour from the palette by index modulo 8.
        reshape(*studio, [&](app::Model& m, app::Views&) {
            m.eqs2d.clear();
            for (size_t i = 0; i < texts.size(); ++i) m.eqs2d.push_back({texts[i], CURVE_PALETTE[i % 8], true, std::nullopt, {}});
        });
        // Row 0 is selected and two frames are drawn, so the new rows are on screen before a test
        // searches for their text.
        app::select_equation(*studio, 0);
        settle(2);
    }
};

TEST_F(EditorUi, SwatchClickTurnsAForeignColourSkyThenCycles) {
    start(Dimension::Plane2D);
    use_rows({"y = 0.5*x"});
    reshape(*studio, [](app::Model& m, app::Views&) { m.eqs2d[0].color = rgb(1, 2, 3); });
    settle(1);

    // The swatch sits one item spacing left of the text field that starts the row's text.
    const testing_support::DrawnText text = single(in_panel("y = 0.5*x"), "row text");
    const ImGuiStyle& style = ImGui::GetStyle();
    // The swatch is found by stepping left from the first glyph, past the field's frame padding
    // and the item spacing and then a further 7 pixels. It is clicked at the text's vertical
    // centre.
    const ImVec2 swatch(text.min.x - style.FramePadding.x - style.ItemSpacing.x - 7.0f, text.center().y);
    click(swatch);
    // The first click turns the foreign colour into entry 0 and the second moves it to entry 1,
    // matching the CurveColor cases.
    EXPECT_EQ(studio->model.eqs2d[0].color, CURVE_PALETTE[0]);
    click(swatch);
    EXPECT_EQ(studio->model.eqs2d[0].color, CURVE_PALETTE[1]);
}

TEST_F(EditorUi, AddOnNineRowsTakesPaletteColourOneAndSelectsIt) {
    start(Dimension::Plane2D);
    // With i % 8, the ninth row (index 8) gets palette entry 0, and the added row is expected to
    // take entry 1.
    use_rows({"y = 1", "y = 2", "y = 3", "y = 4", "y = 5", "y = 6", "y = 7", "y = 8", "y = 9"});

    // Two "+ Add" buttons are drawn, so lowest() picks the one further down the panel.
    click(lowest(in_panel("+ Add"), "+ Add").center()); // the 2D list's, under the definitions card's
    ASSERT_EQ(studio->model.eqs2d.size(), 10u);
    const app::Equation& added = studio->model.eqs2d.back();
    EXPECT_EQ(added.text, "y = cos(x)");
    EXPECT_EQ(added.color, CURVE_PALETTE[1]);
    EXPECT_TRUE(added.visible);
    ASSERT_TRUE(expr::is_ok(studio->caches.forms2d.back()));
    EXPECT_EQ(expr::value_of(studio->caches.forms2d.back()).kind, expr::FormKind::ExplicitY);
    // The new row, at index 9, becomes the selection.
    EXPECT_EQ(studio->ui.selected_eq2d, 9u);
}

TEST_F(EditorUi, RemovingRowsByTheirButtonsThenInsertingIntoAnEmptyList) {
    start(Dimension::Plane2D);
    use_rows({"y = 1", "y = 2", "y = 3"});
    studio->ui.selected_eq2d = 2;
    settle(1);

    // The lowest "×" belongs to the last row. The removal lands after the rows were drawn, so a
    // fresh frame shows where the buttons are now.
    auto click_last_remove = [&] {
        settle(1);
        // Each removal clicks whichever "×" is lowest at that moment, so it always hits the
        // current last row.
        click(lowest(in_panel("×"), "×").center());
    };
    click_last_remove();
    ASSERT_EQ(studio->model.eqs2d.size(), 2u);
    EXPECT_EQ(studio->model.eqs2d.back().text, "y = 2");
    // The selected row was the one removed, so the selection falls back to the new last index, 1.
    EXPECT_EQ(studio->ui.selected_eq2d, 1u);

    click_last_remove();
    click_last_remove();
    EXPECT_TRUE(studio->model.eqs2d.empty());
    EXPECT_EQ(studio->ui.selected_eq2d, 0u);

    settle(1);
    // Restricting the search to the buttons' font keeps the match off other text. With no rows,
    // the insert must add none.
    click_panel("sin(", app::font(FontStyle::Regular, 10.5f));
    EXPECT_TRUE(studio->model.eqs2d.empty());
}

TEST_F(EditorUi, InsertButtonAppendsToTheSelectedRowAndReclassifies) {
    start(Dimension::Plane2D);
    use_rows({"y = 1", "y = x"});
    studio->ui.selected_eq2d = 1;
    settle(1);

    // The button text is appended to the selected row (index 1), not to row 0.
    click_panel("^2", app::font(FontStyle::Regular, 10.5f));
    EXPECT_EQ(studio->model.eqs2d[1].text, "y = x^2");
    ASSERT_TRUE(expr::is_ok(studio->caches.forms2d[1]));
    // The reclassified row evaluates as y = x^2: at x = 3 it gives 9.
    EXPECT_DOUBLE_EQ(expr::eval(expr::value_of(studio->caches.forms2d[1]).expr(), expr::EvalVars{.x = 3}), 9.0);

    click_panel("√(", app::font(FontStyle::Regular, 10.5f));
    // The text is appended raw, so the row no longer parses, while row 0 and the selection stay as
    // they were.
    EXPECT_EQ(studio->model.eqs2d[1].text, "y = x^2√(");
    EXPECT_FALSE(expr::is_ok(studio->caches.forms2d[1]));
    EXPECT_EQ(studio->model.eqs2d[0].text, "y = 1");
    EXPECT_EQ(studio->ui.selected_eq2d, 1u); // buttons do not move the selection
}

TEST_F(EditorUi, TypingInARowSelectsItAndShowsItsError) {
    start(Dimension::Plane2D);
    use_rows({"y = 1", "y = 2"});
    EXPECT_FALSE(panel_shows("ERR"));

    // Clicking into the second row's field selects it before any text is typed.
    click_into_field_after(single(in_panel("y = 2"), "second row"));
    EXPECT_EQ(studio->ui.selected_eq2d, 1u);
    shell.type_text("*(");
    // One frame carries the typed text into the model. The error label only appears after the
    // settle that follows.
    shell.frame(*studio);
    EXPECT_EQ(studio->model.eqs2d[1].text, "y = 2*(");
    EXPECT_FALSE(expr::is_ok(studio->caches.forms2d[1]));
    settle(1);
    EXPECT_TRUE(panel_shows("ERR"));
    EXPECT_TRUE(panel_shows("! " + expr::error_of(studio->caches.forms2d[1])));
}

TEST_F(EditorUi, ThetaMaxSliderFollowsErrorFreePolarRows) {
    start(Dimension::Plane2D);
    EXPECT_FALSE(panel_shows("θ max"));

    app::apply_preset_2d(*studio, 2); // butterfly: one polar row
    settle(1);
    EXPECT_TRUE(panel_shows("θ max"));
    EXPECT_FALSE(panel_shows("u max"));

    // Appending "(" breaks the polar row, which hides θ max just as
    // SliderShowRulesIgnoreRowsWithErrors expects.
    app::set_equation_text(*studio, app::List::Plane2D, 0, studio->model.eqs2d[0].text + "(");
    settle(1);
    EXPECT_FALSE(panel_shows("θ max"));

    app::apply_preset_2d(*studio, 8); // lissajous-spiro: parametric rows
    settle(1);
    EXPECT_TRUE(panel_shows("u max"));
    EXPECT_FALSE(panel_shows("θ max"));
}

// Row 0 has an error and row 1 is hidden, so the readout comes from sin(x), whose integral from 0
// to π is 2.
TEST_F(EditorUi, IntegralReadoutUsesTheFirstVisibleErrorFreeGraph) {
    start(Dimension::Plane2D);
    use_rows({"y = 1/(", "y = 1/x", "y = sin(x)"});
    app::set_equation_visible(*studio, app::List::Plane2D, 1, false);
    app::set_switch(*studio, app::Switch::Integral, true);
    app::set_setting(*studio, app::Setting::IntegralLower, 0);
    app::set_setting(*studio, app::Setting::IntegralUpper, app::PI);
    settle(1);
    EXPECT_TRUE(panel_shows("∫ f(x) dx = 2.000000    ·    Arc L = 3.820198", app::font(FontStyle::Mono, 11.5f)));

    // 1/x has a pole at x = 0, inside [-2, 2], so no value is printed.
    app::set_equation_visible(*studio, app::List::Plane2D, 1, true); // 1/x, first now, has a pole in [-2, 2]
    app::set_setting(*studio, app::Setting::IntegralLower, -2);
    app::set_setting(*studio, app::Setting::IntegralUpper, 2);
    settle(1);
    EXPECT_TRUE(panel_shows("Integral undefined (pole/discontinuity in interval)"));

    app::set_switch(*studio, app::Switch::Integral, false);
    settle(1);
    // Turning the switch off removes both the readout and the lower-bound slider.
    EXPECT_FALSE(panel_shows("Integral undefined"));
    EXPECT_FALSE(panel_shows("x₁ lower"));
}

TEST_F(EditorUi, AddingA3DLayerRemeshesAndSlidersFollowTheLabels) {
    start(Dimension::Space3D);
    EXPECT_TRUE(panel_shows("Surface Grid"));
    EXPECT_FALSE(panel_shows("Voxel Grid"));

    const size_t triangles = studio->caches.mesh3d.triangles.size();
    click_panel("+ Add 3D Layer");
    ASSERT_EQ(studio->model.eqs3d.size(), 2u);
    EXPECT_EQ(studio->model.eqs3d[1].text, "z = 0");
    EXPECT_EQ(studio->model.eqs3d[1].color, CURVE_PALETTE[1]);
    // The new plane adds triangles within the click's own frames, with no extra settle.
    EXPECT_GT(studio->caches.mesh3d.triangles.size(), triangles); // the plane joined the mesh

    app::apply_preset_3d(*studio, 2); // gyroid: an isosurface
    settle(1);
    EXPECT_TRUE(panel_shows("Voxel Grid"));
    EXPECT_FALSE(panel_shows("Surface Grid"));
    EXPECT_FALSE(panel_shows("u max"));
}

TEST_F(EditorUi, RepresentationSelectorSwitchesOpacityBothWays) {
    start(Dimension::Hyper4D);
    ASSERT_EQ(studio->model.rep4d, app::Rep4D::Polytope);
    ASSERT_FLOAT_EQ(studio->model.face_opacity, 0.34f);

    // No manifold grid has been built yet (n is 0). After the click it must match the model's
    // mesh_grid4d.
    ASSERT_EQ(studio->caches.manifold_grid.n, 0);
    click_panel("Manifold");
    EXPECT_EQ(studio->model.rep4d, app::Rep4D::Manifold);
    EXPECT_FLOAT_EQ(studio->model.face_opacity, 0.86f);
    // The canvas rebuilds what the card flagged within the same frame.
    EXPECT_EQ(studio->caches.manifold_grid.n, studio->model.mesh_grid4d);
    settle(1);
    EXPECT_TRUE(panel_shows("x(u,v) ="));

    click_panel("Polytope");
    EXPECT_EQ(studio->model.rep4d, app::Rep4D::Polytope);
    EXPECT_FLOAT_EQ(studio->model.face_opacity, 0.34f);
}

TEST_F(EditorUi, ExplodeSliderOnlyForTheTesseract) {
    start(Dimension::Hyper4D);
    EXPECT_TRUE(panel_shows("Explode 8 Cells"));

    click_panel("5-Cell (4D Simplex)");
    // The picker sets polytope index 3 along with the matching title and formula.
    EXPECT_EQ(studio->model.polytope, 3);
    EXPECT_EQ(studio->model.model_title, "5-Cell (4D Simplex)");
    EXPECT_EQ(studio->model.model_formula,
              "Regular 4-Simplex in R⁴  (5 tetrahedral cells)   ·   Schläfli {3, 3, 3}");
    EXPECT_EQ(studio->caches.polytope_geometry.vertices.size(), 5u); // rebuilt by the canvas in the same frame
    settle(1);
    EXPECT_FALSE(panel_shows("Explode 8 Cells"));
    // The counts line reads vertices, edges, faces and cells of the 5-cell: 5, 10, 10, 5.
    EXPECT_TRUE(panel_shows("5V · 10E · 10F · 5C"));

    // The 4D presets card above lists a preset of the same title; the picker is the lower one.
    click(lowest(in_panel("Tesseract (8-Cell)"), "Tesseract").center());
    EXPECT_EQ(studio->model.polytope, 0);
    EXPECT_TRUE(panel_shows("Explode 8 Cells"));
}

} // namespace
