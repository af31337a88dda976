// Soak: one long, seeded random session of the headless studio over every model, theme, mode and 4D
// representation, with drags, wheel steps, shortcut keys, clicks into the panels, slider values written
// straight into the studio and equation texts, hostile ones included.
//
// The frame count comes from ZORVANE_SOAK_FRAMES (default 1500); the resident set size and the live heap
// are printed every 1,000 frames so a long run by hand shows whether memory stays flat once the caches
// have grown. Every run checks that memory stopped growing after its first half (which loads every
// model in one theme and part of the next).
#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics; g++ ships no header for them, the runtime defines them.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/drawn_text.h" // tests/app: finds where a text was drawn
#include "app/shells/headless_shell.h"
#include "app/ui/layout.h"
#include "app/ui/theme.h"
#include "app/edits.h"
#include "app/rules.h"

namespace {

namespace fs = std::filesystem;

constexpr float WIDTH = 1400, HEIGHT = 860;
constexpr double PI = 3.141592653589793;
// How much higher memory may peak in the second half of a run than in the first: the models come
// back with other random grid sizes and extents, and a larger grid needs larger buffers.
constexpr double HEAP_GROWTH_LIMIT_MIB = 16.0;

long frames_to_run() {
    const char* env = std::getenv("ZORVANE_SOAK_FRAMES");
    if (env == nullptr || *env == '\0') return 1500;
    const long n = std::strtol(env, nullptr, 10);
    return n > 0 ? n : 1500;
}

constexpr double MIB = 1024.0 * 1024.0;

double resident_mib() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / MIB;
}

// The kernel's high-water mark of the resident size: unlike a reading after each frame it also counts
// what a frame allocates and frees within itself. 0 when unknown.
double high_water_mib() {
    double kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
        std::fclose(f);
    }
    return kib / 1024.0;
}

// Bytes the program holds on the heap. Unlike the resident size this ignores freed memory the
// allocator keeps, so it means the same under AddressSanitizer, whose quarantine holds freed blocks.
double live_heap_mib() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / MIB;
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / MIB;
#endif
}

// F12 and the PNG button write into the working directory; the soak runs in a scratch one.
class ScratchWorkingDir {
public:
    ScratchWorkingDir() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "zv_soak_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) {
            path_ = made;
            fs::current_path(path_);
        }
    }
    ~ScratchWorkingDir() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }

private:
    fs::path previous_, path_;
};

// One stretch of the session: a model loaded through the library in a theme, and for 4D models each
// of the four representations in turn.
struct Scenario {
    app::Theme theme;
    app::Dimension dimension;
    int preset;
    int rep4d; // -1 outside 4D
};

std::vector<Scenario> all_scenarios() {
    std::vector<Scenario> list;
    for (int th = 0; th < 3; ++th)
        for (int d = 0; d < 3; ++d) {
            const auto dim = static_cast<app::Dimension>(d);
            for (int p = 0; p < app::preset_count(dim); ++p) {
                if (dim != app::Dimension::Hyper4D) {
                    list.push_back({static_cast<app::Theme>(th), dim, p, -1});
                    continue;
                }
                for (int rep = 0; rep < 4; ++rep) list.push_back({static_cast<app::Theme>(th), dim, p, rep});
            }
        }
    return list;
}

