// User definitions in the studio: which scenes a slider or a definition edit rebuilds, how every text of
// every mode follows the table, documents and undo, and the Definitions card driven through the shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/rules.h"
#include "app/session.h"
#include "app/view.h"
#include "doc/document.h"
#include "common/recording_painter.h"
#include "panel_fixture.h"

namespace {

using app::Dimension;
using app::List;
using app::Rep4D;
using app::Studio;
using testing_support::PanelTest;

// A fresh studio with its caches built and every flag down.
std::unique_ptr<Studio> quiet_studio() {
    auto s = std::make_unique<Studio>(app::StartupOptions{});
    app::rebuild_3d(*s);
    app::rebuild_4d(*s);
    return s;
}

// Appends definition rows through the edit layer.
void define(Studio& s, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        app::add_definition(s);
        app::set_definition_text(s, s.caches.definitions.size() - 1, text);
        app::seal_edit(s);
    }
}

// Sets rows 0.. of a list (adding rows as needed) and drops the rest.
void use_rows(Studio& s, List list, const std::vector<std::string>& texts) {
    while (app::equations(s, list).size() < texts.size()) app::add_equation(s, list);
    while (app::equations(s, list).size() > texts.size()) app::remove_equation(s, list, texts.size());
    for (size_t i = 0; i < texts.size(); ++i) app::set_equation_text(s, list, i, texts[i]);
}

void settle_caches(Studio& s) {
    app::rebuild_3d(s);
    app::rebuild_4d(s);
    app::seal_edit(s);
}

int row_of(const Studio& s, const char* name) { return s.caches.definitions.row_of(name); }

double eval_form(const expr::Result<expr::EquationForm>& form, const expr::EvalVars& vars) {
    EXPECT_TRUE(expr::is_ok(form)) << expr::error_of(form);
    return expr::is_ok(form) ? expr::eval(expr::value_of(form).expr(), vars) : NAN;
}

std::string error_text(const expr::Result<expr::EquationForm>& form) {
    return expr::is_ok(form) ? std::string() : expr::error_of(form);
}

