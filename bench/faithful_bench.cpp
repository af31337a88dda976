// Faithful relations: the wall time to classify every pixel of a 1024 x 1024 canvas for a fixed set of
// 20 hard relations at 2 threads (faithful_median_ms, faithful_worst_ms), and the longest screen frame
// while the same pictures are refined frame by frame (frame_refining_worst_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/parallel.h"
#include "expr/expr.h"
#include "plot2d/faithful.h"
#include "plot2d/plot.h"
#include "summary.h"

namespace {

// Every relation is classified on a square canvas this many pixels on a side, in the timed
// benchmarks and in the summary's frame loop alike, so each picture has 1024 x 1024 = 1,048,576
// pixels.
constexpr int SIDE = 1024;
// Both the benchmarks and the frame loop cap the parallel helpers at this count with
// par::set_max_threads, and set it back to 0 when done.
constexpr int THREADS = 2;

// The name becomes the benchmark suffix after "faithful/" and the worst figure's note, the text is
// classified into an equation form, and the view goes unchanged to make_plane.
struct Relation {
    const char* name;
    const char* text;
    plot2d::View2D view;
};

// Poles, jumps, zero sets without a sign change, detail below any fixed grid, and dense pictures.
const Relation RELATIONS[] = {
    {"tan", "x = tan(y)", {0, 0, 50}},
    {"sin-quotients", "x/sin(x) + y/sin(y) = x*y/sin(x*y)", {0, 0, 50}},
    {"double-line", "(x - 1)^2 = 0", {0, 0, 50}},
    {"double-parabola", "(y - x^2)^2 = 0", {0, 2, 100}},
    {"everywhere", "1 = 1", {0, 0, 50}},
    {"solid-disc", "81 - x^2 - y^2 = abs(81 - x^2 - y^2)", {0, 0, 50}},
    {"floor-squares", "floor(x)^2 + floor(y)^2 = 25", {0, 0, 70}},
    {"sin-exp", "x = sin(exp(y))", {0, 2, 150}},
    {"rings", "sin(x^2 + y^2) = 0", {0, 0, 50}},
    {"thin-band", "abs(y - sin(3*x)) <= 0.01", {0, 0, 100}},
    {"mod-pi", "mod(x, pi) = 0", {0, 0, 50}},
    {"heart", "(x^2 + y^2 - 1)^3 - x^2 * y^3 = 0", {0, 0, 300}},
    {"lemniscate", "(x^2 + y^2)^2 = 9 * (x^2 - y^2)", {0, 0, 150}},
    {"interference", "sin(x*y) = cos(1.4*x - 1.4*y)", {0, 0, 50}},
    {"stairs", "y < sin(x) + 0.5*floor(x)", {0, 0, 50}},
    {"disc", "x^2 + y^2 <= 9", {0, 0, 100}},
    {"gamma", "y = gamma(x) + 0*y", {-2, 0, 80}},
    {"tan-rings", "tan(x^2 + y^2) < 1", {0, 0, 100}},
    {"checker", "sin(x) * sin(y) > 0", {0, 0, 30}},
    {"frontispiece", "exp(sin(x) + cos(y)) = sin(exp(x + y))", {0, 0, 100}},
};

// A plane whose pixel rectangle starts at 0,0 and spans SIDE by SIDE, under the relation's own
// view.
plot2d::Plane canvas(const Relation& r) { return plot2d::make_plane({0, 0, SIDE, SIDE}, r.view); }

// Classification and the pixel window are built before the timed loop, so each iteration measures
// only filling and finishing a fresh picture.
void faithful_benchmark(benchmark::State& state, const Relation& r) {
    par::set_max_threads(THREADS);
    const expr::EquationForm form = expr::value_of(expr::classify(r.text));
    const plot2d::PixelWindow window = plot2d::pixel_window(canvas(r));
    size_t uncertain = 0;
    for (auto _ : state) {
        plot2d::RelationPicture picture;
        picture.set(form.expr(), plot2d::relation_of(form), expr::EvalVars{}, window);
        picture.finish();
        // Overwritten on each iteration, so the counter reports the Uncertain pixels of the last
        // picture.
        uncertain = picture.count(plot2d::Truth::Uncertain);
    }
    state.counters["uncertain"] = static_cast<double>(uncertain);
    // Set back to 0 so the cap of THREADS is not left in force for whatever runs next in this
    // process.
    par::set_max_threads(0);
}

// Registers one benchmark per relation at static initialisation, in real time because the work is
// spread over threads, and with exactly two iterations since each one is already a full 1024 x
// 1024 picture; each benchmark gets a reference to its element of RELATIONS, which lives for the
// whole program.
const bool registered = [] {
    for (const Relation& r : RELATIONS)
        benchmark::RegisterBenchmark(fmt::format("faithful/{}", r.name).c_str(), faithful_benchmark, r)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    return true;
}();

// Paints nothing: the frame's cost is the refinement and the meshes handed over.
class NullPainter : public draw::Painter {
public:
    void line(draw::Vec2f, draw::Vec2f, float, draw::Rgba) override {}
    void polyline(std::span<const draw::Vec2f>, float, draw::Rgba) override {}
    void circle_filled(draw::Vec2f, float, draw::Rgba) override {}
    void circle(draw::Vec2f, float, float, draw::Rgba) override {}
    void rect_filled(draw::Rect, float, draw::Rgba) override {}
    void rect(draw::Rect, float, float, draw::Rgba) override {}
    void mesh(std::span<const draw::MeshVertex>, std::span<const uint32_t>) override {}
    void text(draw::Vec2f, draw::Anchor, draw::Font, float, draw::Rgba, std::string_view) override {}
    draw::Vec2f measure_text(draw::Font, float, std::string_view) override { return {0, 0}; }
    // clip() hands back the rectangle most recently pushed, or the zero rectangle in clip_ before
    // any push.
    void push_clip(draw::Rect r) override { clip_ = r; }
    void pop_clip() override {}
    draw::Rect clip() const override { return clip_; }

private:
    draw::Rect clip_{};
};

// Every relation refined as the screen does it, one paint_plane per frame with the frame budget: the
// longest frame over all of them.
void summarise_faithful(const bench::Runs& runs, bench::Figures& out) {
    std::vector<double> ms;
    std::string worst_name;
    double worst = -1;
    for (const bench::RunResult& r : runs) {
        // Only runs named "faithful/..." count; substr(9) drops that nine-character prefix, so
        // "faithful/tan" is reported as "tan".
        if (r.name.rfind("faithful/", 0) != 0) continue;
        ms.push_back(r.real_ns / 1e6);
        if (r.real_ns / 1e6 > worst) {
            worst = r.real_ns / 1e6;
            worst_name = r.name.substr(9);
        }
    }
    // Without any faithful run nothing is reported, and the frame loop below is skipped as well.
    if (ms.empty()) return;
    out.push_back({"faithful_median_ms", bench::median(ms), "ms",
                   fmt::format("{} relations at {}x{}, {} threads", ms.size(), SIDE, SIDE, THREADS)});
    out.push_back({"faithful_worst_ms", worst, "ms", worst_name});

    par::set_max_threads(THREADS);
    double frame_worst = 0;
    std::string frame_worst_name;
    int frames_total = 0;
    for (const Relation& r : RELATIONS) {
        const expr::EquationForm form = expr::value_of(expr::classify(r.text));
        const plot2d::Row rows[] = {{&form, draw::rgb(56, 189, 248)}};
        // One cache per relation outlives its frames: each frame makes a new Faithful that points
        // at it, so refinement picks up where the previous frame's deadline stopped it.
        plot2d::FaithfulCache cache;
        NullPainter painter;
        // At most 1000 frames per relation; the loop ends early once the cache reports it is no
        // longer refining.
        for (int frame = 0; frame < 1000; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            plot2d::Faithful faithful;
            faithful.cache = &cache;
            faithful.deadline = start + plot2d::FAITHFUL_FRAME_BUDGET;
            plot2d::paint_plane(painter, {0, 0, SIDE, SIDE}, r.view, 0, rows, expr::EvalVars{},
                                plot2d::CalcSettings{.show_roots_extrema = false}, std::nullopt, 1.0f, &faithful);
            const double took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ++frames_total;
            if (took > frame_worst) {
                frame_worst = took;
                frame_worst_name = r.name;
            }
            // Checked after the frame is timed and counted, so the frame that completes refinement
            // is included in frames_total and in the worst.
            if (!cache.refining()) break;
        }
    }
    par::set_max_threads(0);
    out.push_back({"frame_refining_worst_ms", frame_worst, "ms",
                   fmt::format("{} ({} frames over {} relations)", frame_worst_name, frames_total,
                               std::size(RELATIONS))});
}

const bool summary_registered = bench::register_summariser(25, summarise_faithful);

} // namespace