// Texts typed into the editors: ordinary models, near misses and hostile input.
const std::vector<std::string>& text_pool() {
    static const std::vector<std::string> POOL = [] {
        std::vector<std::string> p = {
            "y = x^2 - 2", "r = 1 + cos(θ)", "x^2 + y^2 = 4", "y < sin(x)", "[cos(u), sin(2u)]",
            "z = sin(x)*cos(y)", "x^2 + y^2 + z^2 = a^2", "[cos(u)*sin(v), sin(u)*sin(v), cos(v)]",
            "x^2 + y^2 + z^2 + w^2 = 6.25", "sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(w) = 0",
            "1.55*cos(u)", "0.32 * (x^2 - y^2)", "gamma(5)", "hypot(3, 4, 12)", "ans * t + a - b / c",
            // Near misses and hostile input.
            "", " ", "=", "y =", "= x", "x = y = z", "((((((", ")))", "x^^2", "1e309 * x", "0/0", "sqrt(-1)",
            "gamma(-3)", "y = 1/x", "y = tan(x)", "r = 1/0", "y = x^1e308", "z = 1e300 * x * y",
            "x^2 + y^2 + z^2 = -1", "y <= x", "y > 1e308", "[u, v]", "[,]", "[1, 2, 3, 4, 5]", "\xff\xfe",
            "\xc0\xaf", "y = \xe2\x80", "ééé", "θθθ", "π", "√(", "x\ty", "y = x\n+ 1", "x = nan", "inf",
            "-inf", "y = 1e-320 * x", "y = sin(1e300 * x)", "w = 0", "r = θ * 1e6",
            "x^2 + y^2 + z^2 + w^2 = 1e308", "j0(1e308) + erf(-1e308)", "y = abs(x) % 0"};
        std::string deep;
        for (int i = 0; i < 300; ++i) deep += "sin(";
        deep += "x";
        p.push_back(deep);                         // unclosed and deep
        p.push_back(deep + std::string(300, ')')); // closed and deep
        std::string wide = "y = x";
        for (int i = 0; i < 400; ++i) wide += " + sin(" + std::to_string(i) + " * x)";
        p.push_back(wide);
        p.push_back(std::string(5000, '('));
        return p;
    }();
    return POOL;
}

// A random phrase of the language's tokens; most are nonsense, some parse.
std::string random_phrase(std::mt19937_64& rng) {
    static const char* const TOKENS[] = {
        "x",     "y",  "z",   "w",     "u", "v", "t",    "a",    "b",      "c",   "ans",
        "pi",    "e",  "θ",   "(",     ")", "+", "-",    "*",    "/",      "^",   "=",
        "<",     "<=", ">",   ",",     "[", "]", "sin(", "cos(", "gamma(", "j0(", "abs(",
        "sqrt(", "1",  "2.5", "1e308", "0", " ", "%",    "!",    "\xff",   "é"};
    constexpr size_t COUNT = sizeof(TOKENS) / sizeof(TOKENS[0]);
    std::string s;
    const int n = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int i = 0; i < n; ++i) s += TOKENS[std::uniform_int_distribution<size_t>(0, COUNT - 1)(rng)];
    return s;
}

class Session {
public:
    explicit Session(uint64_t seed) : rng_(seed), shell_(WIDTH, HEIGHT) {
        app::StartupOptions options;
        s_ = shell_.make_studio(options);
    }

    app::Studio& studio() { return *s_; }

    // What the session went through, printed at the end so a run shows it covered the ground.
    struct Tally {
        long by_dimension[3] = {0, 0, 0};
        long text_focus = 0, playing = 0, library_open = 0, images_delivered = 0;
    } tally;

    void enter(const Scenario& sc) {
        end_drag();
        app::set_theme(*s_, sc.theme);
        app::load_preset(*s_, sc.dimension, sc.preset, true);
        if (sc.rep4d >= 0) app::set_rep4d(*s_, static_cast<app::Rep4D>(sc.rep4d));
    }

    // Queues random input, runs one frame and checks what must hold after any frame.
    void step() {
        random_input();
        const double DTS[] = {1.0 / 60, 1.0 / 60, 1.0 / 30, 1.0 / 144, 0.00005, 0.25};
        const double dt = DTS[pick(std::size(DTS))];
        app::FrameIO io = shell_.frame(*s_, dt);
        if (io.want_image) pending_image_ = true;
        tally.by_dimension[app::index_of(s_->model.dimension)] += 1;
        tally.text_focus += io.text_focus ? 1 : 0;
        tally.playing += s_->model.playing ? 1 : 0;
        tally.library_open += s_->ui.library_open ? 1 : 0;
        EXPECT_FALSE(io.close) << "only screenshot-and-exit mode closes the window";
        check_invariants();
        keep_bounded();
    }

private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    ImVec2 canvas_point() {
        return ImVec2(
            static_cast<float>(uniform(app::SIDE_PANEL_DEFAULT_WIDTH + 10, WIDTH - 5)),
            static_cast<float>(uniform(app::TOP_BAR_HEIGHT + 5, HEIGHT - app::BOTTOM_BAR_HEIGHT - 5)));
    }