TEST(DefinitionSliders, AMoveRebuildsExactlyTheScenesThatReadTheParameter) {
    struct Case {
        const char* what;
        const char* row3d;
        bool visible;
        Rep4D rep;
        const char* moved;
        bool remesh3d, remesh4d;
    };
    // The manifold reads k only through g; the complex surface reads nothing of the table.
    const Case cases[] = {
        {"k: 3D row and manifold", "z = k x", true, Rep4D::Manifold, "k", true, true},
        {"m: read by neither", "z = k x", true, Rep4D::Manifold, "m", false, false},
        {"k: manifold through g only", "z = m y", true, Rep4D::Manifold, "k", false, true},
        {"m: 3D row only", "z = m y", true, Rep4D::Manifold, "m", true, false},
        {"k: 3D row through g", "z = g(y)", true, Rep4D::Polytope, "k", true, false},
        {"k: hidden row, complex shown", "z = k x", false, Rep4D::Complex, "k", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_studio();
        define(*s, {"k = 2", "m = 1", "g(x) = k x"});
        use_rows(*s, List::Space3D, {c.row3d});
        app::set_equation_visible(*s, List::Space3D, 0, c.visible);
        for (size_t i = 0; i < 4; ++i) app::set_manifold_text(*s, i, std::vector<std::string>{"g(cos(u))", "sin(u)", "cos(v)", "sin(v)"}[i]);
        app::set_complex_text(*s, 0, "x y");
        app::set_rep4d(*s, c.rep);
        settle_caches(*s);
        const size_t steps = s->session.history.undo.size();

        app::set_definition_value(*s, static_cast<size_t>(row_of(*s, c.moved)), 3.5);
        EXPECT_EQ(s->caches.remesh3d, c.remesh3d);
        EXPECT_EQ(s->caches.remesh4d, c.remesh4d);
        EXPECT_EQ(s->session.history.undo.size(), steps + 1);
        EXPECT_EQ(s->caches.definitions.text(static_cast<size_t>(row_of(*s, c.moved))), std::string(c.moved) + " = 3.5");
    }

    // The rebuilt scenes evaluate with the new value: z = k x, and the manifold's x = g(cos 0) = k.
    auto s = quiet_studio();
    define(*s, {"k = 2", "g(x) = k x"});
    use_rows(*s, List::Space3D, {"z = k x"});
    for (size_t i = 0; i < 4; ++i) app::set_manifold_text(*s, i, std::vector<std::string>{"g(cos(u))", "sin(u)", "cos(v)", "sin(v)"}[i]);
    app::set_rep4d(*s, Rep4D::Manifold);
    settle_caches(*s);
    app::set_definition_value(*s, 0, -1.5);
    settle_caches(*s);
    ASSERT_FALSE(s->caches.mesh3d.triangles.empty());
    for (int c = 0; c < 3; ++c) {
        const render3d::Vec3 p = s->caches.mesh3d.corner(0, c).position;
        EXPECT_NEAR(p.z, -1.5 * p.x, 1e-9);
    }
    ASSERT_FALSE(s->caches.manifold_grid.samples.empty());
    EXPECT_DOUBLE_EQ(s->caches.manifold_grid.samples[0].x, -1.5);
}

TEST(DefinitionSliders, ValuesSnapToTheStepAndStayInTheRange) {
    struct Case {
        double min, max, step, asked;
        const char* text;
    };
    const Case cases[] = {
        {-10, 10, 0.1, 0.30000000000000004, "k = 0.3"}, // three steps of 0.1 read 0.3
        {-10, 10, 0.1, 2.449, "k = 2.4"},
        {-10, 10, 0.25, 1.1, "k = 1"},
        {-10, 10, 0, 1.2345, "k = 1.2345"}, // step 0: any value
        {0, 5, 0.5, 7.2, "k = 5"},
        {0, 5, 0.5, -3, "k = 0"},
        {-1, 1, 1e-3, 0.12345, "k = 0.123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto s = quiet_studio();
        define(*s, {"k = 1"});
        ASSERT_TRUE(app::set_definition_range(*s, 0, c.min, c.max, c.step));
        app::set_definition_value(*s, 0, c.asked);
        EXPECT_EQ(s->caches.definitions.text(0), c.text);
    }

    // Refused ranges change nothing; a range that leaves the value out pulls the value in.
    auto s = quiet_studio();
    define(*s, {"k = 4"});
    EXPECT_FALSE(app::set_definition_range(*s, 0, 2, 2, 0.1));
    EXPECT_FALSE(app::set_definition_range(*s, 0, 0, 1, -0.1));
    EXPECT_FALSE(app::set_definition_range(*s, 0, 0, INFINITY, 0.1));
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).max, 10.0);
    ASSERT_TRUE(app::set_definition_range(*s, 0, -1, 1, 0.1));
    EXPECT_EQ(s->caches.definitions.text(0), "k = 1");
    app::set_definition_value(*s, 0, NAN);
    EXPECT_EQ(s->caches.definitions.text(0), "k = 1");
}

TEST(DefinitionSliders, ATypedParameterGetsARangeAroundItsValue) {
    struct Case {
        const char* text;
        double min, max, step;
    };
    const Case cases[] = {
        {"k = 2.5", -10, 10, 0.1},
        {"k = -10", -10, 10, 0.1},
        {"k = 250", -1000, 1000, 10},
        {"k = 0.001", -10, 10, 0.1},
        {"k = 1e5", -1e5, 1e5, 1e3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = quiet_studio();
        define(*s, {"k = a + 1"}); // no slider yet
        app::set_definition_text(*s, 0, c.text);
        app::seal_edit(*s);
        const app::DefinitionRow& d = s->model.definitions.at(0);
        EXPECT_DOUBLE_EQ(d.min, c.min);
        EXPECT_DOUBLE_EQ(d.max, c.max);
        EXPECT_DOUBLE_EQ(d.step, c.step);
    }
    // A slider typed past its own range keeps the range, widened to the value.
    auto s = quiet_studio();
    define(*s, {"k = 1"});
    ASSERT_TRUE(app::set_definition_range(*s, 0, 0, 2, 0.5));
    app::set_definition_text(*s, 0, "k = 3");
    app::seal_edit(*s);
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).min, 0.0);
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).max, 3.0);
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).step, 0.5);
}

