// Hostile input through the whole studio: huge and deeply nested equation texts, a 10,000-term
// equation, non-finite values in every parameter, the most expensive models at the largest slider
// values, screenshot paths that cannot be written, and the program started without a display or with
// arguments that are not UTF-8.
//
// Frame times are measured and printed, never asserted: they depend on the machine and the build.
#include <gtest/gtest.h>

#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/shells/headless_shell.h"
#include "app/edits.h"
#include "app/rules.h"
#include "app/ui/layout.h"
#include "common/model_builder.h"
#include "drawn_text.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using app::Dimension;
using app::Setting;
using app::Studio;
using testing_support::reshape;
using Clock = std::chrono::steady_clock;

constexpr double PI = 3.141592653589793;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double resident_mib() {
    long total = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &total, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool all_draw_vertices_finite(const app::HeadlessShell& shell) {
    const ImDrawData* data = shell.draw_data();
    if (data == nullptr) return false;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
    return true;
}

// A studio in the default window, loaded with a model by id as the library would load it.
class HostileTest : public ::testing::Test {
protected:
    void start(const char* preset_id = nullptr, int rep4d = -1) {
        studio = shell.make_studio(app::StartupOptions{});
        if (preset_id) load(preset_id);
        if (rep4d >= 0) app::set_rep4d(*studio, static_cast<app::Rep4D>(rep4d));
        shell.frame(*studio);
    }

    void load(const char* preset_id) {
        const auto found = app::find_preset(preset_id);
        ASSERT_TRUE(found.has_value()) << preset_id;
        app::load_preset(*studio, found->first, found->second, true);
    }

    // One frame; its wall time in milliseconds.
    double timed_frame() {
        const Clock::time_point start = Clock::now();
        shell.frame(*studio);
        return milliseconds_since(start);
    }

    // Drags across the canvas with each button and scrolls, so the view maths sees the values too.
    void drag_and_scroll() {
        const float x = 900, y = 420;
        for (int button = 0; button < 2; ++button) {
            shell.mouse_move(x, y);
            shell.mouse_button(button, true);
            shell.shift(button == 0);
            shell.frame(*studio);
            shell.mouse_move(x + 35, y - 20);
            shell.frame(*studio);
            shell.mouse_button(button, false);
            shell.shift(false);
            shell.frame(*studio);
        }
        shell.wheel(3);
        shell.frame(*studio);
        shell.wheel(-5);
        shell.frame(*studio);
    }

    app::HeadlessShell shell{1400, 860};
    std::unique_ptr<Studio> studio;
};

//-----------------------------------------------------------------------------
// Huge, deep and long equation texts
//-----------------------------------------------------------------------------

std::string nested_parens(size_t depth, const std::string& core) {
    std::string s(depth, '(');
    s += core;
    s.append(depth, ')');
    return s;
}

// About 1 MB of a left-to-right sum, which folds to one constant: accepted, and cheap to draw.
std::string megabyte_sum() {
    std::string s = "(1";
    while (s.size() < (1u << 20)) s += "+1";
    return s + ")*x/262144";
}

// Every editor of the studio, each reached through the path its widget uses after an edit, with
// the mode that shows it; `error` reads the editor's stored error, empty when the text was accepted.
struct Editor {
    const char* name;
    const char* preset;
    int rep4d;
    std::function<void(Studio&, const std::string&)> set;
    std::function<std::string(const Studio&)> error;
};

template <class T> std::string error_text(const expr::Result<T>& r) {
    return expr::is_ok(r) ? "" : expr::error_of(r);
}

std::vector<Editor> editors() {
    return {
        {"2D row", "wave-packet", -1,
         [](Studio& s, const std::string& text) { app::set_equation_text(s, app::List::Plane2D, 0, "y = " + text); },
         [](const Studio& s) { return error_text(s.caches.forms2d[0]); }},
        {"3D row", "sinc-ripple", -1,
         [](Studio& s, const std::string& text) {
             app::set_equation_text(s, app::List::Space3D, 0, "z = " + text);
         },
         [](const Studio& s) { return error_text(s.caches.forms3d[0]); }},
        {"manifold x", "clifford-torus", -1,
         [](Studio& s, const std::string& text) { app::set_manifold_text(s, 0, "cos(u) + " + text); },
         [](const Studio& s) { return error_text(s.caches.manifold_exprs[0]); }},
        {"complex z", "tesseract", 2,
         [](Studio& s, const std::string& text) { app::set_complex_text(s, 0, text); },
         [](const Studio& s) { return error_text(s.caches.complex_exprs[0]); }},
        {"w-slice", "hyper-gyroid", -1,
         [](Studio& s, const std::string& text) {
             app::set_slice_text(s, "x^2 + y^2 + z^2 + w^2 = 4 + " + text);
         },
         [](const Studio& s) { return error_text(s.caches.slice_form); }},
        {"calculator", "wave-packet", -1,
         [](Studio& s, const std::string& text) { app::set_calc_input(s, text); },
         [](const Studio& s) { return error_text(s.caches.calc_parsed); }},
    };
}

TEST_F(HostileTest, HugeAndDeepTextsInEveryEditorLeaveTheFrameWorking) {
    struct Case {
        const char* name;
        std::string text;
        const char* error; // start of the expected message; empty when the text is accepted
    };
    const Case CASES[] = {
        {"1,000,000 nested parentheses", nested_parens(1000000, "x"), "expression too deeply nested"},
        {"1,000,000 unclosed parentheses", std::string(1000000, '('), "expression too deeply nested"},
        {"1 MB sum", megabyte_sum(), ""},
        {"1 MB name", std::string(1u << 20, 'q'), "unknown identifier 'qqq"},
        {"1 MB of blanks around x", std::string(1u << 19, ' ') + "x" + std::string(1u << 19, ' '), ""},
        {"1 MB of unary minus", std::string(1u << 20, '-') + "x", ""},
    };
    for (const Editor& editor : editors()) {
        start(editor.preset, editor.rep4d);
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(editor.name) + ": " + c.name);
            editor.set(*studio, c.text);
            const double first = timed_frame();
            const double second = timed_frame();
            std::printf("hostile: %-10s %-32s frames %8.1f ms %8.1f ms\n", editor.name, c.name, first,
                        second);
            const std::string error = editor.error(*studio);
            const std::string start = *c.error ? error.substr(0, std::string(c.error).size()) : error;
            EXPECT_EQ(start, c.error) << error.substr(0, 80);
            EXPECT_TRUE(all_draw_vertices_finite(shell));
        }
    }
}

