// Export figures, measured once each by the summariser (an export is a one-off, not a loop): the worst
// model's SVG and PNG of a 1600 x 1000 canvas, and the frames per second of a 1280 x 720 animation of
// wave-packet and of gyroid (rendered, encoded by ffmpeg when installed, else written as PNG frames), and
// the best of three binary STL exports of the gyroid at 160 cells per axis (meshed, prepared, written).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/studio_export.h"
#include "summary.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

doc::Document model(const char* id) {
    app::StartupOptions options;
    options.preset_id = id;
    return app::document_of(app::Studio(options));
}

void summarise_exports(const bench::Runs&, bench::Figures& out) {
    char pattern[] = "/tmp/zorvane-bench-export-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const fs::path dir = pattern;
    struct Worst {
        double ms = 0;
        std::string id;
    } svg, png;
    for (app::Dimension d : {app::Dimension::Plane2D, app::Dimension::Space3D, app::Dimension::Hyper4D}) {
        for (int i = 0; i < app::preset_count(d); ++i) {
            const char* id = app::preset_card(d, i).id;
            const doc::Document document = model(id);
            for (Worst* worst : {&svg, &png}) {
                app::ExportRequest r;
                r.path = (dir / (worst == &svg ? "canvas.svg" : "canvas.png")).string();
                const double ms = 1000.0 * seconds_of([&] { app::run_export(document, r); });
                if (ms > worst->ms) *worst = {ms, id};
            }
        }
    }
    out.push_back({"export_svg_ms", svg.ms, "ms", fmt::format("{} at 1600x1000", svg.id)});
    out.push_back({"export_png_ms", png.ms, "ms", fmt::format("{} at 1600x1000", png.id)});

    const bool ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    for (const char* id : {"wave-packet", "gyroid"}) {
        app::ExportRequest r;
        r.path = (dir / (ffmpeg ? "animation.mp4" : "frames/")).string();
        r.width = 1280;
        r.height = 720;
        r.duration = 2; // 60 frames at 30 per second
        const double s = seconds_of([&] { app::run_export(model(id), r); });
        out.push_back({fmt::format("export_frames_per_s_{}", id == std::string("gyroid") ? "gyroid" : "wave_packet"),
                       60.0 / s, "frames/s", ffmpeg ? "1280x720 mp4, 60 frames" : "1280x720 PNG frames, 60"});
    }

    {
        app::ExportRequest r;
        r.path = (dir / "gyroid.stl").string();
        r.resolution = 160;
        const doc::Document gyroid = model("gyroid");
        double best = 0;
        for (int i = 0; i < 3; ++i) {
            const double ms = 1000.0 * seconds_of([&] { app::run_export(gyroid, r); });
            best = i == 0 ? ms : std::min(best, ms);
        }
        out.push_back({"export_stl_gyroid160_ms", best, "ms", "binary STL, 160^3 cells, best of 3"});
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

const bool summary_registered = bench::register_summariser(40, summarise_exports);

} // namespace