// Typing passes through values on the way (k = 1/0 on the way to k = 1/0.5, k = 1e30 on the way to
// k = 1e3): the range follows the value the typing settles on, once the run is sealed.
TEST(DefinitionSliders, TypingKeyByKeyFitsTheRangeToTheSettledValue) {
    struct Case {
        const char* start;
        const char* typed;
        double min, max, step, value;
    };
    const Case cases[] = {
        {"k = 1", "k = 1/0.5", -10, 10, 0.1, 2},
        {"k = 1", "k = 1e300*1e10", -10, 10, 0.1, 1}, // ends in an error: nothing to fit
        {"k = 1", "k = 1e30", -10, 1e30, 0.1, 1e30},  // a settled value outside widens as before
        {"k = 1", "k = 1e3", -10, 1000, 0.1, 1000},
        {"k = a", "k = 1e3", -1000, 1000, 10, 1000}, // a row that becomes a slider gets its own range
        {"k = a", "k = 2e1", -100, 100, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto s = quiet_studio();
        define(*s, {c.start});
        const std::string typed = c.typed;
        for (size_t n = 1; n <= typed.size(); ++n) app::set_definition_text(*s, 0, typed.substr(0, n));
        app::seal_edit(*s);
        // The run is one undo step; undo and redo keep the ranges of either end.
        const app::DefinitionRow before = s->model.definitions.at(0);
        ASSERT_TRUE(app::undo(*s));
        EXPECT_EQ(s->model.definitions.at(0).text, c.start);
        ASSERT_TRUE(app::redo(*s));
        const app::DefinitionRow& d = s->model.definitions.at(0);
        EXPECT_EQ(d, before);
        EXPECT_DOUBLE_EQ(d.min, c.min);
        EXPECT_DOUBLE_EQ(d.max, c.max);
        EXPECT_DOUBLE_EQ(d.step, c.step);
        if (s->caches.definitions.row(0).kind == expr::Definition::Kind::Slider) {
            EXPECT_EQ(s->caches.definitions.row(0).value, c.value);
            // A drag after the typing moves from the typed value on the row's grid.
            app::set_definition_value(*s, 0, c.value - d.step);
            EXPECT_NEAR(s->caches.definitions.row(0).value, c.value - d.step, d.step * 1e-9);
        }
    }
}

TEST(DefinitionEdits, AFunctionEditReclassifiesEveryDependentRowInEveryMode) {
    auto s = quiet_studio();
    define(*s, {"g(x) = x^2", "k = 3"});
    use_rows(*s, List::Plane2D, {"y = g(x)", "y = k x"});
    use_rows(*s, List::Space3D, {"z = g(x) + y", "z = k y"});
    const char* manifold[4] = {"g(u)", "u", "v", "k"};
    for (size_t i = 0; i < 4; ++i) app::set_manifold_text(*s, i, manifold[i]);
    app::set_complex_text(*s, 0, "g(x)");
    app::set_complex_text(*s, 1, "k y");
    app::set_slice_text(*s, "w = g(x) + y^2 + z^2 - 1");
    app::set_calc_input(*s, "g(3)");
    app::set_rep4d(*s, Rep4D::Slice);
    settle_caches(*s);
    ASSERT_FALSE(s->caches.slice_mesh.triangles.empty()); // "w = ..." is cut along g - w, parsed with the table

    // Rows that do not use g must keep their programs bit for bit.
    const expr::EquationForm kept2d = expr::value_of(s->caches.forms2d[1]);
    const expr::EquationForm kept3d = expr::value_of(s->caches.forms3d[1]);
    const expr::Expr kept_manifold = expr::value_of(s->caches.manifold_exprs[3]);
    const expr::Expr kept_complex = expr::value_of(s->caches.complex_exprs[1]);

    app::set_definition_text(*s, 0, "g(x) = x^3");
    EXPECT_TRUE(s->caches.remesh3d);
    EXPECT_TRUE(s->caches.remesh4d);
    expr::EvalVars vars{.x = 2, .y = 1, .u = 2};
    vars.params = s->caches.definitions.values();
    EXPECT_DOUBLE_EQ(eval_form(s->caches.forms2d[0], vars), 8.0);
    EXPECT_DOUBLE_EQ(eval_form(s->caches.forms3d[0], vars), 9.0);
    EXPECT_DOUBLE_EQ(expr::eval(expr::value_of(s->caches.manifold_exprs[0]), vars), 8.0);
    EXPECT_DOUBLE_EQ(expr::eval(expr::value_of(s->caches.complex_exprs[0]), vars), 8.0);
    EXPECT_DOUBLE_EQ(eval_form(s->caches.slice_form, vars), 8.0); // 2^3 + 1^2 + 0^2 - 1
    EXPECT_DOUBLE_EQ(expr::value_of(app::calc_value(*s)), 27.0);
    EXPECT_TRUE(expr::same_program(expr::value_of(s->caches.forms2d[1]).expr(), kept2d.expr()));
    EXPECT_TRUE(expr::same_program(expr::value_of(s->caches.forms3d[1]).expr(), kept3d.expr()));
    EXPECT_TRUE(expr::same_program(expr::value_of(s->caches.manifold_exprs[3]), kept_manifold));
    EXPECT_TRUE(expr::same_program(expr::value_of(s->caches.complex_exprs[1]), kept_complex));
    settle_caches(*s);
    EXPECT_FALSE(s->caches.slice_mesh.triangles.empty());

    // Every dependent row shows what became of g, and works again once g does.
    struct Case {
        const char* g;
        const char* message;
    };
    const Case cases[] = {
        {"g(x, y) = x + y", "'g' expects 2 arguments"},
        {"g(x) = x + (", "uses 'g', which has an error"},
        {"", "unknown identifier 'g'"},
        {"g(x) = 2x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        app::set_definition_text(*s, 0, c.g);
        EXPECT_EQ(error_text(s->caches.forms2d[0]), c.message);
        EXPECT_EQ(error_text(s->caches.forms3d[0]), c.message);
        EXPECT_EQ(error_text(s->caches.slice_form), c.message);
        const std::string manifold_error =
            expr::is_ok(s->caches.manifold_exprs[0]) ? std::string() : expr::error_of(s->caches.manifold_exprs[0]);
        EXPECT_EQ(manifold_error, c.message);
        EXPECT_EQ(expr::is_ok(app::calc_value(*s)), std::string(c.message).empty());
        EXPECT_TRUE(expr::is_ok(s->caches.forms3d[1]));
    }

    // A definition that no shown scene reads rebuilds nothing.
    settle_caches(*s);
    define(*s, {"q(x) = x + 1"});
    app::set_definition_text(*s, 1, "k = 3"); // unchanged text: no edit at all
    EXPECT_FALSE(s->caches.remesh3d);
    EXPECT_FALSE(s->caches.remesh4d);
    // A slider's value typed into its text is no program change, but its readers follow it.
    app::set_definition_text(*s, 1, "k = 4");
    EXPECT_TRUE(s->caches.remesh3d);  // z = k y
    EXPECT_FALSE(s->caches.remesh4d); // the slice reads g only
}

TEST(DefinitionEdits, LoadingAModelReplacesEquationsAndKeepsTheDefinitions) {
    auto s = quiet_studio();
    define(*s, {"k = 2"});
    app::load_preset(*s, Dimension::Space3D, 2, true);
    ASSERT_EQ(s->caches.definitions.size(), 1u);
    EXPECT_EQ(s->caches.definitions.text(0), "k = 2");
    app::set_equation_text(*s, List::Space3D, 0, "z = k");
    EXPECT_TRUE(expr::is_ok(s->caches.forms3d[0]));
}

// Playing moves smoothly underneath but shows, writes and saves values on the step grid; the saved value
// changes, so the document asks to be saved (no undo step, as for t).
TEST(DefinitionEdits, PlayingSweepsOnTheStepGridAndMarksTheDocumentModified) {
    struct Case {
        bool bounce;
        double step;
        double after_a_second; // 20 over 6 s: 3.33 per second
        const char* text;
    };
    const double loop = -10.0 + (9.0 + 20.0 / 6.0 - 10.0), bounce = 10.0 - (9.0 + 20.0 / 6.0 - 10.0);
    const Case cases[] = {{false, 0.1, loop, "k = -7.7"},
                          {true, 0.1, bounce, "k = 7.7"},
                          {true, 0.25, bounce, "k = 7.75"},
                          {false, 0, loop, "k = -7.67"}}; // step 0: a thousandth of the range's decade
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        app::HeadlessShell shell;
        auto s = shell.make_studio(app::StartupOptions{});
        define(*s, {"k = 9"});
        ASSERT_TRUE(app::set_definition_range(*s, 0, -10, 10, c.step));
        use_rows(*s, List::Space3D, {"z = k"});
        app::mark_saved(*s);
        const size_t steps = s->session.history.undo.size();
        app::set_definition_bounce(*s, 0, c.bounce);
        app::toggle_definition_play(*s, 0);
        // One second of frames (the first has no previous frame and steps 1/60 s too).
        for (int k = 0; k < 60; ++k) shell.frame(*s, 1.0 / 60.0);
        const double grid = c.step > 0 ? c.step : 0.01;
        EXPECT_NEAR(s->caches.definitions.row(0).value, c.after_a_second, grid / 2 + 1e-9);
        EXPECT_EQ(s->caches.definitions.text(0), c.text);
        EXPECT_EQ(s->model.definitions.at(0).text, c.text);
        EXPECT_EQ(s->session.history.undo.size(), steps);
        EXPECT_TRUE(app::is_modified(*s));
        EXPECT_EQ(s->session.slider_play.at(0).direction, c.bounce ? -1.0 : 1.0);
    }
}

// The slice's auto-sweep moves the saved w: the document asks to be saved, with no undo step.
TEST(DefinitionEdits, TheSlicesAutoSweepMarksTheDocumentModified) {
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    app::set_dimension(*s, Dimension::Hyper4D);
    app::set_rep4d(*s, Rep4D::Slice);
    app::mark_saved(*s);
    const size_t steps = s->session.history.undo.size();
    const double w = s->model.w_slice;
    app::set_switch(*s, app::Switch::AutoSweep, true);
    app::mark_saved(*s);
    for (int k = 0; k < 10; ++k) shell.frame(*s, 1.0 / 60.0);
    EXPECT_NE(s->model.w_slice, w);
    EXPECT_TRUE(app::is_modified(*s));
    EXPECT_EQ(s->session.history.undo.size(), steps + 1); // the check box only
}

TEST(DefinitionUndo, TypingDraggingAndRangesAreOneStepEachAndUndoParsesTheRowsAgain) {
    auto s = quiet_studio();
    use_rows(*s, List::Space3D, {"z = k"});
    app::seal_edit(*s);
    const size_t start = s->session.history.undo.size();
    app::add_definition(*s); // "k = 1"
    app::seal_edit(*s);
    for (const char* text : {"k = 2", "k = 2.", "k = 2.5"}) app::set_definition_text(*s, 0, text);
    app::seal_edit(*s);
    for (double v : {3.0, 3.5, 4.0}) app::set_definition_value(*s, 0, v);
    app::seal_edit(*s);
    ASSERT_TRUE(app::set_definition_range(*s, 0, 0, 5, 0.5));
    ASSERT_TRUE(app::set_definition_range(*s, 0, 0, 6, 0.5));
    app::seal_edit(*s);
    EXPECT_EQ(s->session.history.undo.size(), start + 4);
    app::toggle_definition_play(*s, 0);
    EXPECT_EQ(s->session.history.undo.size(), start + 4);

    auto z = [&] { return eval_form(s->caches.forms3d[0], app::base_vars(*s)); };
    EXPECT_DOUBLE_EQ(z(), 4.0);
    ASSERT_TRUE(app::undo(*s));
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).max, 10.0);
    EXPECT_TRUE(s->session.slider_play.at(0).playing); // play state is no part of an undo step
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->caches.definitions.text(0), "k = 2.5");
    EXPECT_DOUBLE_EQ(z(), 2.5);
    EXPECT_TRUE(s->caches.remesh3d);
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->caches.definitions.text(0), "k = 1");
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->caches.definitions.size(), 0u);
    EXPECT_EQ(error_text(s->caches.forms3d[0]), "unknown identifier 'k'");
    while (app::redo(*s)) {
    }
    EXPECT_EQ(s->caches.definitions.text(0), "k = 4");
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).max, 6.0);
    EXPECT_DOUBLE_EQ(z(), 4.0);

    // Removing a row is a step too, and undo brings back its slider's range.
    app::remove_definition(*s, 0);
    EXPECT_EQ(error_text(s->caches.forms3d[0]), "unknown identifier 'k'");
    ASSERT_TRUE(app::undo(*s));
    EXPECT_DOUBLE_EQ(s->model.definitions.at(0).max, 6.0);
    EXPECT_DOUBLE_EQ(z(), 4.0);
}