// Two negations cancel, so a chain of signs costs at most one instruction however long it is: a
// megabyte of minus signs once became a million instructions run at every sample.
TEST(HostileSigns, AChainOfSignsCompilesToAtMostOneNegation) {
    const expr::ParseOptions raw{.optimize = false};
    for (size_t n : {size_t{1} << 20, (size_t{1} << 20) + 1}) {
        const expr::Result<expr::Expr> e = expr::parse(std::string(n, '-') + "+-x", raw);
        ASSERT_TRUE(expr::is_ok(e));
        EXPECT_EQ(expr::value_of(e).ops.size(), n % 2 == 0 ? 2u : 1u) << n << " signs";
    }
}

// The 2D row as a user fills it: click into the field, select all, paste a megabyte from the clipboard.
TEST_F(HostileTest, PastingAMegabyteIntoA2DRowIsClassifiedAndDrawn) {
    start("wave-packet");
    app::set_equation_text(*studio, app::List::Plane2D, 0, "y = 12345*x");
    shell.frame(*studio);
    const auto hits = testing_support::find_drawn_text_in(shell, app::SIDE_PANEL_WINDOW, "12345*x");
    ASSERT_EQ(hits.size(), 1u);
    testing_support::click_at(shell, *studio, ImVec2(hits[0].max.x + 6, hits[0].center().y));

    for (const std::string& pasted : {"y = " + megabyte_sum(), "y = " + nested_parens(1000000, "x")}) {
        ImGui::SetClipboardText(pasted.c_str());
        shell.ctrl(true);
        shell.press_imgui_key(ImGuiKey_A);
        shell.frame(*studio);
        shell.press_imgui_key(ImGuiKey_V);
        const double paste_ms = timed_frame();
        shell.ctrl(false);
        const double next_ms = timed_frame();
        std::printf("hostile: paste of %zu bytes: frames %.1f ms, %.1f ms\n", pasted.size(), paste_ms,
                    next_ms);
        ASSERT_EQ(studio->model.eqs2d[0].text.size(), pasted.size());
        EXPECT_TRUE(studio->model.eqs2d[0].text == pasted);
    }
    EXPECT_EQ(error_text(studio->caches.forms2d[0]), "expression too deeply nested");
    // The row shows its error badge and message.
    EXPECT_FALSE(
        testing_support::find_drawn_text_in(shell, app::SIDE_PANEL_WINDOW, "too deeply nested").empty());
    shell.press(app::Key::Escape);
    shell.frame(*studio);
}

