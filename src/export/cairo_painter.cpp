// CairoPainter: Painter calls mapped onto cairo paths.
//
// [SECTION] Fonts   DejaVu faces loaded once from their files, sized like the screen's fonts
// [SECTION] Shapes  lines, circles, rectangles with the screen painter's half-pixel conventions
// [SECTION] Meshes  runs of flat triangles as one path; shaded ones as linear gradients or mesh patterns;
//                   on image surfaces a scanline loop
// [SECTION] Text and clipping
//
// The screen painter (Dear ImGui) offsets strokes by half a pixel so one-pixel lines land on pixel
// centres, and fills meshes without anti-aliasing; both are copied here so a PNG export matches the
// screen pixel for pixel where it can, and vector files show what the screen shows.
#include "export/cairo_painter.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <string>

#ifndef ZV_FONT_DIR
#define ZV_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace exporter {

using draw::Rect;
using draw::Rgba;
using draw::Vec2f;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Fonts
//-----------------------------------------------------------------------------

struct FontFace {
    cairo_font_face_t* face = nullptr;
    // cairo sizes fonts by the em; the screen sizes them by ascent + descent. This converts.
    double em_per_pixel_height = 1.0;
};

// Loads one DejaVu file through FreeType so exports use exactly the screen's font whatever fontconfig
// would pick; without the file, cairo's own look-up of the family name stands in.
FontFace load_face(FT_Library library, const char* file, const char* family) {
    FontFace result;
    FT_Face ft = nullptr;
    const std::string path = std::string(ZV_FONT_DIR) + "/" + file;
    if (library && FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
        // The face lives as long as the process: cairo keeps it for every surface that used it.
        result.face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (ft->ascender - ft->descender > 0)
            result.em_per_pixel_height = double(ft->units_per_EM) / double(ft->ascender - ft->descender);
    } else {
        result.face = cairo_toy_font_face_create(family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        result.em_per_pixel_height = 2048.0 / 2384.0; // DejaVu's units per em over ascent + descent
    }
    return result;
}

// Font faces are shared by every painter and thread; FreeType's library object is not thread-safe,
// so it is used only here, once.
const FontFace& face_for(draw::Font font) {
    static const std::array<FontFace, 2> FACES = [] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        return std::array<FontFace, 2>{load_face(library, "DejaVuSans.ttf", "DejaVu Sans"),
                                       load_face(library, "DejaVuSansMono.ttf", "DejaVu Sans Mono")};
    }();
    return FACES[font == draw::Font::Monospace ? 1 : 0];
}

