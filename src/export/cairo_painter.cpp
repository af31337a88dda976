// CairoPainter: Painter calls mapped onto cairo paths.
//
// [SECTION] Shapes  lines, circles, rectangles with the screen painter's half-pixel conventions
// [SECTION] Meshes  image surfaces: the scanline painter; PDF: runs of triangles as paths with flat,
//                   linear-gradient or mesh-pattern paint; a 3D surface as one embedded image
// [SECTION] Text and clipping
//
// The screen painter (Dear ImGui) offsets strokes by half a pixel so one-pixel lines land on pixel
// centres, and fills meshes without anti-aliasing; both are copied here so a PNG export matches the
// screen pixel for pixel where it can, and vector files show what the screen shows.
#include "export/cairo_painter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "export/fonts.h"
#include "export/mesh_runs.h"
#include "export/raster.h"
#include "export/shapes.h"

namespace exporter {

using draw::Rect;
using draw::Rgba;
using draw::Vec2f;

namespace {

double channel(uint8_t v) { return v / 255.0; }

void rounded_rect_path(cairo_t* cr, double x0, double y0, double x1, double y1, double radius) {
    if (radius <= 0) {
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

} // namespace

CairoPainter::CairoPainter(cairo_t* cr, Rect bounds, const CairoPainterOptions& options)
    : FilePainter(options.surface_as_image, options.pixels_per_unit, options.cancel),
      cr_(cr), vector_(cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_save(cr_);
    use_unhinted_text(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    clips_.push_back(bounds);
    cairo_rectangle(cr_, bounds.min_x, bounds.min_y, bounds.width(), bounds.height());
    cairo_clip(cr_);
}

CairoPainter::~CairoPainter() {
    flush();
    cairo_restore(cr_);
}

void CairoPainter::set_color(Rgba c) {
    cairo_set_source_rgba(cr_, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

//-----------------------------------------------------------------------------
// [SECTION] Shapes
//-----------------------------------------------------------------------------

void CairoPainter::stroke_polyline(std::span<const Vec2f> points, float width, Rgba color, Vec2f offset) {
    // A non-finite point would put the cairo context in an error state for good: treat it as a break.
    bool pen_down = false;
    for (Vec2f p : points) {
        if (!finite(p)) {
            pen_down = false;
            continue;
        }
        if (pen_down)
            cairo_line_to(cr_, p.x + offset.x, p.y + offset.y);
        else
            cairo_move_to(cr_, p.x + offset.x, p.y + offset.y);
        pen_down = true;
    }
    set_color(color);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void CairoPainter::stroke_lines(const std::vector<std::vector<Vec2f>>& lines, float width, Rgba color) {
    for (const std::vector<Vec2f>& points : lines) stroke_polyline(points, width, color, LINE_OFFSET);
}

// Lines of one stroke are joined (a contour drawn segment by segment becomes polylines without the
// anti-aliased seams where separate strokes butt against each other).
void CairoPainter::line(Vec2f a, Vec2f b, float width, Rgba color) {
    if (stopped() || color.a == 0 || !finite(a) || !finite(b)) return;
    add_line(a, b, width, color);
}

void CairoPainter::polyline(std::span<const Vec2f> points, float width, Rgba color) {
    if (stopped() || points.size() < 2 || color.a == 0) return;
    flush();
    stroke_polyline(points, width, color, {0, 0});
}

void CairoPainter::circle_filled(Vec2f center, float radius, Rgba color) {
    if (stopped() || color.a == 0 || !finite(center) || !(radius > 0)) return;
    flush();
    set_color(color);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius, 0, 2 * M_PI);
    cairo_fill(cr_);
}

void CairoPainter::circle(Vec2f center, float radius, float width, Rgba color) {
    if (stopped() || color.a == 0 || !finite(center) || !(radius > CIRCLE_INSET)) return;
    flush();
    set_color(color);
    cairo_set_line_width(cr_, width);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius - CIRCLE_INSET, 0, 2 * M_PI);
    cairo_stroke(cr_);
}

void CairoPainter::rect_filled(Rect r, float rounding, Rgba color) {
    if (stopped() || color.a == 0) return;
    flush();
    set_color(color);
    rounded_rect_path(cr_, r.min_x, r.min_y, r.max_x, r.max_y, clamp_rounding(r, rounding));
    cairo_fill(cr_);
}

void CairoPainter::rect(Rect r, float rounding, float width, Rgba color) {
    if (stopped() || color.a == 0) return;
    flush();
    set_color(color);
    cairo_set_line_width(cr_, width);
    const Rect outline = outline_rect(r);
    rounded_rect_path(cr_, outline.min_x, outline.min_y, outline.max_x, outline.max_y, clamp_rounding(r, rounding));
    cairo_stroke(cr_);
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

void CairoPainter::fill_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                             bool surface) {
    if (!raster_mesh(vertices, indices)) path_mesh(vertices, indices, surface);
}

void CairoPainter::draw_image(const SurfaceLayer::Image& image) {
    cairo_save(cr_);
    cairo_translate(cr_, image.place.min_x, image.place.min_y);
    cairo_scale(cr_, 1.0 / pixels_per_unit(), 1.0 / pixels_per_unit());
    cairo_set_source_surface(cr_, image.surface, 0, 0);
    cairo_rectangle(cr_, 0, 0, cairo_image_surface_get_width(image.surface), cairo_image_surface_get_height(image.surface));
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CairoPainter::begin_group(int alpha) {
    group_alpha_ = alpha;
    cairo_push_group(cr_);
}

void CairoPainter::end_group() {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, group_alpha_ / 255.0);
}

// Runs of triangles as paths (mesh_runs.h). Opaque flat and ramp runs are also stroked with their own
// paint: viewers anti-alias each fill separately, which leaves faint seams between neighbouring colours.
// A surface's triangles are stroked one output pixel wide, 2D content with a hairline.
void CairoPainter::path_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                             bool surface) {
    cairo_save(cr_);
    // The screen rasterises meshes without anti-aliasing, and so does the PNG: no seams between cells.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_width(cr_, seam_stroke_width(surface, pixels_per_unit()));
    for_each_mesh_run(vertices, indices, false, [&](const MeshRun& run) {
        if (stopped()) return;
        for (const auto& t : run.triangles) {
            cairo_move_to(cr_, t[0].pos.x, t[0].pos.y);
            cairo_line_to(cr_, t[1].pos.x, t[1].pos.y);
            cairo_line_to(cr_, t[2].pos.x, t[2].pos.y);
            cairo_close_path(cr_);
        }
        cairo_pattern_t* source = nullptr;
        switch (run.paint) {
        case MeshRun::Paint::Flat: set_color(run.color); break;
        case MeshRun::Paint::Ramp: {
            const auto& [s, e] = run.ramp_ends;
            source = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
            for (int stop = 0; stop < 2; ++stop) {
                const Rgba c = run.ramp_colors[static_cast<size_t>(stop)];
                cairo_pattern_add_color_stop_rgba(source, stop, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
            }
            cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
            break;
        }
        case MeshRun::Paint::Patches:
            source = cairo_pattern_create_mesh();
            for (const auto& t : run.triangles) {
                cairo_mesh_pattern_begin_patch(source);
                cairo_mesh_pattern_move_to(source, t[0].pos.x, t[0].pos.y);
                cairo_mesh_pattern_line_to(source, t[1].pos.x, t[1].pos.y);
                cairo_mesh_pattern_line_to(source, t[2].pos.x, t[2].pos.y);
                for (unsigned k = 0; k < 3; ++k) {
                    const Rgba c = t[k].color;
                    cairo_mesh_pattern_set_corner_color_rgba(source, k, channel(c.r), channel(c.g), channel(c.b),
                                                             channel(c.a));
                }
                cairo_mesh_pattern_end_patch(source);
            }
            break;
        }
        if (source) cairo_set_source(cr_, source);
        if (run.opaque && run.paint != MeshRun::Paint::Patches) {
            cairo_fill_preserve(cr_);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
        if (source) cairo_pattern_destroy(source);
    });
    cairo_restore(cr_);
}

// The scanline path for image surfaces whose user space is only scaled and moved (a rotated clip
// rectangle would not be a rectangle in pixels); false when it does not apply.
bool CairoPainter::raster_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices) {
    cairo_surface_t* surface = cairo_get_target(cr_);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    RasterTarget t;
    cairo_get_matrix(cr_, &t.to_device);
    if (t.to_device.xy != 0 || t.to_device.yx != 0) return false;
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    t.to_device.x0 += dx;
    t.to_device.y0 += dy;
    cairo_surface_flush(surface);
    t.data = cairo_image_surface_get_data(surface);
    if (!t.data) return false;
    t.stride = cairo_image_surface_get_stride(surface);
    // Clip rectangle to pixels: a pixel is painted when its centre is inside, as with the triangles.
    const Rect clip = clips_.back();
    double cx0 = clip.min_x, cy0 = clip.min_y, cx1 = clip.max_x, cy1 = clip.max_y;
    cairo_matrix_transform_point(&t.to_device, &cx0, &cy0);
    cairo_matrix_transform_point(&t.to_device, &cx1, &cy1);
    if (cx0 > cx1) std::swap(cx0, cx1);
    if (cy0 > cy1) std::swap(cy0, cy1);
    t.x0 = std::max(0, int(std::lround(cx0)));
    t.y0 = std::max(0, int(std::lround(cy0)));
    t.x1 = std::min(cairo_image_surface_get_width(surface), int(std::lround(cx1)));
    t.y1 = std::min(cairo_image_surface_get_height(surface), int(std::lround(cy1)));
    if (t.x0 >= t.x1 || t.y0 >= t.y1) return true;
    raster_triangles(t, vertices, indices, cancel_token());
    cairo_surface_mark_dirty_rectangle(surface, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Text and clipping
//-----------------------------------------------------------------------------

Vec2f CairoPainter::measure_text(draw::Font font, float size, std::string_view text) {
    return exporter::measure_text(cr_, font, size, text);
}

void CairoPainter::text(Vec2f pos, draw::Anchor anchor, draw::Font font, float size, Rgba color,
                        std::string_view text) {
    if (stopped() || text.empty() || color.a == 0 || !finite(pos) || !(size > 0)) return;
    flush();
    const Vec2f box = measure_text(font, size, text);
    const Vec2f top_left = pos + anchor_offset(anchor, box);
    const double ascent = select_font(cr_, font, size);
    set_color(color);
    std::string line;
    double baseline = top_left.y + ascent;
    for (size_t start = 0; start <= text.size(); baseline += size) {
        const size_t end = std::min(text.find('\n', start), text.size());
        line.assign(text.substr(start, end - start));
        if (!line.empty()) {
            cairo_move_to(cr_, top_left.x, baseline);
            cairo_show_text(cr_, line.c_str());
        }
        start = end + 1;
    }
    cairo_new_path(cr_);
}

void CairoPainter::push_clip(Rect r) {
    flush();
    const Rect clipped = clips_.back().intersect(r);
    clips_.push_back(clipped);
    cairo_save(cr_);
    cairo_rectangle(cr_, clipped.min_x, clipped.min_y, clipped.width(), clipped.height());
    cairo_clip(cr_);
}

void CairoPainter::pop_clip() {
    assert(clips_.size() > 1 && "pop_clip without a matching push_clip");
    if (clips_.size() <= 1) return;
    flush();
    clips_.pop_back();
    cairo_restore(cr_);
}

Rect CairoPainter::clip() const { return clips_.back(); }

} // namespace exporter