// Vertices drawn into the canvas window in the last frame.
size_t canvas_vertices() {
    size_t n = 0;
    for (const ImDrawList* list : testing_support::window_draw_lists(app::CANVAS_WINDOW))
        n += static_cast<size_t>(list->VtxBuffer.Size);
    return n;
}

TEST_F(HostileTest, TenThousandTermEquationDrawsInEveryView) {
    // Every tenth term calls a function; the rest are plain arithmetic. The sum stays below 0.02·|x|,
    // so each model keeps its shape.
    std::string sum;
    for (int k = 1; k <= 10000; ++k)
        sum +=
            (k > 1 ? " + " : "") + std::string(k % 10 == 0 ? "sin(x) / " : "x / ") + std::to_string(k * 1000);
    // Each view's equation ends in `tail`: the sum, a plain 0 (the model as it draws without the
    // sum) or an unclosed bracket (an error: the canvas shows no model).
    struct Case {
        const char* view;
        const char* preset;
        std::function<void(Studio&, const std::string& tail)> set;
    };
    const Case CASES[] = {
        {"2D explicit", "wave-packet",
         [](Studio& s, const std::string& tail) { app::set_equation_text(s, app::List::Plane2D, 0, "y = " + tail); }},
        {"2D implicit", "wave-packet",
         [](Studio& s, const std::string& tail) {
             app::set_equation_text(s, app::List::Plane2D, 0, "x^2 + y^2 = 4 + " + tail);
         }},
        {"3D surface", "sinc-ripple",
         [](Studio& s, const std::string& tail) {
             app::set_equation_text(s, app::List::Space3D, 0, "z = " + tail);
         }},
        {"3D isosurface", "gyroid",
         [](Studio& s, const std::string& tail) {
             app::set_equation_text(s, app::List::Space3D, 0, "x^2 + y^2 + z^2 = 9 + " + tail);
         }},
        {"4D w-slice", "hyper-gyroid",
         [](Studio& s, const std::string& tail) {
             app::set_slice_text(s, "x^2 + y^2 + z^2 + w^2 = 4 + " + tail);
         }},
        {"4D manifold", "clifford-torus",
         [](Studio& s, const std::string& tail) { app::set_manifold_text(s, 3, "sin(v) + " + tail); }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.view);
        start(c.preset);
        // Only the view's own model, so that the canvas counts it alone.
        app::set_switch(*studio, app::Switch::AutoRotate, false);
        for (size_t k = 1; k < studio->model.eqs2d.size(); ++k) app::set_equation_visible(*studio, app::List::Plane2D, k, false);
        for (size_t k = 1; k < studio->model.eqs3d.size(); ++k) app::set_equation_visible(*studio, app::List::Space3D, k, false);
        c.set(*studio, "(");
        shell.frame(*studio);
        const size_t blank = canvas_vertices();
        c.set(*studio, "0");
        shell.frame(*studio);
        const size_t plain = canvas_vertices();
        c.set(*studio, sum);
        const double ms = timed_frame();
        const size_t drawn = canvas_vertices();
        std::printf("hostile: 10,000 terms, %-14s frame %8.1f ms, canvas vertices %zu (plain model %zu, none %zu)\n",
                    c.view, ms, drawn, plain, blank);
        EXPECT_TRUE(all_draw_vertices_finite(shell));
        // The model draws, and about as much of itself as without the sum.
        EXPECT_GT(drawn, blank + (plain - blank) / 2);
        EXPECT_LT(drawn, blank + 2 * (plain - blank));
    }
    EXPECT_TRUE(expr::is_ok(studio->caches.manifold_exprs[3]));
    EXPECT_GT(studio->caches.manifold_grid.n, 0);
}