//-----------------------------------------------------------------------------
// Documents
//-----------------------------------------------------------------------------

std::string temp_file(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

TEST(DefinitionDocuments, SavedDefinitionsReopenToTheSameStateAndScenes) {
    app::HeadlessShell shell_a, shell_b;
    auto a = shell_a.make_studio(app::StartupOptions{});
    auto b = shell_b.make_studio(app::StartupOptions{});
    define(*a, {"k = 2.5", "g(x) = sin(k x)", "h(u, v) = g(u) g(v)", "sin = 3", "m = k + a"});
    ASSERT_TRUE(app::set_definition_range(*a, 0, 0, 5, 0.25));
    use_rows(*a, List::Space3D, {"z = h(x, y)", "z = m"});
    app::set_dimension(*a, Dimension::Space3D);
    for (int k = 0; k < 3; ++k) {
        shell_a.frame(*a);
        shell_b.frame(*b);
    }
    const std::string path = temp_file("zorvane-defs.zorv");
    ASSERT_EQ(app::save_document(*a, path), std::nullopt);
    ASSERT_EQ(app::open_document(*b, path), std::nullopt);
    std::filesystem::remove(path);
    EXPECT_EQ(app::document_of(*b), app::document_of(*a));
    ASSERT_EQ(b->caches.definitions.size(), 5u);
    EXPECT_EQ(b->caches.definitions.row(3).error, "'sin' is a built-in function");
    EXPECT_DOUBLE_EQ(b->model.definitions.at(0).step, 0.25);
    for (int k = 0; k < 2; ++k) {
        shell_a.frame(*a);
        shell_b.frame(*b);
    }
    EXPECT_EQ(a->caches.mesh3d.triangles.size(), b->caches.mesh3d.triangles.size());
    ASSERT_FALSE(b->caches.mesh3d.triangles.empty());
    EXPECT_EQ(a->caches.mesh3d.corner(7, 1).position.z, b->caches.mesh3d.corner(7, 1).position.z);
}

TEST(DefinitionDocuments, RowsAreReadWithTheirKeysNamedAndRangesMadeValid) {
    const std::string head = R"({"format": "zorvane-document", "version": 1, "definitions": )";
    struct Refusal {
        std::string body, message;
    };
    std::string many = "[";
    for (size_t i = 0; i <= doc::MAX_DEFINITIONS; ++i) many += std::string(i ? "," : "") + R"({"text": "k = 1"})";
    many += "]";
    const Refusal refusals[] = {
        {R"({"text": "k = 1"})", "definitions: expected an array"},
        {R"(["k = 1"])", "definitions[0]: expected an object"},
        {R"([{"text": "k = 1"}, {"min": 0}])", "definitions[1].text: missing"},
        {R"([{"text": 2}])", "definitions[0].text: expected a string"},
        {R"([{"text": "k = 1", "max": "5"}])", "definitions[0].max: expected a number"},
        {R"([{"text": "k = 1", "step": 1e999}])", "definitions[0].step: expected a finite number"},
        {many, "definitions: more than 1000 definitions"},
    };
    for (const Refusal& r : refusals) {
        const doc::ReadResult read = doc::read_document(head + r.body + "}", app::fresh_document(), app::preset_ids());
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << r.message;
        EXPECT_EQ(std::get<std::string>(read), r.message);
    }

    const doc::ReadResult read = doc::read_document(head + R"([
        {"text": "k = 50"},
        {"text": "m = 1", "min": 3, "max": 2},
        {"text": "n = 250", "step": -1},
        {"text": "g(x) = x", "min": 1, "max": 0}])" + "}",
                                                    app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(read)) << std::get<std::string>(read);
    Studio s{app::StartupOptions{}};
    app::install(s, std::get<doc::Document>(read));
    struct Range {
        double min, max, step;
    };
    const Range expected[] = {{-10, 50, 0.1}, {-10, 10, 0.1}, {-1000, 1000, 10}, {-10, 10, 0.1}};
    ASSERT_EQ(s.model.definitions.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(s.model.definitions[i].min, expected[i].min);
        EXPECT_DOUBLE_EQ(s.model.definitions[i].max, expected[i].max);
        EXPECT_DOUBLE_EQ(s.model.definitions[i].step, expected[i].step);
    }
    // A file without the key (an older one) means no definitions.
    EXPECT_TRUE(app::fresh_document().model.definitions.empty());
}

