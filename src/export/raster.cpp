// The scanline triangle painter and the surface layer of vector exports (see raster.h).
#include "export/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace exporter {

namespace {

// floor or ceil of `v` held within [lo, hi] before the conversion (a far-off corner is no overflow).
int floor_within(double v, int lo, int hi) { return static_cast<int>(std::clamp(std::floor(v), double(lo), double(hi))); }
int ceil_within(double v, int lo, int hi) { return static_cast<int>(std::clamp(std::ceil(v), double(lo), double(hi))); }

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
    const int x_lo = floor_within(std::min({a.x, b.x, c.x}), t.x0, t.x1);
    const int x_hi = ceil_within(std::max({a.x, b.x, c.x}), t.x0, t.x1);
    const int y_lo = floor_within(std::min({a.y, b.y, c.y}), t.y0, t.y1);
    const int y_hi = ceil_within(std::max({a.y, b.y, c.y}), t.y0, t.y1);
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
        auto* row = reinterpret_cast<uint32_t*>(t.data + size_t(y) * size_t(t.stride));
        for (int x = x_lo; x < x_hi; ++x) {
            const double px = x + 0.5;
            const double w0 = value(e0, px, py), w1 = value(e1, px, py), w2 = value(e2, px, py);
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            if ((w0 == 0 && !e0.owns_zero) || (w1 == 0 && !e1.owns_zero) || (w2 == 0 && !e2.owns_zero)) continue;
            float col[4];
            for (int k = 0; k < 4; ++k) col[k] = float((w0 * a.c[k] + w1 * b.c[k] + w2 * c.c[k]) * inv);
            const float alpha = std::clamp(col[3], 0.0f, 255.0f) / 255.0f;
            if (alpha <= 0) continue;
            // Premultiplied "over": the straight source times its alpha plus the premultiplied target
            // times what is left, so a transparent target ends up holding the source premultiplied.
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

} // namespace

PixelBox raster_triangles(const RasterTarget& t, std::span<const draw::MeshVertex> vertices,
                          std::span<const uint32_t> indices, const cancel::Token* cancel) {
    PixelBox box{t.x1, t.y1, t.x0, t.y0};
    if (t.x0 >= t.x1 || t.y0 >= t.y1) return {};
    const size_t n = vertices.size();
    auto device = [&](const draw::MeshVertex& v) {
        DeviceVertex d{v.pos.x, v.pos.y, {float(v.color.r), float(v.color.g), float(v.color.b), float(v.color.a)}};
        cairo_matrix_transform_point(&t.to_device, &d.x, &d.y);
        return d;
    };
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        // A 3D surface has up to a few hundred thousand triangles: look at the token now and then.
        if ((i & 0x3FFF) == 0 && cancel::requested(cancel)) break;
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= n || b >= n || c >= n) continue;
        if (vertices[a].color.a == 0 && vertices[b].color.a == 0 && vertices[c].color.a == 0) continue;
        const DeviceVertex da = device(vertices[a]), db = device(vertices[b]), dc = device(vertices[c]);
        if (!std::isfinite(da.x + db.x + dc.x + da.y + db.y + dc.y)) continue;
        raster_triangle(t, da, db, dc);
        box.x0 = std::min(box.x0, floor_within(std::min({da.x, db.x, dc.x}), t.x0, t.x1));
        box.y0 = std::min(box.y0, floor_within(std::min({da.y, db.y, dc.y}), t.y0, t.y1));
        box.x1 = std::max(box.x1, ceil_within(std::max({da.x, db.x, dc.x}), t.x0, t.x1));
        box.y1 = std::max(box.y1, ceil_within(std::max({da.y, db.y, dc.y}), t.y0, t.y1));
    }
    return box.empty() ? PixelBox{} : box;
}

SurfaceLayer::~SurfaceLayer() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool SurfaceLayer::begin(draw::Rect area, double pixels_per_unit) {
    if (surface_) return true; // already collecting: a second mesh joins the same picture
    const double w = std::ceil(double(area.width()) * pixels_per_unit - 1e-6);
    const double h = std::ceil(double(area.height()) * pixels_per_unit - 1e-6);
    if (!(w >= 1 && h >= 1 && w <= 32767 && h <= 32767)) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    surface_ = s;
    area_ = area;
    pixels_per_unit_ = pixels_per_unit;
    painted_ = {};
    return true;
}

void SurfaceLayer::add(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                       const cancel::Token* cancel) {
    if (!surface_) return;
    RasterTarget t;
    t.data = cairo_image_surface_get_data(surface_);
    t.stride = cairo_image_surface_get_stride(surface_);
    t.x1 = cairo_image_surface_get_width(surface_);
    t.y1 = cairo_image_surface_get_height(surface_);
    cairo_matrix_init_scale(&t.to_device, pixels_per_unit_, pixels_per_unit_);
    cairo_matrix_translate(&t.to_device, -area_.min_x, -area_.min_y);
    const PixelBox box = raster_triangles(t, vertices, indices, cancel);
    if (box.empty()) return;
    if (painted_.empty()) {
        painted_ = box;
    } else {
        painted_.x0 = std::min(painted_.x0, box.x0);
        painted_.y0 = std::min(painted_.y0, box.y0);
        painted_.x1 = std::max(painted_.x1, box.x1);
        painted_.y1 = std::max(painted_.y1, box.y1);
    }
}

SurfaceLayer::Image SurfaceLayer::take() {
    Image image;
    if (!surface_) return image;
    cairo_surface_t* full = std::exchange(surface_, nullptr);
    if (painted_.empty()) {
        cairo_surface_destroy(full);
        return image;
    }
    // Only the painted window travels into the file.
    const int w = painted_.x1 - painted_.x0, h = painted_.y1 - painted_.y0;
    cairo_surface_t* crop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(crop) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(crop);
        cairo_surface_destroy(full);
        return image;
    }
    const unsigned char* src = cairo_image_surface_get_data(full);
    unsigned char* dst = cairo_image_surface_get_data(crop);
    const int src_stride = cairo_image_surface_get_stride(full), dst_stride = cairo_image_surface_get_stride(crop);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * size_t(dst_stride),
                    src + size_t(y + painted_.y0) * size_t(src_stride) + size_t(painted_.x0) * 4, size_t(w) * 4);
    cairo_surface_mark_dirty(crop);
    cairo_surface_destroy(full);
    const double k = 1.0 / pixels_per_unit_;
    image.surface = crop;
    image.place = {float(area_.min_x + painted_.x0 * k), float(area_.min_y + painted_.y0 * k),
                   float(area_.min_x + painted_.x1 * k), float(area_.min_y + painted_.y1 * k)};
    return image;
}

} // namespace exporter