//-----------------------------------------------------------------------------
// Non-finite parameters
//-----------------------------------------------------------------------------

// A state no load or edit lets through (both hold numbers to their ranges), built here on purpose.
void write_everywhere(Studio& s, double v) {
    reshape(s, [v](app::Model& m, app::Views& w) {
        m.t = v, m.speed = v, m.a = v, m.b = v, m.c = v, m.ans = v;
        m.w_slice = v;
        m.extent3d = v, m.extent4d = v;
        w.view2d = plot2d::View2D{v, v, v};
        m.theta_max = v, m.u_max_2d = v, m.integral_a = v, m.integral_b = -v;
        m.u_max_3d = v, m.v_max_3d = v, m.u_max_4d = v, m.v_max_4d = v;
        m.radius_a = v, m.explode = v;
        m.face_opacity = static_cast<float>(v);
        for (render3d::Camera3D* cam : {&w.camera3d, &w.camera4d}) *cam = render3d::Camera3D{v, v, v, {v, v, v}};
        w.rotation4d = poly4d::Rotation4D{v, v, v, v, v, v, v};
    });
}

TEST_F(HostileTest, NonFiniteParametersNeverStopTheFrame) {
    struct View {
        const char* name;
        const char* preset;
        int rep4d;
    };
    const View VIEWS[] = {
        {"2D explicit", "wave-packet", -1},       {"2D implicit", "cassini-ovals", -1},
        {"2D inequality", "inequalities", -1},    {"2D polar", "polar-rose", -1},
        {"2D parametric", "lissajous-spiro", -1}, {"3D surface", "sinc-ripple", -1},
        {"3D isosurface", "gyroid", -1},          {"3D parametric", "seashell", -1},
        {"4D polytope", "tesseract", -1},         {"4D manifold", "clifford-torus", -1},
        {"4D complex", "tesseract", 2},           {"4D w-slice", "hyper-gyroid", -1},
    };
    const double VALUES[] = {NaN, INF, -INF, 1e308, -1e308, 0.0};
    for (const View& view : VIEWS)
        for (double v : VALUES) {
            SCOPED_TRACE(std::string(view.name) + " with " + std::to_string(v));
            start(view.preset, view.rep4d);
            app::toggle_play(*studio);
            app::set_switch(*studio, app::Switch::AutoSweep, true);
            write_everywhere(*studio, v);
            shell.frame(*studio);
            app::toggle_play(*studio);

            // Sliders show such values at an end of their range but leave them alone (only the user
            // moves a slider): the frames go on all the same.
            const Studio& s = *studio;
            const bool in3d = s.model.dimension == Dimension::Space3D, in4d = s.model.dimension == Dimension::Hyper4D;
            EXPECT_TRUE(all_draw_vertices_finite(shell)) << "first frame";
            drag_and_scroll();
            EXPECT_TRUE(all_draw_vertices_finite(shell)) << "after dragging";
            // Held to the ranges as a load holds a document, and with a finite ans, the model draws again.
            doc::Document held = app::document_of(*studio);
            held.model.ans = 1.0;
            app::prepare_loaded(held);
            app::install(*studio, held);
            shell.frame(*studio);
            shell.frame(*studio);
            EXPECT_TRUE(all_draw_vertices_finite(shell));
            EXPECT_TRUE(!in3d || !s.caches.mesh3d.triangles.empty());
            EXPECT_TRUE(!in4d || s.model.rep4d != app::Rep4D::Slice || !s.caches.slice_mesh.triangles.empty());
        }
}