//-----------------------------------------------------------------------------
// The card
//-----------------------------------------------------------------------------

class DefinitionsCard : public PanelTest {
protected:
    using DrawnText = testing_support::DrawnText;
    // The highest drawn hit: the definitions card sits above the equation lists.
    static DrawnText highest(const std::vector<DrawnText>& hits, std::string_view what) {
        if (hits.empty()) return single(hits, what);
        return *std::min_element(hits.begin(), hits.end(),
                                 [](const DrawnText& a, const DrawnText& b) { return a.min.y < b.min.y; });
    }
};

TEST_F(DefinitionsCard, TypingShowsTheErrorLineAndTheSliderMovesTheScene) {
    start(Dimension::Space3D);
    use_rows(*studio, List::Space3D, {"z = k x"});
    settle(1);
    EXPECT_EQ(error_text(studio->caches.forms3d[0]), "unknown identifier 'k'");
    EXPECT_TRUE(panel_shows("Name")); // the empty table's hint

    click(highest(in_panel("+ Add"), "+ Add").center());
    ASSERT_EQ(studio->caches.definitions.size(), 1u);
    EXPECT_EQ(studio->caches.definitions.text(0), "k = 1");
    EXPECT_TRUE(expr::is_ok(studio->caches.forms3d[0]));
    settle(1);
    EXPECT_TRUE(panel_shows("Play"));
    EXPECT_TRUE(panel_shows("step"));

    // Typing an error shows it under the row and takes the slider away.
    click_into_field_after(single(in_panel("k = 1"), "the row"));
    shell.type_text(" + (");
    shell.frame(*studio);
    EXPECT_EQ(studio->caches.definitions.text(0), "k = 1 + (");
    const std::string error = studio->caches.definitions.row(0).error;
    ASSERT_FALSE(error.empty());
    settle(1);
    EXPECT_TRUE(panel_shows("! " + error));
    EXPECT_FALSE(panel_shows("Play"));
    EXPECT_EQ(error_text(studio->caches.forms3d[0]), "uses 'k', which has an error");
    for (int k = 0; k < 4; ++k) { // a frame with the key down, one with it up
        shell.press_imgui_key(ImGuiKey_Backspace);
        settle(2);
    }
    EXPECT_EQ(studio->caches.definitions.text(0), "k = 1");
    shell.press_imgui_key(ImGuiKey_Escape);
    settle(2);
    EXPECT_FALSE(panel_shows("! " + error));

    // A press near the slider's right end moves k near its maximum, and the 3D scene follows.
    const DrawnText play = single(in_panel("Play"), "Play");
    const size_t steps = studio->session.history.undo.size();
    click(ImVec2(play.min.x - 24.0f, play.center().y));
    const double k = studio->caches.definitions.row(0).value;
    EXPECT_GT(k, 8.0);
    EXPECT_LT(k, 10.0);
    EXPECT_EQ(std::stod(studio->caches.definitions.text(0).substr(4)), k); // "k = <value>"
    EXPECT_EQ(studio->session.history.undo.size(), steps + 1);
    ASSERT_FALSE(studio->caches.mesh3d.triangles.empty());
    for (int c = 0; c < 3; ++c) {
        const render3d::Vec3 p = studio->caches.mesh3d.corner(0, c).position;
        EXPECT_NEAR(p.z, k * p.x, 1e-9);
    }

    // Play sweeps it; Pause stops it.
    click(play.center());
    EXPECT_TRUE(studio->session.slider_play.at(0).playing);
    settle(3);
    EXPECT_NE(studio->caches.definitions.row(0).value, k);
    click_panel("Pause");
    EXPECT_FALSE(studio->session.slider_play.at(0).playing);

    // × removes the row; the 3D row is unknown again.
    click(highest(in_panel("×"), "×").center());
    EXPECT_EQ(studio->caches.definitions.size(), 0u);
    EXPECT_EQ(error_text(studio->caches.forms3d[0]), "unknown identifier 'k'");
}

