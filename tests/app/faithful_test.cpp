// Faithful mode in the studio: the switch is an undoable edit, documents keep it and the rows' own
// parameter ranges, --faithful turns it on, and the screen's refined picture equals the export's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "app/catalog.h"
#include "app/cli.h"
#include "app/edits.h"
#include "app/rules.h"
#include "app/studio.h"
#include "app/view.h"
#include "common/model_builder.h"
#include "common/parallel.h"
#include "common/recording_painter.h"
#include "doc/document.h"
#include "plot2d/faithful.h"

namespace {

using app::Studio;
using app::Switch;

std::unique_ptr<Studio> studio_with(const std::vector<std::string>& rows) {
    app::StartupOptions options;
    options.dimension = app::Dimension::Plane2D;
    auto s = std::make_unique<Studio>(options);
    testing_support::reshape(*s, [&](app::Model& m, app::Views&) {
        m.eqs2d.clear();
        for (const std::string& text : rows) m.eqs2d.push_back({text, draw::rgb(56, 189, 248), true, std::nullopt, {}});
    });
    return s;
}

} // namespace

TEST(FaithfulStudio, TheSwitchIsAnUndoableEditKeptInDocuments) {
    auto s = studio_with({"x = tan(y)", "r = theta"});
    testing_support::reshape(*s, [](app::Model& m, app::Views&) { m.eqs2d[1].range = plot2d::ParameterRange{-2.5, 40}; });
    app::mark_saved(*s);
    app::set_switch(*s, Switch::Faithful, true);
    EXPECT_TRUE(s->model.faithful_2d);
    EXPECT_TRUE(app::is_modified(*s));
    ASSERT_TRUE(app::undo(*s));
    EXPECT_FALSE(s->model.faithful_2d);
    ASSERT_TRUE(app::redo(*s));
    EXPECT_TRUE(s->model.faithful_2d);

    // Through the file's text and back into a fresh studio.
    const std::string text = doc::write_document(app::document_of(*s), app::preset_ids());
    const doc::ReadResult read = doc::read_document(text, doc::Document{}, app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(read)) << std::get<std::string>(read);
    auto t = studio_with({});
    app::install(*t, std::get<doc::Document>(read));
    EXPECT_TRUE(t->model.faithful_2d);
    ASSERT_EQ(t->model.eqs2d.size(), 2u);
    EXPECT_FALSE(t->model.eqs2d[0].range);
    ASSERT_TRUE(t->model.eqs2d[1].range);
    EXPECT_EQ(t->model.eqs2d[1].range->from, -2.5);
    EXPECT_EQ(t->model.eqs2d[1].range->to, 40);

    // Off, the key is not written: documents of the default mode read as before.
    app::set_switch(*t, Switch::Faithful, false);
    EXPECT_EQ(doc::write_document(app::document_of(*t), app::preset_ids()).find("faithful"), std::string::npos);
    // A range needs both ends.
    const doc::ReadResult half = doc::read_document(
        R"({"format": "zorvane-document", "version": 1, "plane2d": {"equations": [{"text": "r = 1", "from": 0}]}})",
        doc::Document{}, app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<std::string>(half));
    EXPECT_NE(std::get<std::string>(half).find("plane2d.equations[0].to"), std::string::npos)
        << std::get<std::string>(half);
}