//-----------------------------------------------------------------------------
// The most expensive models at the largest slider values
//-----------------------------------------------------------------------------

// Moves each setting to its value as a slider would.
void set(Studio& s, std::initializer_list<std::pair<Setting, double>> values) {
    for (const auto& [setting, value] : values) app::set_setting(s, setting, value);
}

TEST_F(HostileTest, LargestSliderValuesWithTheMostExpensiveModels) {
    struct Case {
        const char* preset;
        std::function<void(Studio&)> set;
    };
    const Case CASES[] = {
        {"gyroid", [](Studio& s) { set(s, {{Setting::VoxelGrid, 36}, {Setting::Bounds3D, 10}}); }},
        // These two fill their own bounds; at bounds 10 they would shrink to a few voxels.
        {"genus2-pretzel", [](Studio& s) { set(s, {{Setting::VoxelGrid, 36}}); }},
        {"chmutov", [](Studio& s) { set(s, {{Setting::VoxelGrid, 36}}); }},
        {"sinc-ripple", [](Studio& s) { set(s, {{Setting::SurfaceGrid, 96}, {Setting::Bounds3D, 10}}); }},
        {"seashell", [](Studio& s) { set(s, {{Setting::SurfaceGrid, 96}, {Setting::UMax3D, 4 * PI}, {Setting::VMax3D, 4 * PI}}); }},
        {"hyper-gyroid", [](Studio& s) { set(s, {{Setting::VoxelGrid4D, 32}, {Setting::Bounds4D, 6}}); }},
        {"clifford-torus",
         [](Studio& s) { set(s, {{Setting::MeshGrid4D, 72}, {Setting::UMax4D, 4 * PI}, {Setting::VMax4D, 4 * PI}}); }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.preset);
        start(c.preset);
        c.set(*studio);
        studio->caches.remesh3d = studio->caches.remesh4d = true;
        const double rebuild_ms = timed_frame();
        // Dragging "a" remeshes every frame; the caches must be reused, not piled up.
        double worst_ms = 0;
        const double rss_before = resident_mib();
        for (int k = 0; k < 4; ++k) {
            app::set_setting(*studio, Setting::A, studio->model.a + 0.01);
            studio->caches.remesh3d = studio->caches.remesh4d = true; // as if the scenes read a
            worst_ms = std::max(worst_ms, timed_frame());
        }
        const double rss_after = resident_mib();
        size_t vertices = 0;
        for (int l = 0; l < shell.draw_data()->CmdListsCount; ++l)
            vertices += static_cast<size_t>(shell.draw_data()->CmdLists[l]->VtxBuffer.Size);
        std::printf("hostile: %-15s rebuild %8.1f ms, remesh worst %8.1f ms, %7zu draw vertices, rss %.0f -> "
                    "%.0f MiB\n",
                    c.preset, rebuild_ms, worst_ms, vertices, rss_before, rss_after);
        const bool drawn = studio->model.dimension == Dimension::Space3D ? !studio->caches.mesh3d.triangles.empty()
                           : studio->model.rep4d == app::Rep4D::Slice                    ? !studio->caches.slice_mesh.triangles.empty()
                                                                   : studio->caches.manifold_grid.n == 72;
        EXPECT_TRUE(drawn);
        EXPECT_TRUE(all_draw_vertices_finite(shell));
    }
}

//-----------------------------------------------------------------------------
// Screenshot paths that cannot be written
//-----------------------------------------------------------------------------

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zv_hostile_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

app::FrameImage small_image() { return app::FrameImage{16, 10, std::vector<uint8_t>(16 * 10 * 4, 255)}; }

struct PathCase {
    const char* what;
    std::string path;
    bool saves;
    std::string shown; // the path as messages print it
};