    void end_drag() {
        if (drag_frames_ > 0) shell_.mouse_button(drag_button_, false);
        drag_frames_ = 0;
        shell_.shift(false);
    }

    void random_input() {
        if (pending_image_) {
            // A small image is enough: the path through deliver_frame_image and save_png is what counts.
            app::FrameImage image{32, 20, std::vector<uint8_t>(32 * 20 * 4, 200)};
            shell_.deliver_image(std::move(image));
            pending_image_ = false;
            tally.images_delivered += 1;
        }

        // Drags with the primary, secondary or middle button, Shift on some primary ones.
        if (drag_frames_ > 0) {
            mouse_ = ImVec2(mouse_.x + static_cast<float>(uniform(-40, 40)),
                            mouse_.y + static_cast<float>(uniform(-40, 40)));
            shell_.mouse_move(mouse_.x, mouse_.y);
            if (--drag_frames_ == 0) {
                shell_.mouse_button(drag_button_, false);
                shell_.shift(false);
            }
        } else if (chance(0.08)) {
            mouse_ = canvas_point();
            shell_.mouse_move(mouse_.x, mouse_.y);
            drag_button_ = static_cast<int>(pick(3));
            shell_.mouse_button(drag_button_, true);
            shell_.shift(drag_button_ == 0 && chance(0.5));
            drag_frames_ = integer(2, 25);
        } else if (chance(0.06)) {
            mouse_ = canvas_point();
            shell_.mouse_move(mouse_.x, mouse_.y);
            shell_.wheel(static_cast<float>(integer(-4, 4)));
        } else if (chance(0.03)) {
            // Anywhere in the window: panel widgets, text fields, the top bar, the library window.
            click_ = ImVec2(static_cast<float>(uniform(0, WIDTH)), static_cast<float>(uniform(0, HEIGHT)));
            shell_.mouse_move(click_.x, click_.y);
            shell_.mouse_button(0, true);
            click_release_ = true;
        } else if (click_release_) {
            shell_.mouse_button(0, false);
            click_release_ = false;
        } else if (chance(0.02)) {
            click_into_text_field();
        }

        if (chance(0.05)) {
            static const app::Key KEYS[] = {app::Key::Num1, app::Key::Num2,   app::Key::Num3, app::Key::Space,
                                            app::Key::R,    app::Key::E,      app::Key::T,    app::Key::F1,
                                            app::Key::F12,  app::Key::Escape, app::Key::Enter};
            shell_.press(KEYS[pick(std::size(KEYS))]);
        }
        if (chance(0.04))
            shell_.type_text(chance(0.5) ? random_phrase(rng_) : text_pool()[pick(text_pool().size())]);
        if (chance(0.01)) shell_.press_imgui_key(ImGuiKey_Backspace);
        if (chance(0.06)) write_slider_value();
        if (chance(0.03)) write_equation_text();
        if (chance(0.01)) app::push_calc_result(*s_);
    }

    // Clicks just right of the start of a text shown in a side-panel field, so the typing that follows
    // goes through ImGui's text editing into the studio.
    void click_into_text_field() {
        const app::Studio& s = *s_;
        std::vector<const std::string*> texts = {&s.model.slice_text, &s.model.calc_input};
        for (const app::Equation& e : s.model.eqs2d) texts.push_back(&e.text);
        for (const app::Equation& e : s.model.eqs3d) texts.push_back(&e.text);
        for (const std::string& t : s.model.manifold_texts) texts.push_back(&t);
        for (const std::string& t : s.model.complex_texts) texts.push_back(&t);
        const std::string& text = *texts[pick(texts.size())];
        size_t n = 0;
        while (n < text.size() && n < 6 && static_cast<unsigned char>(text[n]) < 0x80 && text[n] != ' ') ++n;
        if (n == 0) return;
        const auto hits = testing_support::find_drawn_text_in(shell_, app::SIDE_PANEL_WINDOW,
                                                              std::string_view(text).substr(0, n));
        if (hits.empty()) return;
        const testing_support::DrawnText& hit = hits[pick(hits.size())];
        click_ = ImVec2(hit.max.x + 3, hit.center().y);
        shell_.mouse_move(click_.x, click_.y);
        shell_.mouse_button(0, true);
        click_release_ = true;
    }

