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

#include "app/edits.h"
#include "app/view.h"
#include "export/animation.h"
#include "export/canvas.h"
#include "export/csv_export.h"
#include "export/mesh_export.h"
#include "expr/text.h"
#include "fileio/atomic_file.h"
#include "plot2d/contours.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "render3d/colormap.h"
#include "render3d/scene.h"
#include "render3d/solids.h"
#include "render3d/surfaces.h"

namespace app {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// [SECTION] Kinds
//-----------------------------------------------------------------------------

std::variant<ExportKind, std::string> export_kind_for(const std::string& path) {
    if (!path.empty() && path.back() == '/') return ExportKind::Animation; // a numbered PNG sequence
    const std::string ext = expr::ascii_lower(fs::path(path).extension().string());
    if (ext == ".svg" || ext == ".pdf" || ext == ".png") return ExportKind::Canvas;
    if (ext == ".stl" || ext == ".obj" || ext == ".ply") return ExportKind::Mesh;
    if (ext == ".csv") return ExportKind::Csv;
    if (ext == ".gif" || ext == ".mp4" || ext == ".webm") return ExportKind::Animation;
    if (ext == ".zorv") return ExportKind::Document;
    if (ext.empty()) return std::string("the file name has no extension (use .svg, .pdf, .png, .stl, .obj, .ply, .csv, "
                                        ".gif, .mp4, .webm, .zorv, or a folder ending in /)");
    return fmt::format("unknown file type '{}' (use .svg, .pdf, .png, .stl, .obj, .ply, .csv, .gif, .mp4, .webm, "
                       ".zorv, or a folder ending in /)",
                       expr::sanitize_utf8(ext));
}

namespace {

// The studio an export works on: a fresh one holding the document.
std::unique_ptr<Studio> studio_of(const doc::Document& document) {
    auto s = std::make_unique<Studio>(StartupOptions{});
    s->uses_state_folder = false;
    apply_document(*s, document);
    return s;
}

exporter::CanvasOptions canvas_options(const ExportRequest& r) {
    exporter::CanvasOptions o;
    o.width = r.width;
    o.height = r.height;
    // The canvas paints its own backdrop, so nothing else is laid under it.
    o.transparent = true;
    return o;
}

exporter::PaintCanvas painter_for(Studio& s, bool transparent) {
    return [&s, transparent](draw::Painter& painter, draw::Rect rect) {
        paint_canvas(s, painter, rect, std::nullopt, !transparent);
    };
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas, animation and document
//-----------------------------------------------------------------------------

std::optional<std::string> export_animation(Studio& s, const ExportRequest& r, const ExportProgress& progress) {
    if (!(r.fps > 0 && r.fps <= 240)) return std::string("the frame rate must be above 0 and at most 240");
    if (!(r.duration > 0 && r.duration <= 3600)) return std::string("the duration must be above 0 and at most 3600 s");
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
        s.t = r.t_from + (r.t_to - r.t_from) * k;
        remesh_readers(s, expr::VAR_T);
        return exporter::render_rgba(canvas, painter_for(s, r.transparent));
    };
    exporter::FrameProgress frame_progress;
    if (progress) frame_progress = [&](int done, int total) { return progress(done, total); };
    return exporter::write_animation(r.path, o, render, frame_progress);
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

// The grid a polytope's tubes and spheres are made at when no resolution is asked for.
constexpr int POLYTOPE_EXPORT_CELLS = 48;

// Whether the scene holds an isosurface (a 3D implicit equation or the 4D w-slice), whose grid an export
// may raise to ISOSURFACE_EXPORT_MAX_CELLS only.
bool scene_has_isosurface(const Studio& s) {
    if (s.dimension == Dimension::Hyper4D) return s.rep4d == Rep4D::Slice;
    if (s.dimension != Dimension::Space3D) return false;
    for (const Equation& e : s.eqs3d) {
        const expr::EquationForm* form = expr::ok_ptr(e.form);
        if (e.visible && form && render3d::drawn_as_isosurface(*form)) return true;
    }
    return false;
}

// The parts the current 3D or 4D scene is written as, at the requested grid (export limits apply):
// surfaces as they are (isosurfaces facing along +grad F, grids turned outwards where closed), curves,
// struts, vertices and faces as solids.
std::variant<std::vector<exporter::MeshPart>, std::string> scene_parts(Studio& s, const ExportRequest& r) {
    const std::optional<int> resolution = r.resolution;
    const expr::EvalVars vars = base_vars(s);
    exporter::SolidOptions solid;
    solid.tube_radius = r.tube;
    const render3d::Camera3D& camera = s.dimension == Dimension::Space3D ? s.camera3d : s.camera4d;
    solid.units_per_point = render3d::units_per_point(
        camera, draw::Rect{0, 0, static_cast<float>(r.width), static_cast<float>(r.height)});
    std::vector<exporter::MeshPart> parts;
    auto add = [&](render3d::Mesh3D mesh, bool outward) {
        for (exporter::MeshPart& part : exporter::solid_parts(std::move(mesh), outward, solid))
            parts.push_back(std::move(part));
    };
    switch (s.dimension) {
    case Dimension::Plane2D: return std::string("mesh export needs the 3D or 4D view (the 2D plane has no surface)");
    case Dimension::Space3D: {
        render3d::SurfaceSettings settings{s.surface_grid, s.voxel_grid, s.extent3d, s.u_max_3d, s.v_max_3d};
        if (resolution) settings.surface_grid = settings.voxel_grid = *resolution;
        settings.surface_max = settings.parametric_max = render3d::SURFACE_EXPORT_MAX_CELLS;
        settings.voxel_max = render3d::ISOSURFACE_EXPORT_MAX_CELLS;
        settings.orientation = render3d::Orientation::AlongGradient;
        solid.sides = render3d::round_sides(settings.surface_grid);
        for (const Equation& e : s.eqs3d) {
            const expr::EquationForm* form = expr::ok_ptr(e.form);
            if (e.visible && form)
                add(render3d::mesh_for_form(*form, vars, settings), !render3d::drawn_as_isosurface(*form));
        }
        return parts;
    }
    case Dimension::Hyper4D: break;
    }
    switch (s.rep4d) {
    case Rep4D::Polytope:
        solid.sides = render3d::round_sides(resolution.value_or(POLYTOPE_EXPORT_CELLS));
        add(poly4d::polytope_mesh(poly4d::build_polytope(s.polytope, s.radius_a, s.explode), s.rotation4d,
                                  s.crystal_faces, s.vertex_spheres),
            false);
        return parts;
    case Rep4D::Manifold:
    case Rep4D::Complex: {
        const int grid = resolution ? *resolution : s.mesh_grid4d;
        const int most = render3d::SURFACE_EXPORT_MAX_CELLS;
        poly4d::ManifoldGrid sampled;
        if (s.rep4d == Rep4D::Manifold) {
            const expr::Expr* e[4];
            for (int i = 0; i < 4; ++i) e[i] = expr::ok_ptr(s.manifold_exprs[i]);
            if (!(e[0] && e[1] && e[2] && e[3])) return std::string("a manifold component has an error");
            sampled =
                poly4d::sample_manifold(*e[0], *e[1], *e[2], *e[3], vars, grid, s.u_max_4d, s.v_max_4d, most);
        } else {
            const expr::Expr* re = expr::ok_ptr(s.complex_exprs[0]);
            const expr::Expr* im = expr::ok_ptr(s.complex_exprs[1]);
            if (!(re && im)) return std::string("a complex-surface component has an error");
            sampled = poly4d::sample_complex(*re, *im, vars, grid, s.extent4d, most);
        }
        add(poly4d::manifold_mesh(sampled, s.rotation4d), true);
        return parts;
    }
    case Rep4D::Slice:
        add(poly4d::slice_mesh(s.slice_text, s.slice_form, vars, resolution ? *resolution : s.voxel_grid4d,
                               s.extent4d, render3d::ISOSURFACE_EXPORT_MAX_CELLS, &s.definitions,
                               render3d::Orientation::AlongGradient),
            false);
        return parts;
    }
    return parts;
}

std::optional<std::string> export_mesh(Studio& s, const ExportRequest& r, std::string* summary) {
    if (auto refusal = mesh_resolution_refusal(s, r.resolution)) return "the mesh resolution " + *refusal;
    if (r.tube && !(*r.tube > 0 && *r.tube <= exporter::MAX_TUBE_RADIUS))
        return fmt::format("the tube radius must be above 0 and at most {}", exporter::MAX_TUBE_RADIUS);
    auto built = scene_parts(s, r);
    if (auto* error = std::get_if<std::string>(&built)) return *error;
    const std::vector<exporter::MeshPart>& parts = std::get<std::vector<exporter::MeshPart>>(built);
    // Colours follow the colormap over the written triangles' value range, as the legend shows it.
    double lo = INFINITY, hi = -INFINITY;
    for (const exporter::MeshPart& part : parts)
        for (const render3d::MeshTriangle& t : part.mesh.triangles)
            for (uint32_t i : t.v)
                if (const double v = part.mesh.vertices[i].value; std::isfinite(v))
                    lo = std::min(lo, v), hi = std::max(hi, v);
    const int colormap = s.colormap;
    auto color = [=](double v) {
        const double k = hi > lo && std::isfinite(v) ? (v - lo) / (hi - lo) : 0.5;
        const auto c = render3d::Colormap::sample(colormap, static_cast<float>(k));
        auto byte = [](float x) { return static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
        return draw::rgb(byte(c[0]), byte(c[1]), byte(c[2]));
    };
    auto written = exporter::write_mesh(r.path, parts, color);
    if (auto* error = std::get_if<std::string>(&written)) return *error;
    if (summary) {
        const exporter::MeshReport& report = std::get<exporter::MeshReport>(written);
        *summary = fmt::format("{}: {} triangles, ", r.path, report.triangles);
        if (report.closed && report.misturned_edges > 0)
            *summary += "closed, not orientable (no inside: no volume)";
        else if (report.closed)
            *summary += fmt::format("closed, volume {:.6g}", report.volume);
        else if (report.crowded_edges == 0)
            *summary += fmt::format("not closed ({} open edges)", report.open_edges);
        else
            *summary += fmt::format("not closed ({} open edges, {} edges shared by three or more triangles)",
                                    report.open_edges, report.crowded_edges);
    }
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Samples
//-----------------------------------------------------------------------------

// The visible 2D rows sampled in world coordinates over the view of a canvas of the requested size: curves
// as polylines broken where the screen sampler breaks them, contours and region boundaries as segments.
std::optional<std::string> export_csv(Studio& s, const ExportRequest& r) {
    if (s.dimension != Dimension::Plane2D) return std::string("CSV export needs the 2D plane");
    const plot2d::Plane plane =
        plot2d::make_plane(draw::Rect{0, 0, static_cast<float>(r.width), static_cast<float>(r.height)}, s.view2d);
    const expr::EvalVars base = base_vars(s);
    std::vector<exporter::CsvRow> rows;
    std::vector<plot2d::Vec2d> piece;
    auto flush = [&](exporter::CsvRow& row) {
        if (piece.size() >= 2) row.pieces.push_back(piece);
        piece.clear();
    };
    const double half_h = 0.5 * r.height / s.view2d.scale;
    for (size_t i = 0; i < s.eqs2d.size(); ++i) {
        const Equation& e = s.eqs2d[i];
        const expr::EquationForm* form = expr::ok_ptr(e.form);
        if (!e.visible || !form) continue;
        exporter::CsvRow row;
        row.row = static_cast<int>(i) + 1;
        const plot2d::CurveKind kind = plot2d::curve_kind(*form);
        auto point = [&](double x, double y, bool keep) {
            if (keep && std::isfinite(x) && std::isfinite(y)) piece.push_back({x, y});
            else flush(row);
        };
        expr::EvalVars v = base;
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
                const bool inside = std::fabs(y - s.view2d.cy) <= 1.6 * half_h;
                if (inside && std::isfinite(prev) && std::fabs(y - prev) > 2.0 * half_h) flush(row);
                point(v.x, y, inside);
                prev = inside ? y : NAN;
            }
        } else if (kind == plot2d::CurveKind::Polar) {
            const int n = plot2d::polar_count(s.theta_max);
            for (int k = 0; k <= n; ++k) {
                const double th = s.theta_max * k / n;
                v.x = v.theta = th;
                const double rr = expr::eval(form->expr(), v);
                point(rr * std::cos(th), rr * std::sin(th), std::fabs(rr) < 1e4);
            }
        } else if (kind == plot2d::CurveKind::Parametric) {
            const int n = plot2d::parametric_count(s.u_max_2d);
            for (int k = 0; k <= n; ++k) {
                v.u = s.u_max_2d * k / n;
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
        flush(row);
        rows.push_back(std::move(row));
    }
    return exporter::write_csv(r.path, rows);
}

} // namespace

std::optional<std::string> mesh_resolution_refusal(const Studio& s, std::optional<int> resolution) {
    if (!resolution) return std::nullopt;
    if (*resolution < 8 || *resolution > render3d::SURFACE_EXPORT_MAX_CELLS)
        return fmt::format("{} is not from 8 to {}", *resolution, render3d::SURFACE_EXPORT_MAX_CELLS);
    if (*resolution > render3d::ISOSURFACE_EXPORT_MAX_CELLS && scene_has_isosurface(s))
        return fmt::format("{} is above {}, the most for isosurfaces and w-slices", *resolution,
                           render3d::ISOSURFACE_EXPORT_MAX_CELLS);
    return std::nullopt;
}

std::optional<std::string> run_export(const doc::Document& document, const ExportRequest& r,
                                      const ExportProgress& progress, std::string* summary) {
    auto kind = export_kind_for(r.path);
    if (auto* error = std::get_if<std::string>(&kind)) return *error;
    if (r.width < 1 || r.height < 1 || r.width > exporter::MAX_CANVAS_SIDE || r.height > exporter::MAX_CANVAS_SIDE)
        return fmt::format("the size must be between 1x1 and {0}x{0} pixels", exporter::MAX_CANVAS_SIDE);
    auto s = studio_of(document);
    switch (std::get<ExportKind>(kind)) {
    case ExportKind::Canvas: {
        exporter::CanvasOptions o = canvas_options(r);
        if (progress && !progress(0, 1)) return std::string(exporter::ANIMATION_CANCELLED);
        auto error = exporter::render_canvas(r.path, o, painter_for(*s, r.transparent));
        if (progress) progress(1, 1);
        return error;
    }
    case ExportKind::Mesh:
        return export_mesh(*s, r, summary);
    case ExportKind::Csv: return export_csv(*s, r);
    case ExportKind::Animation: return export_animation(*s, r, progress);
    case ExportKind::Document: {
        const std::string text = doc::write_document(document);
        return fileio::write_atomically(r.path, [&](std::FILE* f) {
            return std::fwrite(text.data(), 1, text.size(), f) == text.size();
        });
    }
    }
    return std::nullopt;
}

int run_command_line_export(const StartupOptions& options) {
    ExportRequest r;
    r.path = *options.export_path;
    r.width = options.export_width;
    r.height = options.export_height;
    r.transparent = options.export_transparent;
    r.resolution = options.export_resolution;
    r.tube = options.export_tube;
    r.t_from = options.export_t_from;
    r.t_to = options.export_t_to;
    r.fps = options.export_fps;
    r.duration = options.export_duration;
    StartupOptions start = options;
    start.screenshot_exit_path.reset();
    const Studio source(start);
    // A mesh grid the scene cannot have is a wrong argument, refused before anything is written.
    const auto kind = export_kind_for(r.path);
    if (std::holds_alternative<ExportKind>(kind) && std::get<ExportKind>(kind) == ExportKind::Mesh) {
        if (auto refusal = mesh_resolution_refusal(source, r.resolution)) {
            std::fprintf(stderr, "error: --resolution %s\n", refusal->c_str());
            return 2;
        }
    }
    const bool terminal = isatty(STDERR_FILENO) != 0;
    int shown = -1;
    auto progress = [&](int done, int total) {
        if (terminal && total > 1 && done != shown) {
            std::fprintf(stderr, "\rExporting frame %d of %d", done, total);
            shown = done;
        }
        return true;
    };
    std::string summary;
    const std::optional<std::string> error = run_export(capture_document(source), r, progress, &summary);
    if (terminal && shown >= 0) std::fprintf(stderr, "\n");
    if (error) {
        std::fprintf(stderr, "Error: %s\n", expr::sanitize_utf8(*error).c_str());
        return 1;
    }
    if (!summary.empty()) std::printf("%s\n", expr::sanitize_utf8(summary).c_str());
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
    if (s.export_job && !s.export_job->finished) return;
    auto job = std::make_shared<ExportJob>();
    job->request = request;
    job->started = now;
    const doc::Document document = capture_document(s);
    ExportJob* raw = job.get();
    job->worker = std::thread([raw, document] {
        raw->error = run_export(document, raw->request, [raw](int done, int total) {
            raw->done = done;
            raw->total = std::max(total, 1);
            return !raw->cancel.load();
        });
        raw->finished = true;
    });
    s.export_job = std::move(job);
    s.document_message.reset();
}

void cancel_export(Studio& s) {
    if (s.export_job) s.export_job->cancel = true;
}

void poll_export(Studio& s) {
    if (!s.export_job || !s.export_job->finished) return;
    ExportJob& job = *s.export_job;
    if (job.worker.joinable()) job.worker.join();
    s.screenshot_message.reset();
    if (job.error) {
        s.document_message = fmt::format("Export failed: {}", *job.error);
        s.document_message_failed = true;
    } else {
        s.document_message = fmt::format("Exported {}", job.request.path);
        s.document_message_failed = false;
    }
    s.export_job.reset();
}

} // namespace app