// A polar or parametric row's own range is an edit: shown as the plane's until set, refused when its
// ends are not finite or not in order, typing in one row is one undo step, and Reset goes back.
TEST(FaithfulStudio, RowRangeIsAnUndoableEdit) {
    auto s = studio_with({"r = theta", "[cos(u), sin(u)]", "y = x"});
    app::mark_saved(*s);
    const plot2d::ParameterRange plane_theta{0, s->model.theta_max}, plane_u{0, s->model.u_max_2d};
    EXPECT_EQ(app::row_parameter_range(*s, 0), plane_theta);
    EXPECT_EQ(app::row_parameter_range(*s, 1), plane_u);
    EXPECT_FALSE(app::row_parameter_range(*s, 2)); // an explicit graph spans the view

    ASSERT_TRUE(app::set_equation_range(*s, 0, plot2d::ParameterRange{-1, plane_theta.to}));
    ASSERT_TRUE(app::set_equation_range(*s, 0, plot2d::ParameterRange{-1, 30}));
    EXPECT_EQ(app::row_parameter_range(*s, 0), (plot2d::ParameterRange{-1, 30}));
    EXPECT_EQ(app::row_parameter_range(*s, 1), plane_u); // the other row keeps the plane's
    EXPECT_TRUE(app::is_modified(*s));

    const plot2d::ParameterRange refused[] = {{30, 30}, {30, -1}, {NAN, 1}, {0, INFINITY}};
    for (const plot2d::ParameterRange& r : refused) {
        EXPECT_FALSE(app::set_equation_range(*s, 0, r)) << r.from << " .. " << r.to;
        EXPECT_EQ(s->model.eqs2d[0].range, (plot2d::ParameterRange{-1, 30}));
    }
    EXPECT_FALSE(app::set_equation_range(*s, 3, plot2d::ParameterRange{0, 1})); // no such row

    // Both keystrokes of row 0 were one step; Reset is another.
    ASSERT_TRUE(app::set_equation_range(*s, 0, std::nullopt));
    EXPECT_EQ(app::row_parameter_range(*s, 0), plane_theta);
    ASSERT_TRUE(app::undo(*s));
    EXPECT_EQ(s->model.eqs2d[0].range, (plot2d::ParameterRange{-1, 30}));
    ASSERT_TRUE(app::undo(*s));
    EXPECT_FALSE(s->model.eqs2d[0].range);
    EXPECT_FALSE(app::is_modified(*s));
    ASSERT_TRUE(app::redo(*s));
    EXPECT_EQ(s->model.eqs2d[0].range, (plot2d::ParameterRange{-1, 30}));
}

TEST(FaithfulStudio, CommandLineFlag) {
    const std::vector<std::string> args = {"--faithful", "-m", "2d"};
    const auto parsed = app::parse_arguments(args);
    ASSERT_TRUE(std::holds_alternative<app::StartupOptions>(parsed));
    const app::StartupOptions& options = std::get<app::StartupOptions>(parsed);
    EXPECT_TRUE(options.faithful);
    EXPECT_TRUE(Studio(options).model.faithful_2d);
    EXPECT_FALSE(Studio(app::StartupOptions{}).model.faithful_2d);
}

// The screen refines in timed frames, on 2 threads, after a pan away and back; the export computes
// the picture whole on 1 thread: the same quads, pixel for pixel.
TEST(FaithfulStudio, ScreenAfterRefinementEqualsTheExport) {
    auto s = studio_with({"x/sin(x) + y/sin(y) = x*y/sin(x*y)", "y < sin(x) + 0.5*floor(x)"});
    app::set_switch(*s, Switch::Faithful, true);
    testing_support::reshape(*s, [](app::Model&, app::Views& v) { v.view2d = {0.3, -0.2, 40}; });
    Studio& st = *s;
    app::PaintScratch exported_scratch, screen_scratch;
    const draw::Rect rect{0, 0, 1000, 700};

    par::set_max_threads(1);
    testing_support::RecordingPainter exported;
    app::paint_canvas(st.model, st.views, st.caches, exported_scratch, exported, rect, std::nullopt, {false, true, 1.0f});

    par::set_max_threads(2);
    testing_support::RecordingPainter screen;
    const plot2d::View2D home = st.views.view2d;
    app::Views views = st.views;
    int frames = 0;
    for (; frames < 5000; ++frames) {
        // Three frames panned 7 pixels to the right on the way, then home again.
        views.view2d =
            frames >= 2 && frames < 5 ? plot2d::View2D{home.cx + 7 / home.scale, home.cy, home.scale} : home;
        screen = testing_support::RecordingPainter();
        app::paint_canvas(st.model, views, st.caches, screen_scratch, screen, rect, std::nullopt, {false, true, 1.0f}, 1.0);
        if (frames > 5 && !screen_scratch.faithful.refining()) break;
    }
    par::set_max_threads(0);
    EXPECT_GT(frames, 6) << "the picture should take several frames";
    ASSERT_EQ(screen.meshes.size(), exported.meshes.size());
    for (size_t m = 0; m < screen.meshes.size(); ++m) {
        const auto& a = screen.meshes[m];
        const auto& b = exported.meshes[m];
        ASSERT_EQ(a.vertices.size(), b.vertices.size()) << "mesh " << m;
        for (size_t v = 0; v < a.vertices.size(); ++v) {
            ASSERT_EQ(a.vertices[v].pos.x, b.vertices[v].pos.x);
            ASSERT_EQ(a.vertices[v].pos.y, b.vertices[v].pos.y);
            ASSERT_EQ(a.vertices[v].color, b.vertices[v].color);
        }
    }
    EXPECT_FALSE(screen.meshes.empty());
}
