// Mesher benchmarks at export resolutions, in wall time (the meshers run on several threads):
//   mesh/iso/<cells>/threads:<t>       the gyroid isosurface over [-4.8, 4.8]^3, field + gradients +
//                                      triangles, at 32 .. 160 cells per axis
//   mesh/explicit/<cells>/threads:<t>  the sinc ripple height field at 100, 200, 400 cells per axis
//   mesh/iso128_pairs                  1- and 2-thread builds of the 128-cell gyroid, interleaved
// and the peak memory of one 160-cell isosurface, measured in a fresh copy of this program, with its
// mesh's bytes per triangle.
//
// [SECTION] Benchmarks
// [SECTION] Peak memory probe
// [SECTION] Summary
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/parallel.h"
#include "render3d/surfaces.h"
#include "summary.h"

namespace {

constexpr const char* GYROID = "sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)";
constexpr const char* RIPPLE = "3*sin(sqrt(x^2 + y^2) + 0.0001)/(sqrt(x^2 + y^2) + 0.0001)";
constexpr double EXTENT = 4.8;
constexpr int ISO_SIZES[] = {32, 64, 96, 128, 160};
constexpr int SURFACE_SIZES[] = {100, 200, 400};
constexpr int THREADS[] = {1, 2};
constexpr int SPEEDUP_PAIRS = 9; // interleaved 1- and 2-thread builds behind thread_speedup_2

expr::Expr compile(const char* text) {
    auto parsed = expr::parse(text);
    return expr::is_ok(parsed) ? expr::value_of(parsed) : expr::Expr{};
}

//-----------------------------------------------------------------------------
// [SECTION] Benchmarks
//-----------------------------------------------------------------------------

// The mesh is reused across iterations, as the studio reuses its meshes; a first build before the
// timing grows it (a one-off export pays for its pages once more: see iso160_peak_rss_mb's probe).
void iso_benchmark(benchmark::State& state, int cells, int threads) {
    const par::ThreadLimit limit(threads);
    const expr::Expr F = compile(GYROID);
    render3d::Mesh3D mesh;
    render3d::isosurface_into(mesh, F, {}, cells, EXTENT, render3d::ISOSURFACE_EXPORT_MAX_CELLS);
    for (auto _ : state) {
        render3d::isosurface_into(mesh, F, {}, cells, EXTENT, render3d::ISOSURFACE_EXPORT_MAX_CELLS);
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(cells) * cells * cells, benchmark::Counter::kIsIterationInvariantRate);
}

// Also into a reused mesh, through the studio's own entry (mesh_for_form_into with z = f(x, y)).
void explicit_benchmark(benchmark::State& state, int cells, int threads) {
    const par::ThreadLimit limit(threads);
    const auto form = expr::classify(std::string("z = ") + RIPPLE);
    if (!expr::is_ok(form)) {
        state.SkipWithError("the ripple does not classify");
        return;
    }
    render3d::SurfaceSettings settings;
    settings.surface_grid = cells;
    settings.extent = EXTENT;
    settings.surface_max = render3d::SURFACE_EXPORT_MAX_CELLS;
    render3d::Mesh3D mesh;
    render3d::mesh_for_form_into(mesh, expr::value_of(form), {}, settings);
    for (auto _ : state) {
        render3d::mesh_for_form_into(mesh, expr::value_of(form), {}, settings);
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
}

// The 2-thread speedup from interleaved pairs: each pair builds iso128 at 1 thread and then at 2,
// back to back, so both halves of a ratio see the same machine. On a shared machine the speed can
// drift by a third between benchmarks run seconds apart, which a ratio of two separate runs carries
// in whole; the median of the pairs' ratios does not.
void iso_pairs_benchmark(benchmark::State& state) {
    constexpr int CELLS = 128;
    const expr::Expr F = compile(GYROID);
    render3d::Mesh3D mesh;
    auto build_ms = [&](int threads) {
        const par::ThreadLimit limit(threads);
        par::for_range(64, 1, [](size_t, size_t) {}); // the pool's threads are up before the clock starts
        const auto start = std::chrono::steady_clock::now();
        render3d::isosurface_into(mesh, F, {}, CELLS, EXTENT, render3d::ISOSURFACE_EXPORT_MAX_CELLS);
        benchmark::DoNotOptimize(mesh.triangles.data());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    build_ms(2); // grows the mesh once
    std::vector<double> ratios, one, two;
    for (auto _ : state) {
        for (int p = 0; p < SPEEDUP_PAIRS; ++p) {
            one.push_back(build_ms(1));
            two.push_back(build_ms(2));
            ratios.push_back(one.back() / two.back());
        }
    }
    state.counters["speedup_median"] = bench::median(ratios);
    state.counters["one_thread_median_ms"] = bench::median(one);
    state.counters["two_threads_median_ms"] = bench::median(two);
}

const bool benchmarks_registered = [] {
    benchmark::RegisterBenchmark("mesh/iso128_pairs", iso_pairs_benchmark)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    for (int threads : THREADS) {
        for (int cells : ISO_SIZES) {
            benchmark::RegisterBenchmark(fmt::format("mesh/iso/{}/threads:{}", cells, threads).c_str(), iso_benchmark,
                                         cells, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
        }
        for (int cells : SURFACE_SIZES) {
            benchmark::RegisterBenchmark(fmt::format("mesh/explicit/{}/threads:{}", cells, threads).c_str(),
                                         explicit_benchmark, cells, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2);
        }
    }
    return true;
}();

//-----------------------------------------------------------------------------
// [SECTION] Peak memory probe
//-----------------------------------------------------------------------------

// This process's peak resident memory already holds every earlier benchmark, so the 160-cell
// isosurface runs in a fresh copy of the program (main() hands it to bench::run_probe).
struct Iso160 {
    double rss_mb = -1, build_ms = -1, bytes_per_triangle = -1;
};

// Peak resident megabytes, wall milliseconds of the build and the mesh's bytes (its lists' capacity)
// per triangle; negative on failure.
Iso160 iso160_probe() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl("/proc/self/exe", "zorvane_bench", "--probe=iso160_rss", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    const ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Iso160 out;
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text, "%lf %lf %lf", &out.rss_mb, &out.build_ms, &out.bytes_per_triangle) != 3)
        return {};
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Summary
//-----------------------------------------------------------------------------

const bench::RunResult* find_run(const bench::Runs& runs, const std::string& prefix) {
    for (const bench::RunResult& r : runs)
        if (r.name.rfind(prefix, 0) == 0) return &r;
    return nullptr;
}

void summarise_meshes(const bench::Runs& runs, bench::Figures& out) {
    const bench::RunResult* iso1 = find_run(runs, "mesh/iso/128/threads:1");
    const bench::RunResult* iso2 = find_run(runs, "mesh/iso/128/threads:2");
    const std::string cores = fmt::format("{} cores", std::thread::hardware_concurrency());
    auto cells_per_s = [](const bench::RunResult& r) { return 128.0 * 128.0 * 128.0 / (r.real_ns / 1e9); };
    if (iso2) {
        out.push_back({"iso_cells_per_s", cells_per_s(*iso2), "cells/s", "gyroid 128^3, 2 threads, " + cores});
        out.push_back({"iso128_ms", iso2->real_ns / 1e6, "ms", "2 threads"});
    }
    if (iso1) {
        out.push_back({"iso_cells_per_s_1thread", cells_per_s(*iso1), "cells/s", "gyroid 128^3, 1 thread"});
        out.push_back({"iso128_ms_1thread", iso1->real_ns / 1e6, "ms", "1 thread"});
    }
    if (const bench::RunResult* pairs = find_run(runs, "mesh/iso128_pairs")) {
        const auto at = [&](const char* key) {
            const auto it = pairs->counters.find(key);
            return it == pairs->counters.end() ? 0.0 : it->second;
        };
        out.push_back(
            {"thread_speedup_2", at("speedup_median"), "x",
             fmt::format("iso128 1 / 2 threads, median of {} interleaved pairs ({:.1f} / {:.1f} ms)",
                         SPEEDUP_PAIRS, at("one_thread_median_ms"), at("two_threads_median_ms"))});
    }
    if (iso1 && iso2)
        out.push_back({"thread_speedup_2_separate_runs", iso1->real_ns / iso2->real_ns, "x",
                       "iso128 1 / 2 threads, from the two benchmarks above"});

    const Iso160 iso160 = iso160_probe();
    if (iso160.rss_mb > 0) {
        out.push_back({"iso160_peak_rss_mb", iso160.rss_mb, "mb", "fresh process, one 160^3 gyroid"});
        out.push_back({"iso160_first_build_ms", iso160.build_ms, "ms",
                       fmt::format("same, {} threads", par::max_threads())});
        out.push_back({"mesh_bytes_per_triangle", iso160.bytes_per_triangle, "bytes",
                       "160^3 gyroid: vertex, triangle, segment and point lists' capacity / triangles"});
    }

    // Scaling table: time and triangles per grid, 1 and 2 threads.
    for (int threads : THREADS) {
        for (int cells : ISO_SIZES) {
            const bench::RunResult* r = find_run(runs, fmt::format("mesh/iso/{}/threads:{}", cells, threads));
            if (!r) continue;
            const auto tri = r->counters.find("triangles");
            out.push_back({fmt::format("scaling_iso_{}_t{}_ms", cells, threads), r->real_ns / 1e6, "ms",
                           fmt::format("{} triangles", tri == r->counters.end() ? 0.0 : tri->second)});
        }
        for (int cells : SURFACE_SIZES) {
            const bench::RunResult* r = find_run(runs, fmt::format("mesh/explicit/{}/threads:{}", cells, threads));
            if (!r) continue;
            const auto tri = r->counters.find("triangles");
            out.push_back({fmt::format("scaling_explicit_{}_t{}_ms", cells, threads), r->real_ns / 1e6, "ms",
                           fmt::format("{} triangles", tri == r->counters.end() ? 0.0 : tri->second)});
        }
    }
}

const bool summary_registered = bench::register_summariser(30, summarise_meshes);

} // namespace

namespace {

int iso160_rss() {
    const expr::Expr F = compile(GYROID);
    const auto start = std::chrono::steady_clock::now();
    render3d::Mesh3D mesh = render3d::isosurface(F, {}, 160, EXTENT, render3d::ISOSURFACE_EXPORT_MAX_CELLS);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double bytes = static_cast<double>(mesh.vertices.capacity() * sizeof(render3d::Vertex3D) +
                                             mesh.triangles.capacity() * sizeof(render3d::MeshTriangle) +
                                             mesh.segments.capacity() * sizeof(render3d::MeshSegment) +
                                             mesh.points.capacity() * sizeof(render3d::MeshPoint));
    std::printf("%.1f %.3f %.2f\n", static_cast<double>(usage.ru_maxrss) / 1024.0, elapsed.count(),
                bytes / static_cast<double>(std::max<size_t>(mesh.triangles.size(), 1)));
    return mesh.triangles.empty() ? 1 : 0;
}

const bool probe_registered = bench::register_probe("iso160_rss", iso160_rss);

} // namespace