// A 2D row reading a list draws one curve per member, following edits of the list.
TEST(DefinitionLists, ARowReadingAListDrawsOneCurvePerMember) {
    auto s = quiet_studio();
    app::set_dimension(*s, Dimension::Plane2D);
    define(*s, {"l = [1, 2, 3]", "m = [0 ... 9]"});
    const struct {
        const char* row;
        size_t curves;
    } cases[] = {{"y = l x", 3}, {"y = x + m", 10}, {"y = l x + m", 3}, {"y = mean(l) x", 1}, {"y = x", 1}};
    for (const auto& c : cases) {
        use_rows(*s, List::Plane2D, {c.row});
        app::set_switch(*s, app::Switch::RootsExtrema, false);
        ASSERT_TRUE(s->caches.forms2d[0].index() == 0) << c.row;
        testing_support::RecordingPainter painter;
        app::PaintScratch scratch;
        app::paint_canvas(s->model, s->views, s->caches, scratch, painter, {0, 0, 800, 600});
        std::vector<float> slopes; // of each curve drawn in the row's colour, in screen units
        for (const auto& line : painter.polylines)
            if (line.color == s->model.eqs2d[0].color && line.points.size() >= 2)
                slopes.push_back((line.points.back().y - line.points.front().y) /
                                 (line.points.back().x - line.points.front().x));
        EXPECT_EQ(slopes.size(), c.curves) << c.row;
    }
    // The members are the list's elements: y = l x draws slopes 1, 2 and 3 (screen y grows downwards).
    use_rows(*s, List::Plane2D, {"y = l x"});
    testing_support::RecordingPainter painter;
    app::PaintScratch scratch;
    app::paint_canvas(s->model, s->views, s->caches, scratch, painter, {0, 0, 800, 600});
    std::vector<float> slopes;
    for (const auto& line : painter.polylines)
        if (line.color == s->model.eqs2d[0].color)
            slopes.push_back(std::round(-(line.points.back().y - line.points.front().y) /
                                        (line.points.back().x - line.points.front().x)));
    EXPECT_EQ(slopes, (std::vector<float>{1, 2, 3}));
}

