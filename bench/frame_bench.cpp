// Whole-studio benchmarks: the CPU time of one full headless frame at 1400 x 860 for every built-in
// model (idle, and while t plays), the rebuild time and size of every 3D and 4D mesh, and the
// program's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/platform/headless_shell.h"
#include "app/studio.h"
#include "summary.h"

namespace {

using app::Dimension;

constexpr float WIDTH = 1400, HEIGHT = 860;

// One shell for the whole run: building the font atlas is part of start-up, not of a frame.
app::HeadlessShell& shell() {
    static app::HeadlessShell instance(WIDTH, HEIGHT);
    return instance;
}

std::unique_ptr<app::Studio> studio_on(const char* id) {
    app::StartupOptions options;
    options.preset_id = id;
    auto studio = shell().make_studio(options);
    // The pointer rests over the canvas, as it does while a user watches the plot.
    shell().mouse_move(WIDTH * 0.62f, HEIGHT * 0.45f);
    for (int i = 0; i < 8; ++i) shell().frame(*studio, 1.0 / 120);
    return studio;
}

void frame_benchmark(benchmark::State& state, const char* id, bool playing) {
    auto studio = studio_on(id);
    studio->playing = playing;
    for (auto _ : state) {
        shell().frame(*studio, 1.0 / 120);
        // Keep t inside the time slider's range so a playing scene keeps changing.
        if (studio->t > 25) studio->t = 0;
    }
}

void rebuild_benchmark(benchmark::State& state, const char* id, Dimension d) {
    auto studio = studio_on(id);
    size_t triangles = 0;
    for (auto _ : state) {
        if (d == Dimension::Space3D) {
            studio->remesh3d = true;
            app::rebuild_3d(*studio);
            triangles = studio->mesh3d.triangles.size();
        } else {
            studio->remesh4d = true;
            app::rebuild_4d(*studio);
            triangles = studio->rep4d == app::Rep4D::Slice ? studio->slice_mesh.triangles.size()
                                           : static_cast<size_t>(studio->manifold_grid.n) *
                                                 static_cast<size_t>(studio->manifold_grid.n) * 2;
        }
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

const bool benchmarks_registered = [] {
    for (int d = 0; d < 3; ++d) {
        const auto dim = static_cast<Dimension>(d);
        for (int i = 0; i < app::preset_count(dim); ++i) {
            const char* id = app::preset_card(dim, i).id;
            benchmark::RegisterBenchmark(fmt::format("frame/idle/{}", id).c_str(), frame_benchmark, id, false)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.15);
            benchmark::RegisterBenchmark(fmt::format("frame/playing/{}", id).c_str(), frame_benchmark, id, true)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.15);
            if (dim != Dimension::Plane2D)
                benchmark::RegisterBenchmark(fmt::format("rebuild/{}", id).c_str(), rebuild_benchmark, id, dim)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.1);
        }
    }
    return true;
}();

// The slowest run among those whose name starts with `prefix`, in milliseconds, with its model id.
void worst(const bench::Runs& runs, const std::string& prefix, const std::string& figure, bench::Figures& out) {
    double worst_ms = -1;
    std::string worst_id;
    for (const bench::RunResult& r : runs) {
        if (r.name.rfind(prefix, 0) != 0) continue;
        const double ms = r.cpu_ns / 1e6;
        if (ms > worst_ms) {
            worst_ms = ms;
            const std::string rest = r.name.substr(prefix.size());
            worst_id = rest.substr(0, rest.find('/')); // drop suffixes such as "/min_time:0.150"
        }
    }
    if (worst_ms >= 0) out.push_back({figure, worst_ms, "ms", worst_id});
}

void summarise_frames(const bench::Runs& runs, bench::Figures& out) {
    worst(runs, "frame/playing/", "frame_playing_worst_ms", out);
    worst(runs, "frame/idle/", "frame_idle_worst_ms", out);
    worst(runs, "rebuild/", "rebuild_worst_ms", out);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    out.push_back({"peak_rss_mb", usage.ru_maxrss / 1024.0, "mb", "whole benchmark process"});
}

const bool summary_registered = bench::register_summariser(20, summarise_frames);

} // namespace
