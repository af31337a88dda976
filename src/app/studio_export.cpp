// Exports of the studio's work (see studio_export.h).
//
// [SECTION] Kinds
// [SECTION] Canvas, animation and document
// [SECTION] Meshes
// [SECTION] Samples
// [SECTION] Background export
#include "app/studio_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/cli.h"
#include "app/session.h"
#include "app/edits.h"
#include "app/view.h"
#include "export/animation.h"
#include "export/canvas.h"
#include "export/csv_export.h"
#include "export/file_types.h"
#include "export/mesh_export.h"
#include "expr/text.h"
#include "fileio/atomic_file.h"
#include "fileio/printable_path.h"
#include "plot2d/contours.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "render3d/colormap.h"
#include "render3d/surfaces.h"

namespace app {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// [SECTION] Kinds
//-----------------------------------------------------------------------------

std::variant<ExportKind, std::string> export_kind_for(const std::string& path) {
    if (!path.empty() && path.back() == '/') return ExportKind::Animation; // a numbered PNG sequence
    if (const std::optional<exporter::FileType> type = exporter::file_type_for(path)) {
        switch (*type) {
        case exporter::FileType::Svg:
        case exporter::FileType::Pdf:
        case exporter::FileType::Png: return ExportKind::Canvas;
        case exporter::FileType::Stl:
        case exporter::FileType::Obj:
        case exporter::FileType::Ply: return ExportKind::Mesh;
        case exporter::FileType::Csv: return ExportKind::Csv;
        case exporter::FileType::Gif:
        case exporter::FileType::Mp4:
        case exporter::FileType::Webm: return ExportKind::Animation;
        case exporter::FileType::Zorv: return ExportKind::Document;
        }
    }
    std::string known;
    for (const exporter::FileTypeName& t : exporter::FILE_TYPES) known += fmt::format("{}, ", t.extension);
    const std::string ext = fs::path(path).extension().string();
    if (ext.empty()) return fmt::format("the file name has no extension (use {}or a folder ending in /)", known);
    return fmt::format("unknown file type '{}' (use {}or a folder ending in /)", expr::sanitize_utf8(ext), known);
}

namespace {

// What an export works on: the document's Model and Views, and caches of their own built from them.
struct Scene {
    explicit Scene(const doc::Document& d) : model(d.model), views(d.views) {
        compile_definitions(model, caches);
        parse_texts(model, caches);
    }
    Model model;
    Views views;
    Caches caches;
    PaintScratch scratch;
};

exporter::CanvasOptions canvas_options(const ExportRequest& r) {
    exporter::CanvasOptions o;
    o.width = r.width;
    o.height = r.height;
    // The canvas paints its own backdrop, so nothing else is laid under it.
    o.transparent = true;
    return o;
}

// One frame of the export: the flagged geometry built, then the canvas painted as on screen.
exporter::PaintCanvas painter_for(Scene& s, bool transparent) {
    return [&s, transparent](draw::Painter& painter, draw::Rect rect) {
        build_geometry(s.model, s.caches);
        paint_canvas(s.model, s.views, s.caches, s.scratch, painter, rect, std::nullopt, !transparent);
    };
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas, animation and document
//-----------------------------------------------------------------------------

std::optional<std::string> export_animation(Scene& s, const ExportRequest& r, const ExportProgress& progress) {
    if (!(r.fps > 0 && r.fps <= EXPORT_FPS_MAX))
        return fmt::format("the frame rate must be above 0 and at most {}", EXPORT_FPS_MAX);
    if (!(r.duration > 0 && r.duration <= EXPORT_SECONDS_MAX))
        return fmt::format("the duration must be above 0 and at most {} s", EXPORT_SECONDS_MAX);
    exporter::AnimationOptions o;
    o.width = r.width;
    o.height = r.height;
    o.fps = r.fps;
    o.frames = std::max(1, static_cast<int>(std::lround(r.fps * r.duration)));
    const int frames = o.frames;
    const exporter::CanvasOptions canvas = canvas_options(r);
    auto render = [&](int index) {
        // t runs from the first value to the last, both shown.
        const double k = frames > 1 ? static_cast<double>(index) / (frames - 1) : 0.0;
        s.model.t = r.t_from + (r.t_to - r.t_from) * k;
        remesh_readers(s.model, s.caches, expr::VAR_T);
        return exporter::render_rgba(canvas, painter_for(s, r.transparent));
    };
    exporter::FrameProgress frame_progress;
    if (progress) frame_progress = [&](int done, int total) { return progress(done, total); };
    return exporter::write_animation(r.path, o, render, frame_progress);
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

// The triangles the current 3D or 4D scene shows, at the requested grid (export limits apply).
std::variant<render3d::Mesh3D, std::string> scene_mesh(Scene& s, std::optional<int> resolution) {
    render3d::Mesh3D mesh;
    const expr::EvalVars vars = base_vars(s.model, s.caches);
    switch (s.model.dimension) {
    case Dimension::Plane2D: return std::string("mesh export needs the 3D or 4D view (the 2D plane has no surface)");
    case Dimension::Space3D: {
        render3d::SurfaceSettings settings{s.model.surface_grid, s.model.voxel_grid, s.model.extent3d, s.model.u_max_3d, s.model.v_max_3d};
        if (resolution) settings.surface_grid = settings.voxel_grid = *resolution;
        settings.surface_max = render3d::SURFACE_EXPORT_MAX_CELLS;
        settings.voxel_max = render3d::ISOSURFACE_EXPORT_MAX_CELLS;
        for (size_t i = 0; i < s.model.eqs3d.size(); ++i)
            if (const expr::EquationForm* form = shown_form(s.model.eqs3d[i], s.caches.forms3d[i]))
                mesh.append(render3d::mesh_for_form(*form, vars, settings));
        return mesh;
    }
    case Dimension::Hyper4D: break;
    }
    switch (s.model.rep4d) {
    case Rep4D::Polytope:
        poly4d::polytope_mesh_into(mesh, poly4d::build_polytope(s.model.polytope, s.model.radius_a, s.model.explode), s.views.rotation4d,
                                   s.model.crystal_faces, s.model.vertex_spheres);
        return mesh;
    case Rep4D::Manifold:
    case Rep4D::Complex: {
        const int grid = resolution ? *resolution : s.model.mesh_grid4d;
        poly4d::ManifoldGrid sampled;
        if (s.model.rep4d == Rep4D::Manifold) {
            const expr::Expr* e[4];
            for (int i = 0; i < 4; ++i) e[i] = expr::ok_ptr(s.caches.manifold_exprs[i]);
            if (!(e[0] && e[1] && e[2] && e[3])) return std::string("a manifold component has an error");
            sampled = poly4d::sample_manifold(*e[0], *e[1], *e[2], *e[3], vars, grid, s.model.u_max_4d, s.model.v_max_4d);
        } else {
            const expr::Expr* re = expr::ok_ptr(s.caches.complex_exprs[0]);
            const expr::Expr* im = expr::ok_ptr(s.caches.complex_exprs[1]);
            if (!(re && im)) return std::string("a complex-surface component has an error");
            sampled = poly4d::sample_complex(*re, *im, vars, grid, s.model.extent4d);
        }
        poly4d::manifold_mesh_into(mesh, sampled, s.views.rotation4d);
        return mesh;
    }
    case Rep4D::Slice:
        poly4d::slice_mesh_into(mesh, s.model.slice_text, s.caches.slice_form, vars, resolution ? *resolution : s.model.voxel_grid4d,
                                s.model.extent4d, render3d::ISOSURFACE_EXPORT_MAX_CELLS, &s.caches.definitions);
        return mesh;
    }
    return mesh;
}

std::optional<std::string> export_mesh(Scene& s, const ExportRequest& r) {
    if (r.resolution && (*r.resolution < EXPORT_RESOLUTION_MIN || *r.resolution > EXPORT_RESOLUTION_MAX))
        return fmt::format("the mesh resolution must be from {} to {}", EXPORT_RESOLUTION_MIN, EXPORT_RESOLUTION_MAX);
    auto mesh = scene_mesh(s, r.resolution);
    if (auto* error = std::get_if<std::string>(&mesh)) return *error;
    const render3d::Mesh3D& m = std::get<render3d::Mesh3D>(mesh);
    // Colours follow the colormap over the mesh's value range, as the legend shows it.
    double lo = INFINITY, hi = -INFINITY;
    for (const render3d::MeshTriangle& t : m.triangles)
        for (double v : t.values)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    const int colormap = s.model.colormap;
    auto color = [=](double v) {
        const double k = hi > lo && std::isfinite(v) ? (v - lo) / (hi - lo) : 0.5;
        const auto c = render3d::Colormap::sample(colormap, static_cast<float>(k));
        auto byte = [](float x) { return static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
        return draw::rgb(byte(c[0]), byte(c[1]), byte(c[2]));
    };
    auto written = exporter::write_mesh(r.path, m, color);
    if (auto* error = std::get_if<std::string>(&written)) return *error;
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Samples
//-----------------------------------------------------------------------------

// The visible 2D rows sampled in world coordinates over the view of a canvas of the requested size: curves
// as polylines broken where the screen sampler breaks them, contours and region boundaries as segments.
std::optional<std::string> export_csv(Scene& s, const ExportRequest& r) {
    if (s.model.dimension != Dimension::Plane2D) return std::string("CSV export needs the 2D plane");
    const plot2d::Plane plane =
        plot2d::make_plane(draw::Rect{0, 0, static_cast<float>(r.width), static_cast<float>(r.height)}, s.views.view2d);
    const expr::EvalVars base = base_vars(s.model, s.caches);
    std::vector<exporter::CsvRow> rows;
    // A row's samples in order; a non-finite point breaks the curve there (exporter::append_pieces).
    std::vector<plot2d::Vec2d> samples;
    constexpr plot2d::Vec2d BREAK{NAN, NAN};
    const double half_h = 0.5 * r.height / s.views.view2d.scale;
    for (size_t i = 0; i < s.model.eqs2d.size(); ++i) {
        const expr::EquationForm* form = shown_form(s.model.eqs2d[i], s.caches.forms2d[i]);
        if (!form) continue;
        exporter::CsvRow row;
        row.row = static_cast<int>(i) + 1;
        const plot2d::CurveKind kind = plot2d::curve_kind(*form);
        auto point = [&](double x, double y, bool keep) { samples.push_back(keep ? plot2d::Vec2d{x, y} : BREAK); };
        expr::EvalVars v = base;
        samples.clear();
        if (kind == plot2d::CurveKind::Explicit) {
            const expr::Expr* f = nullptr;
            plot2d::function_of_x(*form, &f);
            if (!f) f = &form->expr();
            const int n = plot2d::explicit_count(static_cast<float>(r.width));
            double prev = NAN;
            for (int k = 0; k <= n; ++k) {
                v.x = plane.xmin + (plane.xmax - plane.xmin) * k / n;
                const double y = expr::eval(*f, v);
                // Outside 1.6 view heights, or a jump across the whole view (a pole), starts a new piece.
                const bool inside = std::fabs(y - s.views.view2d.cy) <= 1.6 * half_h;
                if (inside && std::isfinite(prev) && std::fabs(y - prev) > 2.0 * half_h) samples.push_back(BREAK);
                point(v.x, y, inside);
                prev = inside ? y : NAN;
            }
        } else if (kind == plot2d::CurveKind::Polar) {
            const int n = plot2d::polar_count(s.model.theta_max);
            for (int k = 0; k <= n; ++k) {
                const double th = s.model.theta_max * k / n;
                v.x = v.theta = th;
                const double rr = expr::eval(form->expr(), v);
                point(rr * std::cos(th), rr * std::sin(th), std::fabs(rr) < 1e4);
            }
        } else if (kind == plot2d::CurveKind::Parametric) {
            const int n = plot2d::parametric_count(s.model.u_max_2d);
            for (int k = 0; k <= n; ++k) {
                v.u = s.model.u_max_2d * k / n;
                const double x = expr::eval(form->exprs[0], v), y = expr::eval(form->exprs[1], v);
                point(x, y, std::fabs(x) < 1e4 && std::fabs(y) < 1e4);
            }
        } else {
            plot2d::SampleGrid grid;
            plot2d::sample_grid(form->expr(), base, plane,
                                plot2d::contour_grid_size(static_cast<float>(r.width), static_cast<float>(r.height)),
                                grid);
            plot2d::march_squares(grid, form->expr(), base, false, [&](plot2d::Vec2d a, plot2d::Vec2d b) {
                row.segments.push_back({a, b});
            });
        }
        exporter::append_pieces(row, samples);
        rows.push_back(std::move(row));
    }
    return exporter::write_csv(r.path, rows);
}

} // namespace

std::optional<std::string> run_export(const doc::Document& document, const ExportRequest& r,
                                      const ExportProgress& progress) {
    auto kind = export_kind_for(r.path);
    if (auto* error = std::get_if<std::string>(&kind)) return *error;
    if (r.width < 1 || r.height < 1 || r.width > exporter::MAX_CANVAS_SIDE || r.height > exporter::MAX_CANVAS_SIDE)
        return fmt::format("the size must be between 1x1 and {0}x{0} pixels", exporter::MAX_CANVAS_SIDE);
    Scene s(document);
    switch (std::get<ExportKind>(kind)) {
    case ExportKind::Canvas: {
        exporter::CanvasOptions o = canvas_options(r);
        if (progress && !progress(0, 1)) return std::string(exporter::ANIMATION_CANCELLED);
        auto error = exporter::render_canvas(r.path, o, painter_for(s, r.transparent));
        if (progress) progress(1, 1);
        return error;
    }
    case ExportKind::Mesh: return export_mesh(s, r);
    case ExportKind::Csv: return export_csv(s, r);
    case ExportKind::Animation: return export_animation(s, r, progress);
    case ExportKind::Document: {
        const std::string text = doc::write_document(document, preset_ids());
        return fileio::write_atomically(r.path, [&](std::FILE* f) {
            return std::fwrite(text.data(), 1, text.size(), f) == text.size();
        });
    }
    }
    return std::nullopt;
}

int run_command_line_export(const StartupOptions& startup) {
    // A document named on the command line is read and checked first.
    StartupOptions options = startup;
    if (std::optional<std::string> error = load_startup_document(options)) {
        std::fprintf(stderr, "%s\n", expr::sanitize_utf8(*error).c_str());
        return 1;
    }
    ExportRequest r = options.export_request;
    r.path = *options.export_path;
    StartupOptions start = options;
    start.screenshot_exit_path.reset();
    const Studio source(start);
    const bool terminal = isatty(STDERR_FILENO) != 0;
    int shown = -1;
    auto progress = [&](int done, int total) {
        if (terminal && total > 1 && done != shown) {
            std::fprintf(stderr, "\rExporting frame %d of %d", done, total);
            shown = done;
        }
        return true;
    };
    const std::optional<std::string> error = run_export(document_of(source), r, progress);
    if (terminal && shown >= 0) std::fprintf(stderr, "\n");
    if (error) {
        const std::string line = fmt::format("Error: {}: {}", fileio::printable_path(r.path), *error);
        std::fprintf(stderr, "%s\n", expr::sanitize_utf8(line).c_str());
        return 1;
    }
    return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Background export
//-----------------------------------------------------------------------------

ExportJob::~ExportJob() {
    cancel = true;
    if (worker.joinable()) worker.join();
}

void start_export(Studio& s, const ExportRequest& request, double now) {
    if (s.session.export_job && !s.session.export_job->finished) return;
    auto job = std::make_shared<ExportJob>();
    job->request = request;
    job->started = now;
    const doc::Document document = document_of(s);
    ExportJob* raw = job.get();
    job->worker = std::thread([raw, document] {
        raw->error = run_export(document, raw->request, [raw](int done, int total) {
            raw->done = done;
            raw->total = std::max(total, 1);
            return !raw->cancel.load();
        });
        raw->finished = true;
    });
    s.session.export_job = std::move(job);
    s.session.document_message.reset();
}

void cancel_export(Studio& s) {
    if (s.session.export_job) s.session.export_job->cancel = true;
}

void poll_export(Studio& s) {
    if (!s.session.export_job || !s.session.export_job->finished) return;
    ExportJob& job = *s.session.export_job;
    if (job.worker.joinable()) job.worker.join();
    s.session.screenshot_message.reset();
    if (job.error) {
        s.session.document_message =
            fmt::format("Export failed: {}: {}", fileio::printable_path(job.request.path), *job.error);
        s.session.document_message_failed = true;
    } else {
        s.session.document_message = fmt::format("Exported {}", fileio::printable_path(job.request.path));
        s.session.document_message_failed = false;
    }
    s.session.export_job.reset();
}

} // namespace app