// A point row's marker: set through the edit layer (held to its range, one undo step), painted as
// asked, and kept in the document.
TEST(PointRows, MarkerStyleIsEditedPaintedAndSaved) {
    auto s = quiet_studio();
    app::set_dimension(*s, Dimension::Plane2D);
    define(*s, {"l = [-1, 0, 1]"});
    use_rows(*s, List::Plane2D, {"(l, l^2)"});
    app::seal_edit(*s);
    const auto paint = [&] {
        testing_support::RecordingPainter painter;
        app::PaintScratch scratch;
        app::paint_canvas(s->model, s->views, s->caches, scratch, painter, {0, 0, 800, 600});
        return painter;
    };
    const draw::Rgba color = s->model.eqs2d[0].color;
    const auto filled = [&](const testing_support::RecordingPainter& p) {
        return std::count_if(p.circles.begin(), p.circles.end(), [&](const auto& c) { return c.color == color && c.filled; });
    };
    EXPECT_EQ(filled(paint()), 3);

    app::set_point_style(*s, List::Plane2D, 0, {plot2d::MarkerStyle::Cross, 99.0f, true});
    EXPECT_EQ(s->model.eqs2d[0].point.size, plot2d::MAX_MARKER_SIZE);
    const auto crossed = paint();
    EXPECT_EQ(filled(crossed), 0);
    EXPECT_EQ(std::count_if(crossed.lines.begin(), crossed.lines.end(), [&](const auto& l) { return l.color == color; }), 6);
    EXPECT_EQ(std::count_if(crossed.texts.begin(), crossed.texts.end(), [&](const auto& t) { return t.text == "(1, 1)"; }), 1);

    const doc::Document saved{s->model, s->views};
    const std::string text = doc::write_document(saved, app::preset_ids());
    EXPECT_NE(text.find(R"("marker": "cross")"), std::string::npos);
    const doc::ReadResult back = doc::read_document(text, app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(back));
    EXPECT_EQ(std::get<doc::Document>(back).model.eqs2d[0].point, s->model.eqs2d[0].point);
    const doc::ReadResult bad = doc::read_document(
        R"J({"format": "zorvane-document", "version": 1, "plane2d": {"equations": [{"text": "(1, 2)", "marker": "star"}]}})J",
        app::fresh_document(), app::preset_ids());
    EXPECT_TRUE(std::holds_alternative<std::string>(bad));

    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.eqs2d[0].point, plot2d::PointStyle{});
}

} // namespace
