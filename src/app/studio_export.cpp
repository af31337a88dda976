// Exports of the studio's work (see studio_export.h).
//
// [SECTION] Kinds and framing
// [SECTION] Rows left out
// [SECTION] Canvas, animation and document
// [SECTION] Meshes
// [SECTION] Samples
// [SECTION] Background export
#include "app/studio_export.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/view.h"
#include "export/animation.h"
#include "export/canvas.h"
#include "export/csv_export.h"
#include "plot2d/points.h"
#include "export/file_types.h"
#include "export/files.h"
#include "export/mesh_export.h"
#include "expr/text.h"
#include "fileio/printable_path.h"
#include "plot2d/contours.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/colormap.h"
#include "render3d/scene.h"
#include "render3d/solids.h"
#include "render3d/surfaces.h"

namespace app {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// [SECTION] Kinds and framing
//-----------------------------------------------------------------------------

std::variant<ExportKind, std::string> export_kind_for(const std::string& path) {
    // A path ending in '/' names a folder and is taken as an animation written as numbered frames;
    // this is checked before any extension lookup because such a path has no file type of its own.
    if (!path.empty() && path.back() == '/') return ExportKind::Animation; // a numbered PNG sequence
    // A path whose type exporter::file_type_for does not know falls through to the error messages
    // below.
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
    // Each known extension is followed by ", ", so the list runs straight into "or a folder ending
    // in /" in both messages.
    for (const exporter::FileTypeName& t : exporter::FILE_TYPES) known += fmt::format("{}, ", t.extension);
    const std::string ext = fs::path(path).extension().string();
    // A name with no extension gets its own message; any other unknown type is named in the second
    // one.
    if (ext.empty()) return fmt::format("the file name has no extension (use {}or a folder ending in /)", known);
    // The extension goes through expr::sanitize_utf8 before it is put into the message.
    return fmt::format("unknown file type '{}' (use {}or a folder ending in /)", expr::sanitize_utf8(ext), known);
}

// The ratio is picture pixels per canvas unit, and the framed canvas is the picture measured in
// canvas units. For example, a 1600x900 picture of an 800x600 canvas gives min(2, 1.5) = 1.5, so
// the framed canvas is about 1066.7x600 and the wider picture shows more at the sides.
ExportFraming export_framing(const ExportRequest& r) {
    ExportFraming f;
    // A canvas size of zero or less falls back to the reference size.
    const double cw = r.canvas_width > 0 ? r.canvas_width : REFERENCE_CANVAS_WIDTH;
    const double ch = r.canvas_height > 0 ? r.canvas_height : REFERENCE_CANVAS_HEIGHT;
    // The whole canvas fits into the picture; the picture's longer side shows more around it.
    f.ratio = r.scale ? *r.scale : std::min(r.width / cw, r.height / ch);
    // A width or height of 0 gives a ratio of 0, and a NaN or infinite scale is also possible; the
    // negated comparison rejects NaN too, so all of these become 1.
    if (!(f.ratio > 0) || !std::isfinite(f.ratio)) f.ratio = 1;
    // Dividing the picture by the ratio gives the canvas area it shows, at least the whole canvas
    // on both axes when no scale is given.
    f.canvas_width = static_cast<float>(r.width / f.ratio);
    f.canvas_height = static_cast<float>(r.height / f.ratio);
    return f;
}

namespace {

// What an export works on: the document's Model and Views, and caches of their own built from them.
struct Scene {
    // The model and views are members of their own types, so the export works on copies and may
    // change t, the rotation or the w-slice without touching the document. Definitions are
    // compiled before the texts are parsed into the caches.
    explicit Scene(const doc::Document& d) : model(d.model), views(d.views) {
        compile_definitions(model, caches);
        parse_texts(model, caches);
    }
    Model model;
    Views views;
    Caches caches;
    // Kept in the scene so that every frame painted through painter_for reuses the same scratch.
    PaintScratch scratch;
};

exporter::CanvasOptions canvas_options(const ExportRequest& r, const cancel::Token* cancel) {
    exporter::CanvasOptions o;
    o.width = r.width;
    o.height = r.height;
    // The pixel ratio is the framing's, so the picture shows the same area that export_framing
    // reports to the other exports.
    o.pixel_ratio = export_framing(r).ratio;
    // The canvas paints its own backdrop, so nothing else is laid under it.
    o.transparent = true;
    // 3D surfaces are drawn as images unless the request asks for vector 3D.
    o.surface_as_image = !r.vector_3d;
    o.cancel = cancel;
    return o;
}

// One frame of the export: the flagged geometry built, then the canvas painted as on screen.
exporter::PaintCanvas painter_for(Scene& s, const ExportRequest& r, bool transparent) {
    CanvasLook look;
    // The backdrop is painted only when the picture is not transparent.
    look.background = !transparent;
    look.caption = r.caption;
    // Density follows the framing ratio, so a 1.5x picture paints its lines and text 1.5x as
    // large.
    look.density = static_cast<float>(export_framing(r).ratio);
    // The painter keeps a reference to the scene, so the scene must outlive it. Geometry is
    // rebuilt on every call, which lets the animation change t, the rotation or the w-slice
    // between frames.
    return [&s, look](draw::Painter& painter, draw::Rect rect) {
        build_geometry(s.model, s.caches);
        paint_canvas(s.model, s.views, s.caches, s.scratch, painter, rect, std::nullopt, look);
    };
}

//-----------------------------------------------------------------------------
// [SECTION] Rows left out
//-----------------------------------------------------------------------------

// Visible rows with an error are left out of an export, each named in a warning; an empty row is no error.
// Returns the number of visible rows left.
int usable_rows(const std::vector<Equation>& eqs, const std::vector<expr::Result<expr::EquationForm>>& forms,
                const char* list, std::vector<std::string>& warnings) {
    // forms is read at each index of eqs, so it must hold at least as many entries.
    int left = 0;
    for (size_t i = 0; i < eqs.size(); ++i) {
        const Equation& e = eqs[i];
        // Hidden rows and rows holding only whitespace are neither counted nor warned about.
        if (!e.visible || expr::trim_unicode_space(e.text).empty()) continue;
        if (expr::is_ok(forms[i])) {
            ++left;
            continue;
        }
        // Rows are numbered from 1, so an error in the third 2D row gives "skipped 2D row 3 ...".
        warnings.push_back(fmt::format("skipped {} row {} \"{}\": {}", list, i + 1, expr::sanitize_utf8(e.text),
                                       expr::error_of(forms[i])));
    }
    return left;
}

// The error of the current 4D representation's texts (the 4D view shows nothing while one has one).
std::optional<std::string> error_4d(const Scene& s) {
    // Gives nothing for a parsed text, otherwise a message naming the component and its sanitized
    // text.
    auto check = [](const auto& result, const std::string& text, const char* what) -> std::optional<std::string> {
        if (expr::is_ok(result)) return std::nullopt;
        return fmt::format("the 4D {} \"{}\" has an error: {}", what, expr::sanitize_utf8(text), expr::error_of(result));
    };
    static constexpr const char* MANIFOLD[4] = {"manifold's x(u, v)", "manifold's y(u, v)", "manifold's z(u, v)",
                                                "manifold's w(u, v)"};
    const Model& m = s.model;
    const Caches& c = s.caches;
    // Only the first error found is reported; a polytope has no texts and so never has one.
    switch (m.rep4d) {
    case Rep4D::Polytope: return std::nullopt;
    case Rep4D::Manifold:
        // Components are checked in the order x, y, z, w, and the first one with an error is
        // returned.
        for (size_t i = 0; i < 4; ++i)
            if (auto e = check(c.manifold_exprs[i], m.manifold_texts[i], MANIFOLD[i])) return e;
        return std::nullopt;
    case Rep4D::Complex:
        for (size_t i = 0; i < 2; ++i)
            if (auto e = check(c.complex_exprs[i], m.complex_texts[i], i == 0 ? "surface's z(x, y)" : "surface's w(x, y)"))
                return e;
        return std::nullopt;
    // The slice has a single text, so its check is returned directly.
    case Rep4D::Slice: return check(c.slice_form, m.slice_text, "slice");
    }
    return std::nullopt;
}

// What the export of `dimension` leaves out (as warnings), or why nothing is left to export.
std::optional<std::string> check_content(const Scene& s, Dimension dimension, bool rows_required,
                                         std::vector<std::string>& warnings) {
    // In 4D the rows are not looked at at all, only the current representation's texts, so
    // rows_required has no effect there.
    if (dimension == Dimension::Hyper4D) return error_4d(s);
    const bool flat = dimension == Dimension::Plane2D;
    // The count before the call tells whether these rows, rather than earlier checks, added
    // warnings.
    const size_t before = warnings.size();
    const int left = flat ? usable_rows(s.model.eqs2d, s.caches.forms2d, "2D", warnings)
                          : usable_rows(s.model.eqs3d, s.caches.forms3d, "3D", warnings);
    if (left > 0) return std::nullopt;
    // Visible rows existed but all had errors, which is always a failure.
    if (warnings.size() > before) return std::string("nothing is left to export: every visible row has an error");
    // With no visible rows, only an export that needs them (CSV) fails; a canvas may still show
    // its axes and grid.
    if (rows_required) return fmt::format("there is no visible {} row to export", flat ? "2D" : "3D");
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas, animation and document
//-----------------------------------------------------------------------------

// A frame's pixels as one number, to see whether an animation shows anything moving.
uint64_t frame_hash(const exporter::RgbaImage& image) {
    // Whole 8-byte words are mixed in first, then the 0 to 7 remaining bytes one at a time.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    const size_t words = image.pixels.size() / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w;
        // memcpy reads the word without needing the pixel buffer to be 8-byte aligned.
        std::memcpy(&w, image.pixels.data() + 8 * i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (size_t i = 8 * words; i < image.pixels.size(); ++i) h = (h ^ image.pixels[i]) * 0x100000001B3ull;
    return h;
}

ExportOutcome export_canvas(Scene& s, const ExportRequest& r, const ExportProgress& progress,
                            const cancel::Token* cancel) {
    ExportOutcome out;
    if (auto error = check_content(s, s.model.dimension, false, out.warnings)) {
        out.error = error;
        return out;
    }
    // Progress is reported as 0 of 1 before painting and 1 of 1 after, and a false answer at the
    // start cancels before anything is rendered.
    if (progress && !progress(0, 1)) {
        out.error = exporter::CANCELLED;
        return out;
    }
    out.error = exporter::render_canvas(r.path, canvas_options(r, cancel), painter_for(s, r, r.transparent));
    // The final step is reported even when render_canvas returned an error.
    if (progress) progress(1, 1);
    out.summary = fmt::format("{}x{} px", r.width, r.height);
    // A PDF page is measured in points at 0.75 pt per pixel, so 1200x800 px gives a 900x600 pt
    // page.
    if (exporter::canvas_format_for(r.path) == exporter::CanvasFormat::Pdf)
        out.summary += fmt::format(", page {:g}x{:g} pt", r.width * 0.75, r.height * 0.75);
    return out;
}

ExportOutcome export_animation(Scene& s, const ExportRequest& r, const ExportProgress& progress,
                               const cancel::Token* cancel) {
    ExportOutcome out;
    // Written as a negated range, so a NaN frame rate fails the check too; the duration check
    // below does the same.
    if (!(r.fps > 0 && r.fps <= EXPORT_FPS_MAX)) {
        out.error = fmt::format("the frame rate must be above 0 and at most {}", EXPORT_FPS_MAX);
        return out;
    }
    if (!(r.duration > 0 && r.duration <= EXPORT_SECONDS_MAX)) {
        out.error = fmt::format("the duration must be above 0 and at most {} s", EXPORT_SECONDS_MAX);
        return out;
    }
    if (auto error = check_content(s, s.model.dimension, false, out.warnings)) {
        out.error = error;
        return out;
    }
    const std::optional<exporter::AnimationFormat> format = exporter::animation_format_for(r.path);
    bool transparent = r.transparent;
    // Only a format known not to keep alpha triggers the fallback; an unknown format keeps the
    // request's transparency.
    if (transparent && format && !exporter::keeps_transparency(*format)) {
        // Dropping the alpha of faint lines would turn them bright: the frames get the theme's background.
        out.warnings.push_back(fmt::format("{} keeps no transparency: the frames are painted over the theme's background",
                                           *format == exporter::AnimationFormat::Mp4 ? "MP4" : "WebM"));
        transparent = false;
    }
    exporter::AnimationOptions o;
    o.width = r.width;
    o.height = r.height;
    o.fps = r.fps;
    // The frame count is rounded and kept at least 1: 30 fps for 2.5 s gives 75 frames, and 24 fps
    // for 0.01 s rounds 0.24 down to 0 and becomes 1.
    o.frames = std::max(1, static_cast<int>(std::lround(r.fps * r.duration)));
    o.cancel = cancel;
    const int frames = o.frames;

    // What moves: t over [t_from, t_to) (or held at r.t), and in 4D the view's own motion as on screen,
    // the auto-rotation or the w sweep, at the frame's time.
    Model& m = s.model;
    // Rotation applies to every 4D representation except the slice, and the sweep only to the
    // slice, so at most one of the two is on.
    const bool rotate = m.dimension == Dimension::Hyper4D && m.rep4d != Rep4D::Slice && s.views.auto_rotate;
    const bool sweep = m.dimension == Dimension::Hyper4D && m.rep4d == Rep4D::Slice && m.auto_sweep;
    // The starting state is saved so that each frame is worked out from the start rather than from
    // the previous frame.
    const poly4d::Rotation4D start_rotation = s.views.rotation4d;
    const double start_w = m.w_slice, start_direction = s.views.sweep_dir;
    int swept = 0;
    double w = start_w, direction = start_direction;
    std::optional<uint64_t> first_hash;
    bool all_same = true;

    const exporter::CanvasOptions canvas = canvas_options(r, cancel);
    const exporter::PaintCanvas paint = painter_for(s, r, transparent);
    auto render = [&](int index) {
        // t steps by index/frames, so t_to itself is never reached: 4 frames over t from 0 to 1
        // give 0, 0.25, 0.5 and 0.75. A set r.t holds every frame at that value.
        m.t = r.t ? *r.t : r.t_from + (r.t_to - r.t_from) * index / frames;
        remesh_readers(m, s.caches, expr::VAR_T);
        // The frame's time on screen, in seconds from the first frame.
        const double seconds = index / r.fps;
        if (rotate) {
            // The rotation is reset before it is advanced, so frame k always shows the rotation
            // reached after k/fps seconds, whatever frame came before.
            s.views.rotation4d = start_rotation;
            poly4d::advance_auto_rotation(s.views.rotation4d, seconds);
        }
        if (sweep) {
            // The sweep turns at its ends, so it is followed frame by frame (from the start when a frame
            // is asked for again).
            if (index < swept) {
                swept = 0;
                w = start_w;
                direction = start_direction;
            }
            // One step of 1/fps seconds per frame, so frame 10 is reached after 10 steps.
            for (; swept < index; ++swept) poly4d::sweep_w(w, direction, m.w_slice_range, 1.0 / r.fps);
            m.w_slice = w;
            // Marks the 4D mesh for rebuilding at the new w.
            s.caches.remesh4d = true;
        }
        exporter::RgbaImage image = exporter::render_rgba(canvas, paint);
        const uint64_t h = frame_hash(image);
        // Every frame is compared with the first one only; a single differing frame clears
        // all_same.
        if (!first_hash) first_hash = h;
        else if (h != *first_hash) all_same = false;
        return image;
    };
    exporter::FrameProgress frame_progress;
    // The progress callback is wrapped only when one is given, and its answer is passed on
    // unchanged.
    if (progress) frame_progress = [&](int done, int total) { return progress(done, total); };
    out.error = exporter::write_animation(r.path, o, render, frame_progress);
    out.summary = fmt::format("{} frames, {}x{} px, {:g} fps", frames, r.width, r.height, r.fps);
    // The warning is given only for a successful export of more than one frame.
    if (!out.error && frames > 1 && all_same) {
        out.warnings.push_back(r.t ? fmt::format("every frame is the same picture: nothing in the scene moves with t "
                                                 "held at {:g}",
                                                 *r.t)
                                   : fmt::format("every frame is the same picture: nothing in the scene changes with t "
                                                 "from {:g} to {:g}",
                                                 r.t_from, r.t_to));
    }
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

// The grid a polytope's tubes and spheres are made at when no resolution is asked for.
constexpr int POLYTOPE_EXPORT_CELLS = 48;

// Whether the scene holds an isosurface (a 3D implicit equation or the 4D w-slice), whose grid an export
// may raise to ISOSURFACE_EXPORT_MAX_CELLS only.
bool scene_has_isosurface(const Model& m, const Caches& c) {
    // In 4D only the w-slice is an isosurface, and the 2D plane has none.
    if (m.dimension == Dimension::Hyper4D) return m.rep4d == Rep4D::Slice;
    if (m.dimension != Dimension::Space3D) return false;
    for (size_t i = 0; i < m.eqs3d.size(); ++i) {
        // Rows without a shown form are skipped.
        const expr::EquationForm* form = shown_form(m.eqs3d[i], c.forms3d[i]);
        if (form && render3d::drawn_as_isosurface(*form)) return true;
    }
    return false;
}

// The parts the current 3D or 4D scene is written as, at the requested grid (export limits apply):
// surfaces as they are (isosurfaces facing along +grad F, grids turned outwards where closed), curves,
// struts, vertices and faces as solids.
std::variant<std::vector<exporter::MeshPart>, std::string> scene_parts(Scene& s, const ExportRequest& r,
                                                                       const cancel::Token* cancel) {
    const std::optional<int> resolution = r.resolution;
    const Model& m = s.model;
    const Caches& c = s.caches;
    const expr::EvalVars vars = base_vars(m, c);
    exporter::SolidOptions solid;
    solid.tube_radius = r.tube;
    // Solid sizes are worked out for the framed canvas, the same rectangle a canvas export of this
    // request would use, through the camera of the current view.
    const render3d::Camera3D& camera = m.dimension == Dimension::Space3D ? s.views.camera3d : s.views.camera4d;
    const ExportFraming framing = export_framing(r);
    solid.units_per_point =
        render3d::units_per_point(camera, draw::Rect{0, 0, framing.canvas_width, framing.canvas_height});
    std::vector<exporter::MeshPart> parts;
    // One mesh may become several parts through exporter::solid_parts, and every part is kept in
    // order.
    auto add = [&](render3d::Mesh3D mesh, bool outward) {
        for (exporter::MeshPart& part : exporter::solid_parts(std::move(mesh), outward, solid))
            parts.push_back(std::move(part));
    };
    switch (m.dimension) {
    // Mesh export refuses the 2D plane here; export_mesh leaves the content check to this message.
    case Dimension::Plane2D: return std::string("mesh export needs the 3D or 4D view (the 2D plane has no surface)");
    case Dimension::Space3D: {
        render3d::SurfaceSettings settings{m.surface_grid, m.voxel_grid, m.extent3d, m.u_max_3d, m.v_max_3d};
        // A requested resolution replaces both the surface grid and the voxel grid.
        if (resolution) settings.surface_grid = settings.voxel_grid = *resolution;
        settings.surface_max = settings.parametric_max = render3d::SURFACE_EXPORT_MAX_CELLS;
        settings.voxel_max = render3d::ISOSURFACE_EXPORT_MAX_CELLS;
        settings.orientation = render3d::Orientation::AlongGradient;
        settings.cancel = cancel;
        // The number of sides of round solids follows the surface grid after any override.
        solid.sides = render3d::round_sides(settings.surface_grid);
        for (size_t i = 0; i < m.eqs3d.size(); ++i) {
            // Cancellation is checked before each row and again after its mesh is built.
            if (cancel::requested(cancel)) return std::string(exporter::CANCELLED);
            const expr::EquationForm* form = shown_form(m.eqs3d[i], c.forms3d[i]);
            if (!form) continue;
            render3d::Mesh3D mesh = render3d::mesh_for_form(*form, vars, settings);
            if (cancel::requested(cancel)) return std::string(exporter::CANCELLED); // the mesh is incomplete
            // Isosurfaces keep facing along +grad F; other surfaces are turned outward.
            add(std::move(mesh), !render3d::drawn_as_isosurface(*form));
        }
        return parts;
    }
    case Dimension::Hyper4D: break;
    }
    switch (m.rep4d) {
    case Rep4D::Polytope:
        // Without a requested resolution, a polytope's round solids are made on a grid of
        // POLYTOPE_EXPORT_CELLS.
        solid.sides = render3d::round_sides(resolution.value_or(POLYTOPE_EXPORT_CELLS));
        add(poly4d::polytope_mesh(poly4d::build_polytope(m.polytope, m.radius_a, m.explode), s.views.rotation4d,
                                  m.crystal_faces, m.vertex_spheres),
            false);
        return parts;
    case Rep4D::Manifold:
    case Rep4D::Complex: {
        const int grid = resolution ? *resolution : m.mesh_grid4d;
        const int most = render3d::SURFACE_EXPORT_MAX_CELLS;
        poly4d::ManifoldGrid sampled;
        if (m.rep4d == Rep4D::Manifold) {
            const expr::Expr* e[4];
            for (size_t i = 0; i < 4; ++i) e[i] = expr::ok_ptr(c.manifold_exprs[i]);
            // Every component must have parsed before the manifold is sampled.
            if (!(e[0] && e[1] && e[2] && e[3])) return std::string("a manifold component has an error");
            sampled =
                poly4d::sample_manifold(*e[0], *e[1], *e[2], *e[3], vars, grid, m.u_max_4d, m.v_max_4d, most, cancel);
        } else {
            const expr::Expr* re = expr::ok_ptr(c.complex_exprs[0]);
            const expr::Expr* im = expr::ok_ptr(c.complex_exprs[1]);
            if (!(re && im)) return std::string("a complex-surface component has an error");
            sampled = poly4d::sample_complex(*re, *im, vars, grid, m.extent4d, most, cancel);
        }
        // A cancelled sample is not meshed.
        if (cancel::requested(cancel)) return std::string(exporter::CANCELLED);
        add(poly4d::manifold_mesh(sampled, s.views.rotation4d), true);
        return parts;
    }
    case Rep4D::Slice: {
        // The slice uses the requested resolution or the 4D voxel grid, capped at the isosurface
        // export limit.
        render3d::Mesh3D mesh = poly4d::slice_mesh(m.slice_text, c.slice_form, vars,
                                                   resolution ? *resolution : m.voxel_grid4d, m.extent4d,
                                                   render3d::ISOSURFACE_EXPORT_MAX_CELLS, &c.definitions,
                                                   render3d::Orientation::AlongGradient, cancel);
        if (cancel::requested(cancel)) return std::string(exporter::CANCELLED);
        add(std::move(mesh), false);
        return parts;
    }
    }
    // Reached only if rep4d holds none of the listed values.
    return parts;
}

// Why the scene cannot have `resolution` cells per axis in a mesh file (the end of a sentence), or nothing.
std::optional<std::string> resolution_refusal(const Model& m, const Caches& c, std::optional<int> resolution) {
    // No requested resolution means the scene's own grids are used, and nothing is refused.
    if (!resolution) return std::nullopt;
    // Each message ends a sentence that the caller starts with "the mesh resolution ".
    if (*resolution < EXPORT_RESOLUTION_MIN || *resolution > EXPORT_RESOLUTION_MAX)
        return fmt::format("{} is not from {} to {}", *resolution, EXPORT_RESOLUTION_MIN, EXPORT_RESOLUTION_MAX);
    // The lower isosurface limit applies only when the scene actually holds an isosurface.
    if (*resolution > render3d::ISOSURFACE_EXPORT_MAX_CELLS && scene_has_isosurface(m, c))
        return fmt::format("{} is above {}, the most for isosurfaces and w-slices", *resolution,
                           render3d::ISOSURFACE_EXPORT_MAX_CELLS);
    return std::nullopt;
}

ExportOutcome export_mesh(Scene& s, const ExportRequest& r, const cancel::Token* cancel) {
    ExportOutcome out;
    if (auto refusal = resolution_refusal(s.model, s.caches, r.resolution)) {
        out.error = "the mesh resolution " + *refusal;
        return out;
    }
    // An absent tube radius is not checked; a NaN radius fails the negated range.
    if (r.tube && !(*r.tube > 0 && *r.tube <= exporter::MAX_TUBE_RADIUS)) {
        out.error = fmt::format("the tube radius must be above 0 and at most {}", exporter::MAX_TUBE_RADIUS);
        return out;
    }
    // The 2D plane skips the content check, so scene_parts gives its own message for it.
    if (s.model.dimension != Dimension::Plane2D) {
        if (auto error = check_content(s, s.model.dimension, false, out.warnings)) {
            out.error = error;
            return out;
        }
    }
    auto built = scene_parts(s, r, cancel);
    if (auto* error = std::get_if<std::string>(&built)) {
        out.error = *error;
        return out;
    }
    if (cancel::requested(cancel)) {
        out.error = exporter::CANCELLED;
        return out;
    }
    const std::vector<exporter::MeshPart>& parts = std::get<std::vector<exporter::MeshPart>>(built);
    // Colours follow the colormap over the written triangles' value range, as the legend shows it.
    double lo = INFINITY, hi = -INFINITY;
    for (const exporter::MeshPart& part : parts)
        for (const render3d::MeshTriangle& t : part.mesh.triangles)
            for (uint32_t i : t.v)
                if (const double v = part.mesh.vertices[i].value; std::isfinite(v))
                    lo = std::min(lo, v), hi = std::max(hi, v);
    const int colormap = s.model.colormap;
    auto color = [=](double v) {
        // Values 2 to 6 put v = 5 at 0.75. A flat range, or no finite value at all, puts every
        // vertex at 0.5.
        const double k = hi > lo && std::isfinite(v) ? (v - lo) / (hi - lo) : 0.5;
        const auto rgb = render3d::Colormap::sample(colormap, static_cast<float>(k));
        // Each channel is clamped to [0, 1], scaled by 255 and rounded, so 0.5 gives lround(127.5)
        // = 128.
        auto byte = [](float x) { return static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
        return draw::rgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    };
    auto written = exporter::write_mesh(r.path, parts, color);
    if (auto* error = std::get_if<std::string>(&written)) {
        out.error = *error;
        return out;
    }
    const exporter::MeshReport& report = std::get<exporter::MeshReport>(written);
    out.summary = fmt::format("{} triangles, ", report.triangles);
    // A closed mesh with misturned edges has no inside, so no volume is given for it; an open mesh
    // names its crowded edges only when there are some.
    if (report.closed && report.misturned_edges > 0)
        out.summary += "closed, not orientable (no inside: no volume)";
    else if (report.closed)
        out.summary += fmt::format("closed, volume {:.6g}", report.volume);
    else if (report.crowded_edges == 0)
        out.summary += fmt::format("not closed ({} open edges)", report.open_edges);
    else
        out.summary += fmt::format("not closed ({} open edges, {} edges shared by three or more triangles)",
                                   report.open_edges, report.crowded_edges);
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Samples
//-----------------------------------------------------------------------------

// The visible 2D rows sampled in world coordinates over the view the canvas picture shows: curves as
// polylines broken where the screen sampler breaks them, contours and region boundaries as joined
// polylines; as many samples as the picture's pixels ask for.
ExportOutcome export_csv(Scene& s, const ExportRequest& r, const cancel::Token* cancel) {
    ExportOutcome out;
    if (s.model.dimension != Dimension::Plane2D) {
        out.error = "CSV export needs the 2D plane";
        return out;
    }
    if (auto error = check_content(s, Dimension::Plane2D, true, out.warnings)) {
        out.error = error;
        return out;
    }
    const Model& m = s.model;
    const plot2d::View2D& view = s.views.view2d;
    const ExportFraming framing = export_framing(r);
    const auto density = static_cast<float>(framing.ratio);
    // The plane is built from the framed canvas and the 2D view, so the sampled x range matches
    // what the canvas picture shows.
    const plot2d::Plane plane = plot2d::make_plane(draw::Rect{0, 0, framing.canvas_width, framing.canvas_height}, view);
    const expr::EvalVars base = base_vars(m, s.caches);
    std::vector<exporter::CsvRow> rows;
    // A row's samples in order; a non-finite point breaks the curve there (exporter::append_pieces).
    std::vector<plot2d::Vec2d> samples;
    constexpr plot2d::Vec2d BREAK{NAN, NAN};
    // Half the view's height in world units: a canvas 600 high at scale 50 gives 6.
    const double half_h = 0.5 * framing.canvas_height / view.scale;
    for (size_t i = 0; i < m.eqs2d.size(); ++i) {
        if (cancel::requested(cancel)) {
            out.error = exporter::CANCELLED;
            return out;
        }
        const expr::EquationForm* form = shown_form(m.eqs2d[i], s.caches.forms2d[i]);
        if (!form) continue;
        exporter::CsvRow row;
        row.row = static_cast<int>(i) + 1;
        const plot2d::CurveKind kind = plot2d::curve_kind(*form);
        // A point that is not kept is stored as a break instead.
        auto point = [&](double x, double y, bool keep) { samples.push_back(keep ? plot2d::Vec2d{x, y} : BREAK); };
        expr::EvalVars v = base;
        // samples is shared across rows and cleared here, so only this row's samples reach
        // append_pieces.
        samples.clear();
        // The row's own parameter range, else the plane's.
        const std::optional<plot2d::ParameterRange>& own = m.eqs2d[i].range;
        if (kind == plot2d::CurveKind::Explicit) {
            const expr::Expr* f = nullptr;
            plot2d::function_of_x(*form, &f);
            // When function_of_x gives no function, the form's expression is used directly.
            if (!f) f = &form->expr();
            // The loop below takes n + 1 samples, including both ends of the plane.
            const int n = plot2d::explicit_count(framing.canvas_width, density);
            // A row with conditions ends exactly at its boundaries, as on the plane.
            const bool edges = expr::has_conditions(*f);
            // Finds the boundary between a defined x_in and an undefined x_out, and adds it only
            // when its y is within 1.6 view heights.
            auto edge = [&](double x_in, double x_out) {
                expr::EvalVars at = v;
                at.x = plot2d::defined_edge(*f, v, x_in, x_out);
                const double y = expr::eval(*f, at);
                if (std::fabs(y - view.cy) <= 1.6 * half_h) samples.push_back({at.x, y});
            };
            double prev = NAN, prev_x = NAN;
            bool prev_nan = false;
            for (int k = 0; k <= n; ++k) {
                v.x = plane.xmin + (plane.xmax - plane.xmin) * k / n;
                const double y = expr::eval(*f, v);
                // Outside 1.6 view heights, or a jump across the whole view (a pole), starts a new piece.
                const bool inside = std::fabs(y - view.cy) <= 1.6 * half_h;
                // Entering a defined stretch from NaN adds the edge before this sample; leaving it
                // adds the edge after the previous sample.
                if (edges && inside && prev_nan) edge(v.x, prev_x);
                // A jump of more than one view height between samples starts a new piece: with
                // half_h = 6, a jump of more than 12.
                if (inside && std::isfinite(prev) && std::fabs(y - prev) > 2.0 * half_h) samples.push_back(BREAK);
                if (edges && std::isnan(y) && std::isfinite(prev)) edge(prev_x, v.x);
                point(v.x, y, inside);
                // An outside sample leaves prev as NaN, so the first sample back inside is not
                // tested for a jump.
                prev = inside ? y : NAN;
                prev_nan = std::isnan(y);
                prev_x = v.x;
            }
        } else if (kind == plot2d::CurveKind::Polar) {
            // Without its own range, a polar row runs θ from 0 to theta_max; x is set to θ as
            // well.
            const plot2d::ParameterRange range = own.value_or(plot2d::ParameterRange{0, m.theta_max});
            const int n = plot2d::polar_count(std::fabs(range.to - range.from), density);
            for (int k = 0; k <= n; ++k) {
                const double th = range.from + (range.to - range.from) * k / n;
                v.x = v.theta = th;
                const double rr = expr::eval(form->expr(), v);
                // A radius of 1e4 or more breaks the curve at that point.
                point(rr * std::cos(th), rr * std::sin(th), std::fabs(rr) < 1e4);
            }
        } else if (kind == plot2d::CurveKind::Parametric) {
            const plot2d::ParameterRange range = own.value_or(plot2d::ParameterRange{0, m.u_max_2d});
            const int n = plot2d::parametric_count(std::fabs(range.to - range.from), density);
            for (int k = 0; k <= n; ++k) {
                v.u = range.from + (range.to - range.from) * k / n;
                const double x = expr::eval(form->exprs[0], v), y = expr::eval(form->exprs[1], v);
                // Either coordinate reaching 1e4 breaks the curve there.
                point(x, y, std::fabs(x) < 1e4 && std::fabs(y) < 1e4);
            }
        } else if (kind == plot2d::CurveKind::Point) {
            // Each point its own piece of one sample; a row reading a list gives one per member.
            const uint64_t read = form->exprs[0].params_used | form->exprs[1].params_used;
            const expr::Definitions& defs = s.caches.definitions;
            std::array<double, expr::MAX_PARAMS> params{};
            // A row reading a list is sampled once for each member, with that member's values
            // loaded into params, which outlives the loop.
            const size_t n = defs.reads_list(read) ? defs.members(read) : 1;
            for (size_t k = 0; k < n; ++k) {
                if (defs.reads_list(read)) {
                    defs.member_values(read, k, params.data());
                    v.params = params.data();
                }
                // A member for which point_of gives nothing adds no piece.
                if (const std::optional<plot2d::Vec2d> p = plot2d::point_of(*form, v)) row.pieces.push_back({*p});
            }
        } else {
            // Contours and region boundaries come from marching squares over a grid sampled with
            // the base variables; samples stays empty for these rows.
            plot2d::SampleGrid grid;
            plot2d::sample_grid(form->expr(), base, plane,
                                plot2d::contour_grid_size(framing.canvas_width, framing.canvas_height, density), grid);
            plot2d::march_squares(grid, form->expr(), base, false, [&](plot2d::Vec2d a, plot2d::Vec2d b) {
                row.segments.push_back({a, b});
            });
        }
        // The row's samples become pieces, broken at each non-finite point.
        exporter::append_pieces(row, samples);
        rows.push_back(std::move(row));
    }
    out.error = exporter::write_csv(r.path, rows);
    // Rows that yielded no pieces are still counted.
    out.summary = fmt::format("{} {}", rows.size(), rows.size() == 1 ? "row" : "rows");
    return out;
}

ExportOutcome export_document(const doc::Document& document, const ExportRequest& r) {
    ExportOutcome out;
    // The whole text is built before the file is opened, and the write callback reports whether
    // every byte was written.
    const std::string text = doc::write_document(document, preset_ids());
    out.error = exporter::write_file(
        r.path, [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
    out.summary = "document";
    return out;
}

ExportOutcome dispatch(const doc::Document& document, const ExportRequest& r, const ExportProgress& progress,
                       const cancel::Token* cancel) {
    ExportOutcome out;
    auto kind = export_kind_for(r.path);
    if (auto* error = std::get_if<std::string>(&kind)) {
        out.error = *error;
        return out;
    }
    const ExportKind k = std::get<ExportKind>(kind);
    // A document is written before the size check and without building a scene, so the width and
    // height do not matter for it.
    if (k == ExportKind::Document) return export_document(document, r);
    // Checked before anything is allocated: a frame of 32767 x 32767 pixels would take 4 GB.
    if (auto error = exporter::canvas_size_error(r.width, r.height)) {
        out.error = error;
        return out;
    }
    Scene s(document);
    // A held t applies to every export kind except animation, which sets t for each frame itself.
    if (r.t && k != ExportKind::Animation) {
        s.model.t = *r.t;
        remesh_readers(s.model, s.caches, expr::VAR_T);
    }
    switch (k) {
    case ExportKind::Canvas: return export_canvas(s, r, progress, cancel);
    case ExportKind::Mesh: return export_mesh(s, r, cancel);
    case ExportKind::Csv: return export_csv(s, r, cancel);
    case ExportKind::Animation: return export_animation(s, r, progress, cancel);
    // Unreachable, since documents are handled above.
    case ExportKind::Document: break;
    }
    return out;
}

} // namespace

std::optional<std::string> mesh_resolution_refusal(const doc::Document& document, std::optional<int> resolution) {
    if (!resolution) return std::nullopt;
    // A full scene is built, copying and compiling the document, only when a resolution has to be
    // checked.
    const Scene s(document);
    return resolution_refusal(s.model, s.caches, resolution);
}

ExportOutcome run_export(const doc::Document& document, const ExportRequest& r, const ExportProgress& progress,
                         const cancel::Token* cancel) {
    ExportOutcome out;
    try {
        out = dispatch(document, r, progress, cancel);
    } catch (const std::bad_alloc&) {
        // The outcome is reset, so a failure keeps no partial warnings or summary.
        out = {};
        out.error = "out of memory (try a smaller size or resolution)";
    } catch (const std::exception& e) {
        out = {};
        out.error = fmt::format("the export failed: {}", e.what());
    } catch (...) {
        out = {};
        out.error = "the export failed";
    }
    // Any failure after cancellation was requested is reported as a cancellation; a success is
    // kept even when cancellation was requested late.
    out.cancelled = out.error && (*out.error == exporter::CANCELLED || cancel::requested(cancel));
    if (out.cancelled) out.error = exporter::CANCELLED;
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Background export
//-----------------------------------------------------------------------------

ExportJob::~ExportJob() {
    // Destroying a job requests cancellation and then waits for the worker to return.
    cancel.request();
    if (worker.joinable()) worker.join();
}

void start_export(Studio& s, const ExportRequest& request, double now) {
    // Only one export runs at a time; a request made while one is still running is ignored.
    if (s.session.export_job && !s.session.export_job->finished) return;
    poll_export(s); // a finished export's message is shown before the next one starts
    auto job = std::make_shared<ExportJob>();
    job->request = request;
    job->started = now;
    // The document is captured by value, so the worker never reads the studio.
    const doc::Document document = document_of(s);
    // The raw pointer stays valid for the worker's whole run, because the job is destroyed only
    // after its worker has been joined.
    ExportJob* raw = job.get();
    job->worker = std::thread([raw, document] {
        // run_export turns every failure into an outcome; nothing may escape a thread's entry.
        try {
            raw->outcome = run_export(
                document, raw->request,
                [raw](int done, int total) {
                    raw->done = done;
                    // The total is kept at least 1.
                    raw->total = std::max(total, 1);
                    // Once cancellation is requested, the answer stops the export at its next
                    // progress report.
                    return !raw->cancel.requested();
                },
                &raw->cancel);
        } catch (...) {
            raw->outcome.error = "the export failed";
        }
        // Set only after the outcome is stored; poll_export reads the outcome only after seeing
        // this flag.
        raw->finished = true;
    });
    s.session.export_job = std::move(job);
}

void cancel_export(Studio& s) {
    // This only requests cancellation; the job stays in the session until poll_export collects it.
    if (s.session.export_job) s.session.export_job->cancel.request();
}

bool export_running(const Studio& s) {
    // A job that is cancelled but still finishing does not count as running.
    return s.session.export_job && !s.session.export_job->finished && !s.session.export_job->cancel.requested();
}

void answer_close_during_export(Studio& s, bool stop_and_close) {
    // The close question is cleared whatever the answer.
    s.session.close_during_export = false;
    if (!stop_and_close) return;
    cancel_export(s);
    request_close(s);
}

void poll_export(Studio& s) {
    if (!s.session.export_job || !s.session.export_job->finished) return;
    ExportJob& job = *s.session.export_job;
    // The worker has set finished but may still be returning, so it is joined before the job is
    // freed.
    if (job.worker.joinable()) job.worker.join();
    // Any screenshot message is cleared so that the export's message is the one shown.
    s.session.screenshot_message.reset();
    const ExportOutcome& o = job.outcome;
    if (o.cancelled) {
        s.session.document_message = "Export cancelled";
        s.session.document_message_failed = false;
    } else if (o.error) {
        s.session.document_message = fmt::format("Export failed: {}: {}", fileio::printable_path(job.request.path), *o.error);
        s.session.document_message_failed = true;
    } else {
        std::string message = fmt::format("Exported {} ({})", fileio::printable_path(job.request.path), o.summary);
        if (!o.warnings.empty())
            message += o.warnings.size() == 1 ? fmt::format(" · {}", o.warnings.front())
                                              : fmt::format(" · {} (and {} more)", o.warnings.front(), o.warnings.size() - 1);
        s.session.document_message = message;
        s.session.document_message_failed = false;
    }
    // Freeing the job runs its destructor, whose join does nothing once the worker has been
    // joined.
    s.session.export_job.reset();
}

} // namespace app