    // A value for a random slider, check box or picker, set through the edit layer as the control would.
    void write_slider_value() {
        app::Studio& s = *s_;
        switch (pick(4)) {
        case 0:
        case 1: {
            const auto setting = static_cast<app::Setting>(pick(static_cast<size_t>(app::Setting::Count)));
            const app::Range range = app::setting_range(s, setting);
            app::set_setting(s, setting, uniform(range.lo, range.hi));
            break;
        }
        case 2:
            app::set_switch(s, static_cast<app::Switch>(pick(static_cast<size_t>(app::Switch::Count))), chance(0.6));
            break;
        default:
            if (chance(0.5)) app::pick_polytope(s, static_cast<uint8_t>(pick(4)));
            else app::set_colormap(s, static_cast<int>(pick(5)));
            break;
        }
    }

    // An equation text set through the editors' own paths (as a typed edit would).
    void write_equation_text() {
        app::Studio& s = *s_;
        std::string text = chance(0.6) ? text_pool()[pick(text_pool().size())] : random_phrase(rng_);
        switch (pick(8)) {
        case 0:
        case 1:
            if (chance(0.2)) app::add_equation(s, app::List::Plane2D);
            if (!s.model.eqs2d.empty()) app::set_equation_text(s, app::List::Plane2D, pick(s.model.eqs2d.size()), std::move(text));
            break;
        case 2:
            if (chance(0.2)) app::add_equation(s, app::List::Space3D);
            if (!s.model.eqs3d.empty()) {
                app::set_equation_text(s, app::List::Space3D, pick(s.model.eqs3d.size()), std::move(text));
            }
            break;
        case 3:
            app::set_manifold_text(s, pick(4), std::move(text));
            break;
        case 4:
            app::set_complex_text(s, pick(2), std::move(text));
            break;
        case 5:
            app::set_slice_text(s, std::move(text));
            break;
        case 6:
            app::set_calc_input(s, std::move(text));
            break;
        default:
            if (chance(0.5) && !s.model.eqs2d.empty())
                app::remove_equation(s, app::List::Plane2D, pick(s.model.eqs2d.size()));
            else if (!s.model.eqs3d.empty())
                app::remove_equation(s, app::List::Space3D, pick(s.model.eqs3d.size()));
            break;
        }
    }

    void check_invariants() {
        const app::Studio& s = *s_;
        // The "t" slider is always laid out, so animation cannot carry t out of its range.
        ASSERT_TRUE(s.model.t >= 0 && s.model.t <= 30) << "t = " << s.model.t << " at frame " << s.ui.frame_count;
        ASSERT_TRUE(s.ui.fps >= 1 && s.ui.fps <= 240) << s.ui.fps;
        ASSERT_TRUE(s.model.eqs2d.empty() || s.ui.selected_eq2d < s.model.eqs2d.size());
        // Non-finite samples are holes: they never reach the renderer's meshes or the draw lists.
        for (const render3d::Mesh3D* mesh : {&s.caches.mesh3d, &s.caches.slice_mesh})
            for (const render3d::MeshTriangle& tri : mesh->triangles)
                for (uint32_t v : tri.v) {
                    const render3d::Vec3 p = mesh->vertices.at(v).position;
                    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                        << "non-finite mesh vertex at frame " << s.ui.frame_count;
                }
        const ImDrawData* data = shell_.draw_data();
        ASSERT_NE(data, nullptr);
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y))
                    << "non-finite draw vertex in window " << data->CmdLists[l]->_OwnerName << " at frame "
                    << s.ui.frame_count << " (" << describe() << ")";
    }

    // Where the session stands, for a failure message.
    std::string describe() const {
        const app::Studio& s = *s_;
        std::string d = "mode " + std::to_string(app::index_of(s.model.dimension)) + ", theme " +
                        std::to_string(app::index_of(s.model.theme)) + ", 4D representation " +
                        std::to_string(app::index_of(s.model.rep4d));
        return d;
    }

    // Random editing must not itself grow memory without bound over a long run.
    void keep_bounded() {
        app::Studio& s = *s_;
        while (s.model.eqs2d.size() > 10) app::remove_equation(s, app::List::Plane2D, s.model.eqs2d.size() - 1);
        while (s.model.eqs3d.size() > 6) app::remove_equation(s, app::List::Space3D, s.model.eqs3d.size() - 1);
        if (s.model.calc_input.size() > 4096) app::set_calc_input(s, "1 + 1");
        if (s.ui.library_filter.size() > 4096) s.ui.library_filter.clear();
    }

    std::mt19937_64 rng_;
    app::HeadlessShell shell_;
    std::unique_ptr<app::Studio> s_;
    ImVec2 mouse_{0, 0}, click_{0, 0};
    int drag_button_ = 0, drag_frames_ = 0;
    bool click_release_ = false, pending_image_ = false;
};

