// Whole-studio benchmarks: the CPU time of one full headless frame at 1400 x 860 for every built-in
// model (idle, and while t plays), the rebuild time and size of every 3D and 4D mesh, the same two
// at the sliders' largest grids in wall time at 1 and 2 threads, and the program's peak resident
// memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/shells/headless_shell.h"
#include "app/edits.h"
#include "app/studio.h"
#include "common/parallel.h"
#include "polytope4d/manifold.h"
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
    if (playing) app::toggle_play(*studio);
    for (auto _ : state) {
        shell().frame(*studio, 1.0 / 120);
        // Keep t inside the time slider's range so a playing scene keeps changing.
        if (studio->model.t > 25) app::set_setting(*studio, app::Setting::T, 0);
    }
}

void rebuild_benchmark(benchmark::State& state, const char* id, Dimension d) {
    auto studio = studio_on(id);
    size_t triangles = 0;
    for (auto _ : state) {
        if (d == Dimension::Space3D) {
            studio->caches.remesh3d = true;
            app::rebuild_3d(*studio);
            triangles = studio->caches.mesh3d.triangles.size();
        } else {
            studio->caches.remesh4d = true;
            app::rebuild_4d(*studio);
            triangles = studio->model.rep4d == app::Rep4D::Slice ? studio->caches.slice_mesh.triangles.size()
                                           : static_cast<size_t>(studio->caches.manifold_grid.n) *
                                                 static_cast<size_t>(studio->caches.manifold_grid.n) * 2;
        }
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

// The largest grids the sliders reach: surface 96, voxel 36, 4D mesh 72 (manifolds) or 68 (complex
// surfaces), 4D voxel 32.
void at_largest_grids(app::Studio& s) {
    for (app::Setting grid : {app::Setting::SurfaceGrid, app::Setting::VoxelGrid, app::Setting::MeshGrid4D,
                              app::Setting::VoxelGrid4D})
        app::set_setting(s, grid, app::setting_range(s, grid).hi);
}

// One rebuild at the largest grids, in wall time (the meshers use `threads` threads). For manifolds
// and complex surfaces the per-frame projected mesh is included: without it the rebuild is only
// the sampling.
void rebuild_maxgrid_benchmark(benchmark::State& state, const char* id, Dimension d, int threads) {
    const par::ThreadLimit limit(threads);
    auto studio = studio_on(id);
    at_largest_grids(*studio);
    render3d::Mesh3D frame_mesh;
    size_t triangles = 0;
    for (auto _ : state) {
        if (d == Dimension::Space3D) {
            studio->caches.remesh3d = true;
            app::rebuild_3d(*studio);
            triangles = studio->caches.mesh3d.triangles.size();
        } else {
            studio->caches.remesh4d = true;
            app::rebuild_4d(*studio);
            if (studio->model.rep4d == app::Rep4D::Manifold || studio->model.rep4d == app::Rep4D::Complex) {
                poly4d::manifold_mesh_into(frame_mesh, studio->caches.manifold_grid, studio->views.rotation4d);
                triangles = frame_mesh.triangles.size();
            } else {
                triangles = studio->caches.slice_mesh.triangles.size();
            }
        }
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

// A full frame at the largest grids while t plays (and a slice sweeps w); `remeshes` tells the
// summary whether the model's geometry is rebuilt every such frame.
void frame_playing_maxgrid_benchmark(benchmark::State& state, const char* id, Dimension d, int threads) {
    const par::ThreadLimit limit(threads);
    auto studio = studio_on(id);
    at_largest_grids(*studio);
    app::toggle_play(*studio);
    const bool remeshes = d == Dimension::Space3D ? app::scene_3d_reads(studio->model, studio->caches, expr::VAR_T)
                                                  : app::scene_4d_reads(studio->model, studio->caches, expr::VAR_T) ||
                                                        (studio->model.rep4d == app::Rep4D::Slice && studio->model.auto_sweep);
    for (auto _ : state) {
        shell().frame(*studio, 1.0 / 120);
        if (studio->model.t > 25) app::set_setting(*studio, app::Setting::T, 0);
    }
    state.counters["remeshes"] = remeshes ? 1 : 0;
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
            if (dim == Dimension::Plane2D) continue;
            for (int threads : {1, 2}) {
                benchmark::RegisterBenchmark(fmt::format("rebuild_maxgrid/{}/threads:{}", id, threads).c_str(),
                                             rebuild_maxgrid_benchmark, id, dim, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.1);
                benchmark::RegisterBenchmark(fmt::format("frame_maxgrid/playing/{}/threads:{}", id, threads).c_str(),
                                             frame_playing_maxgrid_benchmark, id, dim, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.15);
            }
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

// The slowest wall time among runs named "<prefix><id>/threads:<threads>..." that pass `keep`.
template <class Keep>
void worst_wall(const bench::Runs& runs, const std::string& prefix, int threads, const std::string& figure,
                const Keep& keep, bench::Figures& out) {
    double worst_ms = -1;
    std::string worst_id;
    const std::string suffix = fmt::format("/threads:{}", threads);
    for (const bench::RunResult& r : runs) {
        if (r.name.rfind(prefix, 0) != 0 || !keep(r)) continue;
        const std::string rest = r.name.substr(prefix.size());
        const size_t cut = rest.find('/');
        if (cut == std::string::npos || rest.compare(cut, suffix.size(), suffix) != 0) continue;
        if (r.real_ns / 1e6 > worst_ms) {
            worst_ms = r.real_ns / 1e6;
            worst_id = rest.substr(0, cut);
        }
    }
    if (worst_ms >= 0) out.push_back({figure, worst_ms, "ms", fmt::format("{}, {} threads", worst_id, threads)});
}

void summarise_frames(const bench::Runs& runs, bench::Figures& out) {
    auto any = [](const bench::RunResult&) { return true; };
    auto remeshes = [](const bench::RunResult& r) {
        const auto c = r.counters.find("remeshes");
        return c != r.counters.end() && c->second > 0;
    };
    worst_wall(runs, "rebuild_maxgrid/", 2, "rebuild_maxgrid_worst_ms", any, out);
    worst_wall(runs, "rebuild_maxgrid/", 1, "rebuild_maxgrid_worst_ms_1thread", any, out);
    worst_wall(runs, "frame_maxgrid/playing/", 2, "frame_playing_maxgrid_worst_ms", remeshes, out);
    worst_wall(runs, "frame_maxgrid/playing/", 1, "frame_playing_maxgrid_worst_ms_1thread", remeshes, out);
    worst(runs, "frame/playing/", "frame_playing_worst_ms", out);
    worst(runs, "frame/idle/", "frame_idle_worst_ms", out);
    worst(runs, "rebuild/", "rebuild_worst_ms", out);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    out.push_back(
        {"peak_rss_mb", static_cast<double>(usage.ru_maxrss) / 1024.0, "mb", "whole benchmark process"});
}

const bool summary_registered = bench::register_summariser(20, summarise_frames);

} // namespace