std::vector<PathCase> screenshot_paths(const TempDir& dir) {
    std::ofstream(dir / "plain-file") << "not a directory";
    fs::create_directory(dir / "folder.png");
    return {
        {"missing directory", dir / "no/such/dir/shot.png", false, dir / "no/such/dir/shot.png"},
        {"parent is a regular file", dir / "plain-file/shot.png", false, dir / "plain-file/shot.png"},
        {"under /proc", "/proc/zorvane_shot.png", false, "/proc/zorvane_shot.png"},
        {"directory named like a PNG", dir / "folder.png", false, dir / "folder.png"},
        // A newline is an ordinary character in a Linux file name; messages show it escaped.
        {"newline in the name", dir / "two\nlines.png", true, dir / "two\\nlines.png"},
        {"escape in the name", dir / "no/\x1b[2J.png", false, dir / "no/\\x1b[2J.png"},
    };
}

TEST_F(HostileTest, ScreenshotPathsThatCannotBeWrittenReportInTheStatusBar) {
    TempDir dir;
    for (const PathCase& c : screenshot_paths(dir)) {
        SCOPED_TRACE(c.what);
        start();
        app::FrameIO io;
        app::request_screenshot(*studio, io, c.path);
        shell.deliver_image(small_image());
        io = shell.frame(*studio);
        ASSERT_TRUE(studio->session.screenshot_message.has_value());
        const std::string& message = *studio->session.screenshot_message;
        if (c.saves) {
            EXPECT_EQ(message, "Saved PNG: " + c.shown);
            EXPECT_TRUE(fs::is_regular_file(c.path));
        } else {
            EXPECT_EQ(message.rfind("PNG save failed: " + c.shown + ": ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("PNG save failed: " + c.shown + ": ").size());
        }
        EXPECT_FALSE(io.close);
        EXPECT_EQ(io.exit_status, 0);
        shell.frame(*studio); // the bottom bar shows the message
    }
}

TEST_F(HostileTest, ScreenshotAndExitWithAnUnwritablePathEndsWithStatusOne) {
    TempDir dir;
    for (const PathCase& c : screenshot_paths(dir)) {
        SCOPED_TRACE(c.what);
        app::StartupOptions options;
        options.screenshot_exit_path = c.path;
        studio = shell.make_studio(options);
        ::testing::internal::CaptureStderr();
        app::FrameIO io;
        for (int k = 0; k < 20 && !io.close; ++k) {
            io = shell.frame(*studio);
            if (io.want_image) shell.deliver_image(small_image());
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(io.close);
        ASSERT_TRUE(studio->session.screenshot_message.has_value());
        if (c.saves) {
            EXPECT_EQ(io.exit_status, 0);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(io.exit_status, 1);
            EXPECT_EQ(err, "Error: " + *studio->session.screenshot_message + "\n");
            EXPECT_EQ(err.rfind("Error: PNG save failed: ", 0), 0u) << err;
        }
    }
}

//-----------------------------------------------------------------------------
// The real program: no display, malformed arguments
//-----------------------------------------------------------------------------

using testing_support::ProgramRun;
using testing_support::run_program;

TEST(HostileProgram, WithoutADisplayTheProgramExitsOneWithAnError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{},
          std::vector<std::string>{"--screenshot", "/tmp/zv_never_written.png"}}) {
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists("/tmp/zv_never_written.png"));
}

TEST(HostileProgram, ArgumentsThatAreNotUtf8AreUsageErrors) {
    const std::string FFFD = "\xEF\xBF\xBD";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const CASES[] = {
        {{"\xff"}, "error: unknown option '" + FFFD + "' (try --help)\n"},
        {{"--mode", "\xc3\x28"}, "error: unknown mode '" + FFFD + "(' (expected 2d, 3d, or 4d)\n"},
        {{"--theme", "\x80light"}, "error: unknown theme '" + FFFD + "light'\n"},
    };
    for (const Case& c : CASES) {
        const ProgramRun run = run_program(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