TEST(Soak, SeededSessionOverEveryModelThemeModeAndRepresentation) {
    ScratchWorkingDir scratch;
    ASSERT_TRUE(scratch.ok());
    const long frames = frames_to_run();
    const std::vector<Scenario> scenarios = all_scenarios();
    ASSERT_EQ(scenarios.size(), 3u * (16 + 11 + 12 * 4));

    Session session(0x5eed2024);
    const auto start = std::chrono::steady_clock::now();
    std::printf("soak: %ld frames over %zu scenarios\n", frames, scenarios.size());
    std::printf("soak: frame %6d  rss %8.1f MiB  heap %8.1f MiB\n", 0, resident_mib(), live_heap_mib());
    size_t current = scenarios.size();
    // Highest live heap (and resident size, printed) up to the half-way checkpoint and after it. Once
    // every model has been seen the caches and scratch buffers stop growing, so the second half may
    // not reach much higher than the first. The resident size is not checked: it follows the scene
    // on screen and what the allocator keeps of freed memory, more than what the studio holds.
    double heap_first = 0, heap_second = 0, rss_first = 0, rss_second = 0;
    const long half = frames / 2;
    for (long f = 0; f < frames; ++f) {
        // Every scenario gets its share of the run, however many frames there are.
        const size_t index = static_cast<size_t>(f * static_cast<long>(scenarios.size()) / frames);
        if (index != current) {
            current = index;
            session.enter(scenarios[current]);
        }
        session.step();
        if (::testing::Test::HasFatalFailure()) return;
        const double heap = live_heap_mib(), rss = resident_mib();
        double& heap_peak = f < half ? heap_first : heap_second;
        double& rss_peak = f < half ? rss_first : rss_second;
        heap_peak = std::max(heap_peak, heap);
        rss_peak = std::max(rss_peak, rss);
        if ((f + 1) % 1000 == 0 && f + 1 < frames)
            std::printf("soak: frame %6ld  rss %8.1f MiB  heap %8.1f MiB\n", f + 1, rss, heap);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rss_end = resident_mib();
    std::printf("soak: frame %6ld  rss %8.1f MiB  heap %8.1f MiB  (%.1f s, %.2f ms per frame)\n", frames,
                rss_end, live_heap_mib(), seconds, 1000.0 * seconds / static_cast<double>(frames));
    std::printf(
        "soak: peaks up to frame %ld: rss %.1f MiB, heap %.1f MiB; after it: rss %.1f MiB, heap %.1f MiB; "
        "high-water mark %.1f MiB\n",
        half, rss_first, heap_first, rss_second, heap_second, high_water_mib());
    const Session::Tally& t = session.tally;
    std::printf("soak: frames in 2D %ld, 3D %ld, 4D %ld; text focus %ld, playing %ld, library open %ld; "
                "%ld screenshots written\n",
                t.by_dimension[0], t.by_dimension[1], t.by_dimension[2], t.text_focus, t.playing,
                t.library_open, t.images_delivered);
    EXPECT_EQ(session.studio().ui.frame_count, static_cast<uint64_t>(frames));
    EXPECT_LT(heap_second, heap_first + HEAP_GROWTH_LIMIT_MIB)
        << "the live heap kept growing after frame " << half;
}

} // namespace