bool finite(Vec2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Vec2f anchor_offset(draw::Anchor anchor, Vec2f size) {
    int col = static_cast<int>(anchor) % 3; // 0 left, 1 centre, 2 right
    int row = static_cast<int>(anchor) / 3; // 0 top, 1 centre, 2 bottom
    return {-size.x * 0.5f * static_cast<float>(col), -size.y * 0.5f * static_cast<float>(row)};
}

// The screen painter's rounding: at most half the shorter side less a pixel; below half a pixel the
// corners are square.
double clamp_rounding(Rect r, float rounding) {
    double limit = std::min(std::fabs(r.width()), std::fabs(r.height())) * 0.5 - 1.0;
    double result = std::min<double>(rounding, limit);
    return result >= 0.5 ? result : 0.0;
}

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

double channel(uint8_t v) { return v / 255.0; }

// A shaded triangle's colour is an affine function of position, per channel c_k(p) = base_k + grad_k . p.
// When the four gradients are parallel (two corners alike, or a ramp such as the backdrop's top-to-
// bottom shade) the colour varies along one direction only and a linear gradient reproduces it exactly,
// in every format, SVG included.
struct AffineColor {
    double gx[4], gy[4], base[4];

    double at(int k, Vec2f p) const { return base[k] + gx[k] * p.x + gy[k] * p.y; }
};

double channel_of(Rgba c, int k) { return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a; }

AffineColor affine_color(const draw::MeshVertex* const v[3]) {
    AffineColor f{};
    const Vec2f e1 = v[1]->pos - v[0]->pos, e2 = v[2]->pos - v[0]->pos;
    const double det = double(e1.x) * e2.y - double(e1.y) * e2.x; // non-zero: degenerate triangles skipped
    for (int k = 0; k < 4; ++k) {
        const double d1 = channel_of(v[1]->color, k) - channel_of(v[0]->color, k);
        const double d2 = channel_of(v[2]->color, k) - channel_of(v[0]->color, k);
        f.gx[k] = (d1 * e2.y - d2 * e1.y) / det;
        f.gy[k] = (d2 * e1.x - d1 * e2.x) / det;
        f.base[k] = channel_of(v[0]->color, k) - f.gx[k] * v[0]->pos.x - f.gy[k] * v[0]->pos.y;
    }
    return f;
}

// The unit direction along which all channels vary, when there is one: every channel's gradient is
// parallel to it within a byte's rounding across `extent` pixels.
std::optional<Vec2f> ramp_direction(const AffineColor& f, double extent) {
    int widest = 0;
    for (int k = 1; k < 4; ++k)
        if (std::hypot(f.gx[k], f.gy[k]) > std::hypot(f.gx[widest], f.gy[widest])) widest = k;
    const double norm = std::hypot(f.gx[widest], f.gy[widest]);
    if (norm == 0) return std::nullopt;
    const double ux = f.gx[widest] / norm, uy = f.gy[widest] / norm;
    for (int k = 0; k < 4; ++k) {
        const double across = -f.gx[k] * uy + f.gy[k] * ux;
        if (std::fabs(across) * extent > 1.0) return std::nullopt;
    }
    return Vec2f{float(ux), float(uy)};
}

double triangle_extent(const draw::MeshVertex* const v[3]) {
    double e = 0;
    for (int i = 0; i < 3; ++i)
        e = std::max(e, double(std::hypot(v[i]->pos.x - v[(i + 1) % 3]->pos.x, v[i]->pos.y - v[(i + 1) % 3]->pos.y)));
    return e;
}

// Image surfaces get their triangles straight from a scanline loop instead of cairo paths and mesh
// patterns (several times faster on a 3D scene's tens of thousands of Gouraud triangles). It paints as
// the screen does: no anti-aliasing, a pixel belongs to a triangle when its centre is inside (top-left
// rule on shared edges, so neighbours never both paint a pixel), corner colours interpolated as
// straight RGBA and blended over the surface.
struct RasterTarget {
    unsigned char* data = nullptr;
    int stride = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // device clip, half-open
    cairo_matrix_t to_device{};
};

struct DeviceVertex {
    double x, y;
    float c[4]; // straight RGBA, 0..255
};

// Paints one triangle (any winding) into the target.
void raster_triangle(const RasterTarget& t, DeviceVertex a, DeviceVertex b, DeviceVertex c) {
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0 || !std::isfinite(area)) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const int x_lo = std::max(t.x0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x_hi = std::min(t.x1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y_lo = std::max(t.y0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y_hi = std::min(t.y1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    if (x_lo >= x_hi || y_lo >= y_hi) return;
    // Edge function of p -> q: cross(q - p, pixel - p), positive inside once the area is positive. A
    // pixel centre exactly on an edge goes to one of the two triangles sharing it (they run the edge in
    // opposite directions): to the one for which the edge points up, or right when horizontal.
    struct Edge {
        double dx, dy, c;
        bool owns_zero;
    };
    auto edge = [](const DeviceVertex& p, const DeviceVertex& q) {
        Edge e{q.x - p.x, q.y - p.y, 0, false};
        e.c = -(e.dx * p.y - e.dy * p.x);
        e.owns_zero = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        return e;
    };
    const Edge e0 = edge(b, c), e1 = edge(c, a), e2 = edge(a, b); // e0 weighs a, e1 b, e2 c
    auto value = [](const Edge& e, double x, double y) { return e.dx * y - e.dy * x + e.c; };
    const double inv = 1.0 / area;
    for (int y = y_lo; y < y_hi; ++y) {
        const double py = y + 0.5;
        auto* row = reinterpret_cast<uint32_t*>(t.data + size_t(y) * t.stride);
        for (int x = x_lo; x < x_hi; ++x) {
            const double px = x + 0.5;
            const double w0 = value(e0, px, py), w1 = value(e1, px, py), w2 = value(e2, px, py);
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            if ((w0 == 0 && !e0.owns_zero) || (w1 == 0 && !e1.owns_zero) || (w2 == 0 && !e2.owns_zero)) continue;
            float col[4];
            for (int k = 0; k < 4; ++k) col[k] = float((w0 * a.c[k] + w1 * b.c[k] + w2 * c.c[k]) * inv);
            const float alpha = std::clamp(col[3], 0.0f, 255.0f) / 255.0f;
            if (alpha <= 0) continue;
            const uint32_t d = row[x];
            const float keep = 1.0f - alpha;
            auto mix = [&](float src, uint32_t dst) {
                return uint32_t(std::clamp(src * alpha + float(dst) * keep + 0.5f, 0.0f, 255.0f));
            };
            const uint32_t r = mix(col[0], (d >> 16) & 0xFF), g = mix(col[1], (d >> 8) & 0xFF), bl = mix(col[2], d & 0xFF);
            const uint32_t da = uint32_t(std::clamp(255.0f * alpha + float(d >> 24) * keep + 0.5f, 0.0f, 255.0f));
            row[x] = (da << 24) | (r << 16) | (g << 8) | bl;
        }
    }
}

// Two affine colours that agree, so triangles of both may share one gradient fill.
bool same_affine(const AffineColor& a, const AffineColor& b, Vec2f at) {
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(a.gx[k] - b.gx[k]) > 1e-4 || std::fabs(a.gy[k] - b.gy[k]) > 1e-4) return false;
        if (std::fabs(a.at(k, at) - b.at(k, at)) > 0.05) return false;
    }
    return true;
}

} // namespace

CairoPainter::CairoPainter(cairo_t* cr, Rect bounds, MeshShading shading)
    : cr_(cr), shading_(shading), vector_(cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_save(cr_);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics: a label measures the same in every format and at every size.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    clips_.push_back(bounds);
    cairo_rectangle(cr_, bounds.min_x, bounds.min_y, bounds.width(), bounds.height());
    cairo_clip(cr_);
}

CairoPainter::~CairoPainter() {
    // Pops what the caller left pushed, then the state saved by the constructor.
    for (size_t i = 1; i < clips_.size(); ++i) cairo_restore(cr_);
    cairo_restore(cr_);
}

void CairoPainter::set_color(Rgba c) {
    cairo_set_source_rgba(cr_, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

//-----------------------------------------------------------------------------
// [SECTION] Shapes
//-----------------------------------------------------------------------------

void CairoPainter::line(Vec2f a, Vec2f b, float width, Rgba color) {
    if (color.a == 0 || !finite(a) || !finite(b)) return;
    set_color(color);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, a.x + 0.5, a.y + 0.5);
    cairo_line_to(cr_, b.x + 0.5, b.y + 0.5);
    cairo_stroke(cr_);
}

void CairoPainter::polyline(std::span<const Vec2f> points, float width, Rgba color) {
    if (points.size() < 2 || color.a == 0) return;
    // A non-finite point would put the cairo context in an error state for good: treat it as a break.
    bool pen_down = false;
    for (Vec2f p : points) {
        if (!finite(p)) {
            pen_down = false;
            continue;
        }
        if (pen_down)
            cairo_line_to(cr_, p.x, p.y);
        else
            cairo_move_to(cr_, p.x, p.y);
        pen_down = true;
    }
    set_color(color);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void CairoPainter::circle_filled(Vec2f center, float radius, Rgba color) {
    if (color.a == 0 || !finite(center) || !(radius > 0)) return;
    set_color(color);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius, 0, 2 * M_PI);
    cairo_fill(cr_);
}

void CairoPainter::circle(Vec2f center, float radius, float width, Rgba color) {
    // The screen strokes outlines half a pixel inside the radius.
    if (color.a == 0 || !finite(center) || !(radius > 0.5f)) return;
    set_color(color);
    cairo_set_line_width(cr_, width);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius - 0.5, 0, 2 * M_PI);
    cairo_stroke(cr_);
}

void CairoPainter::rect_filled(Rect r, float rounding, Rgba color) {
    if (color.a == 0) return;
    set_color(color);
    rounded_rect_path(cr_, r.min_x, r.min_y, r.max_x, r.max_y, clamp_rounding(r, rounding));
    cairo_fill(cr_);
}

void CairoPainter::rect(Rect r, float rounding, float width, Rgba color) {
    if (color.a == 0) return;
    set_color(color);
    cairo_set_line_width(cr_, width);
    // Outlines run through the centres of the border pixels, as on screen.
    rounded_rect_path(cr_, r.min_x + 0.5, r.min_y + 0.5, r.max_x - 0.5, r.max_y - 0.5,
                      clamp_rounding(r, rounding));
    cairo_stroke(cr_);
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

// Consecutive triangles that share one paint are filled as one path of triangle sub-paths, each wound
// the same way, so the union is filled once: shared edges show no anti-aliasing seam in a viewer and a
// translucent fill does not darken along them, while different paints keep their order. The paints:
//   flat     all three corners alike (or MeshShading::Flat: their mean)
//   ramp     a linear gradient equal to the interpolation (same affine colour extends the run)
//   patches  a mesh pattern; consecutive opaque triangles share one pattern, later patches on top
// Vector files also stroke opaque flat and ramp runs with a hairline of their own paint: viewers
// anti-alias each fill separately, which leaves faint seams between neighbouring colours.
void CairoPainter::mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices) {
    const size_t index_count = indices.size() - indices.size() % 3;
    const size_t n = vertices.size();
    if (n == 0 || index_count == 0) return;
    if (raster_mesh(vertices, indices.first(index_count))) return;

    cairo_save(cr_);
    // The screen rasterises meshes without anti-aliasing, and so does the PNG: no seams between cells.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_width(cr_, 0.5);

    enum class Paint { None, Flat, Ramp, Patches } run = Paint::None;
    Rgba run_color{};
    AffineColor run_affine{};
    Vec2f ramp_dir{}, ramp_origin{};
    double ramp_lo = 0, ramp_hi = 0;
    cairo_pattern_t* patches = nullptr;
    bool run_opaque = false;

    auto flush = [&] {
        if (run == Paint::None) return;
        cairo_pattern_t* source = nullptr;
        if (run == Paint::Flat) {
            set_color(run_color);
        } else if (run == Paint::Ramp) {
            // Stops at the ends of the run's extent along the ramp, colours evaluated there.
            const Vec2f s{ramp_origin.x + ramp_dir.x * float(ramp_lo), ramp_origin.y + ramp_dir.y * float(ramp_lo)};
            const Vec2f e{ramp_origin.x + ramp_dir.x * float(ramp_hi), ramp_origin.y + ramp_dir.y * float(ramp_hi)};
            source = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
            for (int stop = 0; stop < 2; ++stop) {
                const Vec2f p = stop == 0 ? s : e;
                double c[4];
                for (int k = 0; k < 4; ++k) c[k] = std::clamp(run_affine.at(k, p), 0.0, 255.0) / 255.0;
                cairo_pattern_add_color_stop_rgba(source, stop, c[0], c[1], c[2], c[3]);
            }
            cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
            cairo_set_source(cr_, source);
        } else {
            source = patches;
            patches = nullptr;
            cairo_set_source(cr_, source);
        }
        if (run_opaque && vector_ && run != Paint::Patches) {
            cairo_fill_preserve(cr_);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
        if (source) cairo_pattern_destroy(source);
        run = Paint::None;
    };
    auto add_path = [&](const draw::MeshVertex* const v[3]) {
        cairo_move_to(cr_, v[0]->pos.x, v[0]->pos.y);
        cairo_line_to(cr_, v[1]->pos.x, v[1]->pos.y);
        cairo_line_to(cr_, v[2]->pos.x, v[2]->pos.y);
        cairo_close_path(cr_);
    };

    for (size_t i = 0; i < index_count; i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= n || b >= n || c >= n) continue;
        const draw::MeshVertex* v[3] = {&vertices[a], &vertices[b], &vertices[c]};
        if (!finite(v[0]->pos) || !finite(v[1]->pos) || !finite(v[2]->pos)) continue;
        const double cross = double(v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                             double(v[1]->pos.y - v[0]->pos.y) * (v[2]->pos.x - v[0]->pos.x);
        if (cross == 0) continue; // no area, nothing to paint
        if (cross < 0) std::swap(v[1], v[2]);
        if (v[0]->color.a == 0 && v[1]->color.a == 0 && v[2]->color.a == 0) continue;
        const bool opaque = v[0]->color.a == 255 && v[1]->color.a == 255 && v[2]->color.a == 255;

        Rgba color = v[0]->color;
        bool flat = v[0]->color == v[1]->color && v[1]->color == v[2]->color;
        AffineColor affine{};
        std::optional<Vec2f> dir;
        if (!flat) {
            affine = affine_color(v);
            dir = ramp_direction(affine, triangle_extent(v));
            if (!dir && shading_ == MeshShading::Flat) {
                auto mean = [&](int k) {
                    return static_cast<uint8_t>(
                        (channel_of(v[0]->color, k) + channel_of(v[1]->color, k) + channel_of(v[2]->color, k)) / 3 + 0.5);
                };
                color = {mean(0), mean(1), mean(2), mean(3)};
                flat = true;
            }
        }

        if (flat) {
            if (run != Paint::Flat || !(color == run_color)) flush();
            run = Paint::Flat;
            run_color = color;
            run_opaque = opaque;
        } else if (dir) {
            // Extent of the triangle along the ramp, measured from the run's origin.
            const bool extends = run == Paint::Ramp && same_affine(run_affine, affine, v[0]->pos) &&
                                 std::fabs(dir->x * ramp_dir.x + dir->y * ramp_dir.y) > 0.999999;
            if (!extends) {
                flush();
                run = Paint::Ramp;
                run_affine = affine;
                ramp_dir = *dir;
                ramp_origin = v[0]->pos;
                ramp_lo = ramp_hi = 0;
                run_opaque = opaque;
            }
            for (const draw::MeshVertex* corner : v) {
                const double w = (corner->pos.x - ramp_origin.x) * ramp_dir.x + (corner->pos.y - ramp_origin.y) * ramp_dir.y;
                ramp_lo = std::min(ramp_lo, w);
                ramp_hi = std::max(ramp_hi, w);
            }
            run_opaque = run_opaque && opaque;
        } else {
            // Translucent patches would replace, not blend over, the patches beneath them in one pattern.
            if (run != Paint::Patches || !opaque || !run_opaque) flush();
            if (run != Paint::Patches) {
                run = Paint::Patches;
                patches = cairo_pattern_create_mesh();
                run_opaque = opaque;
            }
            cairo_mesh_pattern_begin_patch(patches);
            cairo_mesh_pattern_move_to(patches, v[0]->pos.x, v[0]->pos.y);
            cairo_mesh_pattern_line_to(patches, v[1]->pos.x, v[1]->pos.y);
            cairo_mesh_pattern_line_to(patches, v[2]->pos.x, v[2]->pos.y);
            for (unsigned k = 0; k < 3; ++k) {
                const Rgba col = v[k]->color;
                cairo_mesh_pattern_set_corner_color_rgba(patches, k, channel(col.r), channel(col.g),
                                                         channel(col.b), channel(col.a));
            }
            cairo_mesh_pattern_end_patch(patches);
        }
        add_path(v);
    }
    flush();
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

    const size_t n = vertices.size();
    auto device = [&](const draw::MeshVertex& v) {
        DeviceVertex d{v.pos.x, v.pos.y, {float(v.color.r), float(v.color.g), float(v.color.b), float(v.color.a)}};
        cairo_matrix_transform_point(&t.to_device, &d.x, &d.y);
        return d;
    };
    for (size_t i = 0; i < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= n || b >= n || c >= n) continue;
        if (vertices[a].color.a == 0 && vertices[b].color.a == 0 && vertices[c].color.a == 0) continue;
        raster_triangle(t, device(vertices[a]), device(vertices[b]), device(vertices[c]));
    }
    cairo_surface_mark_dirty_rectangle(surface, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Text and clipping
//-----------------------------------------------------------------------------

double CairoPainter::select_font(draw::Font font, float size) {
    const FontFace& face = face_for(font);
    cairo_set_font_face(cr_, face.face);
    cairo_set_font_size(cr_, size * face.em_per_pixel_height);
    cairo_font_extents_t extents;
    cairo_font_extents(cr_, &extents);
    return extents.ascent;
}

// Lines are `size` apart and as wide as the widest, as the screen measures them.
Vec2f CairoPainter::measure_text(draw::Font font, float size, std::string_view text) {
    if (text.empty()) return {0, 0};
    select_font(font, size);
    double width = 0;
    int lines = 0;
    std::string line;
    for (size_t start = 0; start <= text.size(); ++lines) {
        size_t end = std::min(text.find('\n', start), text.size());
        line.assign(text.substr(start, end - start));
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, line.c_str(), &extents);
        width = std::max(width, extents.x_advance);
        start = end + 1;
    }
    return {static_cast<float>(width), static_cast<float>(lines) * size};
}

void CairoPainter::text(Vec2f pos, draw::Anchor anchor, draw::Font font, float size, Rgba color,
                        std::string_view text) {
    if (text.empty() || color.a == 0 || !finite(pos) || !(size > 0)) return;
    const Vec2f box = measure_text(font, size, text);
    const Vec2f top_left = pos + anchor_offset(anchor, box);
    const double ascent = select_font(font, size);
    set_color(color);
    std::string line;
    double baseline = top_left.y + ascent;
    for (size_t start = 0; start <= text.size(); baseline += size) {
        size_t end = std::min(text.find('\n', start), text.size());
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
    const Rect clipped = clips_.back().intersect(r);
    clips_.push_back(clipped);
    cairo_save(cr_);
    cairo_rectangle(cr_, clipped.min_x, clipped.min_y, clipped.width(), clipped.height());
    cairo_clip(cr_);
}

void CairoPainter::pop_clip() {
    assert(clips_.size() > 1 && "pop_clip without a matching push_clip");
    if (clips_.size() <= 1) return;
    clips_.pop_back();
    cairo_restore(cr_);
}

Rect CairoPainter::clip() const { return clips_.back(); }

} // namespace exporter
