// The software 3D renderer: every vertex is projected, lit and depth-sorted here on the CPU and
// handed to the painter as flat 2D shapes (painter's algorithm, farthest first).
//
// [SECTION] Camera and projection
// [SECTION] Guides (floor grid, bounding box, axes, tesseract cage)
// [SECTION] Scene
// [SECTION] Orientation gizmo
#include "render3d/scene.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "render3d/colormap.h"
#include "render3d/lighting.h"
#include "render3d/shading.h"

namespace render3d {

namespace {

constexpr double NEAR_LIMIT = 0.15;
// The painter is fed meshes small enough for 16-bit indices once split by the toolkit.
constexpr size_t MAX_MESH_TRIANGLES = 16000;

constexpr draw::Rgba WIREFRAME_LIGHT = draw::rgba(20, 35, 65, 28); // on Solar Paper
constexpr draw::Rgba WIREFRAME_DARK = draw::rgba(220, 238, 255, 22);
constexpr draw::Rgba POINT_OUTLINE = draw::rgba(15, 23, 42, 190);
constexpr draw::Rgba CAGE_W_EDGE = draw::rgba(192, 132, 252, 95);
constexpr draw::Rgba GIZMO_LABEL = draw::rgb(8, 12, 22);
constexpr draw::Rgba WHITE = draw::rgb(255, 255, 255);

Vec3 divided(Vec3 v, double s) { return {v.x / s, v.y / s, v.z / s}; }

// Unit vector along v, or (0, 0, 1) for a (near) zero or non-finite v.
Vec3 normalised_or_up(Vec3 v) {
    double len = length(v);
    if (!(len > 1e-12)) return {0, 0, 1};
    return divided(v, len);
}

// Maps a double onto a signed integer whose order is the IEEE total order (-NaN < -inf < ... <
// -0 < +0 < ... < +inf < +NaN), so NaN depths sort deterministically instead of breaking the sort.
int64_t total_order_key(double d) {
    int64_t bits = std::bit_cast<int64_t>(d);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Camera and projection
//-----------------------------------------------------------------------------

// The camera frame and canvas scale worked out once, then applied to many points.
struct Projector {
    CameraFrame frame;
    double k = 0, cx = 0, cy = 0;

    Projector(const Camera3D& camera, draw::Rect rect) : frame(camera_frame(camera)) {
        k = 0.92 * static_cast<double>(std::min(rect.width(), rect.height()));
        draw::Vec2f c = rect.center();
        cx = c.x;
        cy = c.y;
    }

    // False when p is at or before the near limit (or not a number), and when its screen position
    // is not a finite float (a point or camera so far out that the division overflows or gives
    // inf/inf): the painter is never handed such a position.
    bool operator()(Vec3 p, Projection& out) const {
        Vec3 d = p - frame.eye;
        double m = dot(d, frame.forward);
        if (!(m > NEAR_LIMIT)) return false;
        out.screen = {static_cast<float>(cx + k * dot(d, frame.right) / m),
                      static_cast<float>(cy - k * dot(d, frame.up) / m)};
        out.depth = m;
        return std::isfinite(out.screen.x) && std::isfinite(out.screen.y);
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Guides (floor grid, bounding box, axes, tesseract cage)
//-----------------------------------------------------------------------------

// A guide line is drawn only when both ends are visible; there is no near-plane clipping.
void guide_line(draw::Painter& painter, const Projector& proj, Vec3 a, Vec3 b, float width, draw::Rgba color) {
    Projection pa, pb;
    if (proj(a, pa) && proj(b, pb)) painter.line(pa.screen, pb.screen, width, color);
}

void draw_floor_grid(draw::Painter& painter, const Projector& proj, double e, int theme) {
    const draw::Rgba color = draw::fade(draw::GRID_LINE[theme], 0.65f);
    for (int i = 0; i <= 8; ++i) {
        double c = -e + i * 0.125 * 2.0 * e;
        guide_line(painter, proj, {-e, c, 0}, {e, c, 0}, 1.0f, color);
        guide_line(painter, proj, {c, -e, 0}, {c, e, 0}, 1.0f, color);
    }
}

void draw_bounding_box(draw::Painter& painter, const Projector& proj, double e, int theme) {
    const draw::Rgba color = draw::fade(draw::CARD_STROKE[theme], 0.85f);
    auto corner = [e](int bits) {
        return Vec3{(bits & 1) ? e : -e, (bits & 2) ? e : -e, (bits & 4) ? e : -e};
    };
    for (int c = 0; c < 8; ++c) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (!(c & bit)) guide_line(painter, proj, corner(c), corner(c | bit), 1.0f, color);
        }
    }
    const std::string label = fmt::format("+{:.1f}", e);
    for (Vec3 p : {Vec3{e, -e, -e}, Vec3{-e, e, -e}, Vec3{-e, -e, e}}) {
        Projection pp;
        if (!proj(p, pp)) continue;
        painter.text(pp.screen + draw::Vec2f{4, 4}, draw::Anchor::LeftTop, draw::Font::Monospace, 10.0f,
                     draw::CANVAS_MUTED_TEXT[theme], label);
    }
}

// One axis: faded line, a dot at the positive end and the label beside it, all or nothing.
void draw_axis(draw::Painter& painter, const Projector& proj, Vec3 neg, Vec3 pos, float width, float line_fade,
               float dot_radius, draw::Rgba color, draw::Rgba label_color, const char* label) {
    Projection pn, pp;
    if (!proj(neg, pn) || !proj(pos, pp)) return;
    painter.line(pn.screen, pp.screen, width, draw::fade(color, line_fade));
    painter.circle_filled(pp.screen, dot_radius, color);
    painter.text(pp.screen + draw::Vec2f{7, -6}, draw::Anchor::LeftCenter, draw::Font::Monospace, 12.0f,
                 label_color, label);
}

void draw_axes(draw::Painter& painter, const Projector& proj, double e, const Guides4D* guides,
               const std::array<draw::Rgba, 4>& labels) {
    const double l = 1.15 * e;
    draw_axis(painter, proj, {-l, 0, 0}, {l, 0, 0}, 1.6f, 0.75f, 3.0f, draw::ERROR_ROSE, labels[0], "X");
    draw_axis(painter, proj, {0, -l, 0}, {0, l, 0}, 1.6f, 0.75f, 3.0f, draw::ACCENT_GREEN, labels[1], "Y");
    draw_axis(painter, proj, {0, 0, -l}, {0, 0, l}, 1.6f, 0.75f, 3.0f, draw::ACCENT_SKY, labels[2], "Z");
    if (guides)
        draw_axis(painter, proj, guides->w_axis[0], guides->w_axis[1], 1.8f, 0.85f, 3.2f, draw::ACCENT_VIOLET,
                  labels[3], "W");
}

uint8_t clamp_channel(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}

// The tesseract's 16 vertices (bit k of i picks the sign of coordinate k) after the 4D rotation;
// edges along w are violet, the others shade from sky to violet with their mean rotated w.
void draw_tesseract_cage(draw::Painter& painter, const Projector& proj, const Guides4D& guides) {
    const double h = guides.cage_half;
    const std::array<double, 16>& w = guides.cage_w;
    std::array<Projection, 16> screen;
    std::array<bool, 16> visible;
    for (int i = 0; i < 16; ++i) visible[i] = proj(guides.cage[i], screen[i]);
    for (int i = 0; i < 16; ++i) {
        if (!visible[i]) continue;
        for (int bit = 1; bit < 16; bit <<= 1) {
            int j = i ^ bit;
            if (j <= i || !visible[j]) continue;
            draw::Rgba color = CAGE_W_EDGE;
            if (bit != 8) {
                double t = std::clamp(((w[i] + w[j]) / 2.0) / (2.0 * h) + 0.5, 0.0, 1.0);
                color = draw::rgba(clamp_channel(56.0 + 170.0 * t), clamp_channel(189.0 - 55.0 * t), 248, 95);
            }
            painter.line(screen[i].screen, screen[j].screen, 1.15f, color);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Scene
//-----------------------------------------------------------------------------

// A visible triangle as it will be emitted: its three screen corners with their colours.
struct TriangleCorners {
    std::array<draw::MeshVertex, 3> v;
};
static_assert(sizeof(TriangleCorners) == 3 * (2 * sizeof(float) + 4), "compared bytewise: no padding");

// A vertex as this frame sees it: where it lands, how far, and its lit colour (for vertices with a
// normal). Each vertex is projected and lit once, however many triangles share it.
struct VertexView {
    draw::Vec2f screen;
    draw::Rgba color;
    uint32_t visible;
    double depth;
};

// A triangle with all three corners visible: its index in the mesh, whether it is shaded smoothly,
// and its colour when it is not.
struct ShownTriangle {
    uint32_t triangle;
    draw::Rgba flat;
    uint32_t smooth;
};

// Sort entry: the depth's total-order key and the triangle it belongs to. Sorting these small
// entries instead of whole records performs exactly the same comparisons (the comparator reads
// only the key), so the far-to-near order, ties included, does not depend on what is carried along.
struct DepthKey {
    int64_t key;
    uint32_t index;
};

struct SegmentRecord {
    int64_t key;
    draw::Vec2f a, b;
    draw::Rgba color;
    float width;
};

struct PointRecord {
    int64_t key;
    draw::Vec2f p;
    draw::Rgba color;
    float radius;
};

// Buffers that survive from frame to frame, so a steady scene paints without allocating. The
// renderer runs on the GUI thread only; thread_local keeps a stray second caller safe all the same.
struct SceneScratch {
    static constexpr int RADIX_BITS = 11;
    static constexpr int RADIX_PASSES = (64 + RADIX_BITS - 1) / RADIX_BITS;

    std::vector<VertexView> views;    // per mesh vertex
    std::vector<ShownTriangle> shown; // per visible triangle, in mesh order
    std::vector<DepthKey> order;      // per visible triangle: its depth key and its place in `shown`
    std::vector<DepthKey> sort_a, sort_b;
    std::array<std::array<uint32_t, size_t{1} << RADIX_BITS>, RADIX_PASSES> radix_counts;
    std::vector<draw::MeshVertex> vertices;
    std::vector<uint32_t> indices; // 0, 1, 2, ... : no vertex is shared between triangles
    std::vector<SegmentRecord> segments;
    std::vector<PointRecord> points;
    ShadeBatch batch;
};

SceneScratch& scene_scratch() {
    thread_local SceneScratch scratch;
    return scratch;
}

// Farthest first; equal depths may come out in any order.
template <class Record> void sort_far_to_near(std::vector<Record>& records) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.key > b.key; });
}

// The depth keys of scratch.order sorted far to near (in scratch.order itself or in one of the
// radix buffers). `same(i, j)` tells whether triangles i and j are drawn identically (same
// corners, same colours).
//
// The comparison sort above settles the order of equal depths in its own way, and the drawn image
// must not depend on how it was sorted. When all keys differ there is only one far-to-near order,
// so an LSD radix sort (linear, no comparisons) gives exactly the comparison sort's result. Equal
// keys are harmless too when the tied triangles are drawn identically: isosurfaces through a grid
// point where F is exactly 0 leave several collapsed triangles there, all with the same point,
// normal and value. Only a tie between triangles that differ sends the input sequence through the
// comparison sort instead. Passes whose digit is the same for every key (the sign and exponent
// bits of depths in a narrow range, typically) are skipped.
template <class Same> std::span<const DepthKey> sort_depth_keys(SceneScratch& scratch, Same same) {
    std::vector<DepthKey>& keys = scratch.order;
    const size_t n = keys.size();
    if (n < 256) { // small scenes: not worth the histograms
        sort_far_to_near(keys);
        return keys;
    }
    // Descending signed order is ascending order of the complemented, sign-flipped bits.
    auto ascending = [](int64_t key) { return ~(static_cast<uint64_t>(key) ^ (uint64_t{1} << 63)); };
    constexpr int PASSES = SceneScratch::RADIX_PASSES, DIGIT_BITS = SceneScratch::RADIX_BITS;
    constexpr uint64_t MASK = (uint64_t{1} << DIGIT_BITS) - 1;
    auto& counts = scratch.radix_counts;
    for (auto& c : counts) c.fill(0);
    for (const DepthKey& k : keys) {
        const uint64_t u = ascending(k.key);
        for (int p = 0; p < PASSES; ++p) ++counts[p][(u >> (p * DIGIT_BITS)) & MASK];
    }
    scratch.sort_a.resize(n);
    scratch.sort_b.resize(n);
    const DepthKey* from = keys.data();
    DepthKey* to = scratch.sort_a.data();
    DepthKey* next = scratch.sort_b.data();
    for (int p = 0; p < PASSES; ++p) {
        std::array<uint32_t, MASK + 1>& c = counts[p];
        if (c[(ascending(keys[0].key) >> (p * DIGIT_BITS)) & MASK] == n) continue; // one digit for all
        uint32_t sum = 0;
        for (uint32_t& slot : c) {
            const uint32_t here = slot;
            slot = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) to[c[(ascending(from[i].key) >> (p * DIGIT_BITS)) & MASK]++] = from[i];
        from = to;
        std::swap(to, next);
    }
    for (size_t i = 1; i < n; ++i) {
        if (from[i].key == from[i - 1].key && !same(from[i].index, from[i - 1].index)) {
            sort_far_to_near(keys);
            return keys;
        }
    }
    return {from, n};
}

// Finite value range, widened by the values `add` is given; false when there is none.
struct ValueRange {
    double vmin = std::numeric_limits<double>::infinity();
    double vmax = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    bool empty() const { return !(vmin <= vmax); }
};

// Projects every vertex once.
void project_vertices(const Projector& proj, const Mesh3D& mesh, std::vector<VertexView>& views) {
    views.resize(mesh.vertices.size());
    VertexView* out = views.data();
    for (const Vertex3D& v : mesh.vertices) {
        Projection p;
        out->visible = proj(v.position, p);
        out->screen = p.screen;
        out->depth = p.depth;
        ++out;
    }
}

// The value range over every triangle corner, segment and point (in that order), and the visible
// triangles with their depth keys.
void gather_triangles(const Mesh3D& mesh, SceneScratch& scratch, ValueRange& range) {
    const std::vector<VertexView>& views = scratch.views;
    std::vector<ShownTriangle>& shown = scratch.shown;
    std::vector<DepthKey>& order = scratch.order;
    shown.resize(mesh.triangles.size());
    order.resize(mesh.triangles.size());
    size_t visible = 0;
    const Vertex3D* vertices = mesh.vertices.data();
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const std::array<uint32_t, 3>& v = mesh.triangles[t].v;
        range.add(vertices[v[0]].value);
        range.add(vertices[v[1]].value);
        range.add(vertices[v[2]].value);
        const VertexView &a = views[v[0]], &b = views[v[1]], &c = views[v[2]];
        if (!(a.visible && b.visible && c.visible)) continue;
        const bool smooth =
            has_normal(vertices[v[0]]) && has_normal(vertices[v[1]]) && has_normal(vertices[v[2]]);
        shown[visible] = {static_cast<uint32_t>(t), draw::rgba(0, 0, 0, 0), smooth};
        order[visible] = {total_order_key((a.depth + b.depth + c.depth) / 3.0),
                          static_cast<uint32_t>(visible)};
        ++visible;
    }
    shown.resize(visible);
    order.resize(visible);
    for (const MeshSegment& s : mesh.segments) range.add(s.value);
    for (const MeshPoint& p : mesh.points) range.add(vertices[p.vertex].value);
}

// Lights every visible vertex with a normal once, and every shown flat triangle with its face normal
// and mean value. A fully transparent surface is not lit: it is transparent black whatever the normal.
void light(const Shader& shader, const Mesh3D& mesh, SceneScratch& scratch) {
    std::vector<VertexView>& views = scratch.views;
    const bool lit = shader.alpha != 0;
    for (VertexView& v : views) v.color = draw::rgba(0, 0, 0, 0);
    if (!lit) return;
    ShadeBatch& batch = scratch.batch;
    batch.count = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        const Vertex3D& v = mesh.vertices[i];
        if (!views[i].visible || !has_normal(v)) continue;
        batch.add(v.normal, v.value, &views[i].color);
        if (batch.count == ShadeBatch::CAPACITY) shade_batch(shader, batch);
    }
    for (ShownTriangle& s : scratch.shown) {
        if (s.smooth) continue;
        const std::array<uint32_t, 3>& v = mesh.triangles[s.triangle].v;
        const Vertex3D &a = mesh.vertices[v[0]], &b = mesh.vertices[v[1]], &c = mesh.vertices[v[2]];
        const Vec3 n = normalised_or_up(cross(b.position - a.position, c.position - a.position));
        batch.add(n, (a.value + b.value + c.value) / 3.0, &s.flat);
        if (batch.count == ShadeBatch::CAPACITY) shade_batch(shader, batch);
    }
    shade_batch(shader, batch);
}

void draw_triangles(draw::Painter& painter, const Mesh3D& mesh, bool wireframe, int theme,
                    SceneScratch& scratch) {
    const std::vector<ShownTriangle>& shown = scratch.shown;
    const size_t visible = shown.size();
    if (visible == 0) return;
    const VertexView* views = scratch.views.data();
    auto corners = [&](uint32_t ordinal) {
        const ShownTriangle& s = shown[ordinal];
        const std::array<uint32_t, 3>& v = mesh.triangles[s.triangle].v;
        TriangleCorners out;
        for (int c = 0; c < 3; ++c) {
            const VertexView& view = views[v[static_cast<size_t>(c)]];
            out.v[static_cast<size_t>(c)] = {view.screen, s.smooth ? view.color : s.flat};
        }
        return out;
    };
    auto same = [&](uint32_t i, uint32_t j) {
        const TriangleCorners a = corners(i), b = corners(j);
        return std::memcmp(&a, &b, sizeof(TriangleCorners)) == 0;
    };
    const std::span<const DepthKey> sorted = sort_depth_keys(scratch, same);

    // Every triangle brings its own three vertices, so a chunk's indices are simply 0, 1, 2, ...
    const size_t chunk = std::min(visible, MAX_MESH_TRIANGLES);
    if (scratch.indices.size() < 3 * chunk) {
        const size_t old = scratch.indices.size();
        scratch.indices.resize(3 * chunk);
        for (size_t i = old; i < scratch.indices.size(); ++i) scratch.indices[i] = static_cast<uint32_t>(i);
    }
    if (scratch.vertices.size() < 3 * chunk) scratch.vertices.resize(3 * chunk);
    const std::span<const uint32_t> indices(scratch.indices);
    painter.begin_surface(); // the chunks together are the shaded surface
    for (size_t start = 0; start < visible; start += MAX_MESH_TRIANGLES) {
        const size_t count = std::min(visible - start, MAX_MESH_TRIANGLES);
        draw::MeshVertex* out = scratch.vertices.data();
        for (size_t i = start; i < start + count; ++i, out += 3) {
            const TriangleCorners tc = corners(sorted[i].index);
            out[0] = tc.v[0];
            out[1] = tc.v[1];
            out[2] = tc.v[2];
        }
        painter.mesh(std::span<const draw::MeshVertex>(scratch.vertices.data(), 3 * count),
                     indices.first(3 * count));
    }
    painter.end_surface();

    if (!wireframe) return;
    const draw::Rgba edge = theme == 2 ? WIREFRAME_LIGHT : WIREFRAME_DARK;
    for (const DepthKey& k : sorted) {
        const std::array<uint32_t, 3>& v = mesh.triangles[shown[k.index].triangle].v;
        const draw::Vec2f a = views[v[0]].screen, b = views[v[1]].screen, c = views[v[2]].screen;
        painter.line(a, b, 0.6f, edge);
        painter.line(b, c, 0.6f, edge);
        painter.line(c, a, 0.6f, edge);
    }
}

void draw_segments(draw::Painter& painter, const Shader& shader, const Mesh3D& mesh,
                   const std::vector<VertexView>& views, std::vector<SegmentRecord>& records) {
    records.clear();
    for (const MeshSegment& s : mesh.segments) {
        const VertexView &pa = views[s.a], &pb = views[s.b];
        if (!pa.visible || !pb.visible) continue;
        std::array<float, 3> c = shader.palette(s.value);
        if (s.highlight) {
            c = {std::clamp(0.55f * c[0] + 0.42f, 0.0f, 1.0f), std::clamp(0.55f * c[1] + 0.25f, 0.0f, 1.0f),
                 std::clamp(0.55f * c[2] + 0.45f, 0.0f, 1.0f)};
        }
        records.push_back(
            {total_order_key((pa.depth + pb.depth) / 2.0), pa.screen, pb.screen, opaque_color(c), s.width});
    }
    sort_far_to_near(records);
    for (const SegmentRecord& r : records) {
        painter.line(r.a, r.b, 2.3f * r.width, draw::fade(r.color, 0.22f));
        painter.line(r.a, r.b, r.width, r.color);
    }
}

void draw_points(draw::Painter& painter, const Shader& shader, const Mesh3D& mesh,
                 const std::vector<VertexView>& views, std::vector<PointRecord>& records) {
    records.clear();
    for (const MeshPoint& p : mesh.points) {
        const VertexView& pp = views[p.vertex];
        if (!pp.visible) continue;
        std::array<float, 3> c = shader.palette(mesh.vertices[p.vertex].value);
        for (float& x : c) x = 0.8f * x + 0.2f;
        records.push_back({total_order_key(pp.depth), pp.screen, opaque_color(c), p.radius});
    }
    sort_far_to_near(records);
    for (const PointRecord& r : records) {
        painter.circle_filled(r.p, 1.65f * r.radius, draw::fade(r.color, 0.24f));
        painter.circle_filled(r.p, r.radius, r.color);
        painter.circle(r.p, r.radius, 1.1f, POINT_OUTLINE);
        const float offset = -0.28f * r.radius; // specular dot towards the key light
        painter.circle_filled(r.p + draw::Vec2f{offset, offset}, std::max(0.34f * r.radius, 1.2f), WHITE);
    }
}

} // namespace

CameraFrame camera_frame(const Camera3D& camera) {
    const double ca = std::cos(camera.yaw), sa = std::sin(camera.yaw);
    const double cb = std::cos(camera.pitch), sb = std::sin(camera.pitch);
    CameraFrame f;
    f.eye = camera.target + Vec3{cb * ca, cb * sa, sb} * camera.distance;
    f.forward = normalised_or_up(camera.target - f.eye);
    f.right = {-sa, ca, 0};
    f.up = {ca * f.forward.z, sa * f.forward.z, -(ca * f.forward.x + sa * f.forward.y)};
    return f;
}

std::optional<Projection> project(const Camera3D& camera, Vec3 p, draw::Rect rect) {
    Projection out;
    if (!Projector(camera, rect)(p, out)) return std::nullopt;
    return out;
}

double units_per_point(const Camera3D& camera, draw::Rect rect) {
    // At the target, depth m is the camera's distance, and a length L there is drawn k L / m long.
    return camera.distance / Projector(camera, rect).k;
}

void orbit(Camera3D& camera, double dx, double dy) {
    camera.yaw -= 0.0085 * dx;
    camera.pitch = std::clamp(camera.pitch + 0.0085 * dy, -PITCH_LIMIT, PITCH_LIMIT);
}

void pan(Camera3D& camera, double dx, double dy) {
    const CameraFrame f = camera_frame(camera);
    const double s = 0.0018 * camera.distance;
    camera.target = camera.target + (f.up * dy - f.right * dx) * s;
}

void zoom(Camera3D& camera, double s) {
    if (s == 0.0) return;
    camera.distance = std::clamp(camera.distance * std::exp(-0.0015 * s), MIN_DISTANCE, MAX_DISTANCE);
}

std::optional<std::pair<double, double>> paint_scene(draw::Painter& painter, draw::Rect rect,
                                                     const Camera3D& camera, const Mesh3D& mesh,
                                                     const Guides4D* guides, double extent,
                                                     const RenderOptions& options) {
    draw::ClipScope clip(painter, rect);
    const int theme = clamp_theme(options.theme);
    const Projector proj(camera, rect);
    const double e = extent;

    // Guides first: they always lie behind the mesh.
    if (options.grid) draw_floor_grid(painter, proj, e, theme);
    if (options.box) draw_bounding_box(painter, proj, e, theme);
    if (options.axes) draw_axes(painter, proj, e, guides, options.axis_labels);
    if (options.tesseract_cage && guides) draw_tesseract_cage(painter, proj, *guides);

    SceneScratch& scratch = scene_scratch();
    project_vertices(proj, mesh, scratch.views);
    ValueRange range;
    gather_triangles(mesh, scratch, range);
    if (range.empty()) {
        if (options.gizmo) draw_orientation_gizmo(painter, camera, guides, theme, rect);
        return std::nullopt;
    }
    Shader shader;
    shader.set_range(range.vmin, range.vmax);
    shader.colormap = options.colormap;
    const Vec3 view = normalised_or_up(proj.frame.eye - camera.target);
    shader.half = normalised_or_up(view + KEY_LIGHT);
    // The 0.08 floor keeps a fully faded surface faintly visible.
    shader.alpha = static_cast<uint8_t>(std::round(std::clamp(options.opacity, 0.08f, 1.0f) * 255.0f));

    light(shader, mesh, scratch);
    draw_triangles(painter, mesh, options.wireframe, theme, scratch);
    draw_segments(painter, shader, mesh, scratch.views, scratch.segments);
    draw_points(painter, shader, mesh, scratch.views, scratch.points);
    const size_t triangles = mesh.triangles.size();
    release_if_oversized(scratch.views, mesh.vertices.size());
    release_if_oversized(scratch.shown, triangles);
    release_if_oversized(scratch.order, triangles);
    release_if_oversized(scratch.sort_a, triangles);
    release_if_oversized(scratch.sort_b, triangles);
    release_if_oversized(scratch.vertices, 3 * std::min(triangles, MAX_MESH_TRIANGLES));
    release_if_oversized(scratch.indices, 3 * std::min(triangles, MAX_MESH_TRIANGLES));
    release_if_oversized(scratch.segments, mesh.segments.size());
    release_if_oversized(scratch.points, mesh.points.size());

    if (options.gizmo) draw_orientation_gizmo(painter, camera, guides, theme, rect);
    return std::make_pair(shader.vmin, shader.vmax);
}

//-----------------------------------------------------------------------------
// [SECTION] Orientation gizmo
//-----------------------------------------------------------------------------

void draw_orientation_gizmo(draw::Painter& painter, const Camera3D& camera, const Guides4D* guides,
                            int theme, draw::Rect rect) {
    theme = clamp_theme(theme);
    const CameraFrame f = camera_frame(camera);
    const draw::Vec2f centre{rect.max_x - 48.0f, rect.min_y + 48.0f};
    painter.circle_filled(centre, 34.0f, draw::OVERLAY_FILL[theme]);
    painter.circle(centre, 34.0f, 1.0f, draw::CARD_STROKE[theme]);

    struct Direction {
        Vec3 e;
        draw::Rgba color;
        const char* label;
        double depth = 0;
    };
    std::array<Direction, 4> dirs{{{{1, 0, 0}, draw::ERROR_ROSE, "X"},
                                   {{0, 1, 0}, draw::ACCENT_GREEN, "Y"},
                                   {{0, 0, 1}, draw::ACCENT_SKY, "Z"},
                                   {{0, 0, 1}, draw::ACCENT_VIOLET, "W"}}};
    size_t count = 3;
    if (guides) {
        dirs[3].e = normalised_or_up(guides->w_direction);
        count = 4;
    }
    for (size_t i = 0; i < count; ++i) dirs[i].depth = dot(dirs[i].e, f.forward);
    // Farthest direction first so the nearer arms overlap it; ties keep X, Y, Z, W order.
    std::stable_sort(dirs.begin(), dirs.begin() + count,
                     [](const Direction& a, const Direction& b) { return a.depth > b.depth; });
    for (size_t i = 0; i < count; ++i) {
        const Direction& d = dirs[i];
        draw::Vec2f tip{static_cast<float>(centre.x + 23.0 * dot(d.e, f.right)),
                       static_cast<float>(centre.y - 23.0 * dot(d.e, f.up))};
        if (!std::isfinite(tip.x) || !std::isfinite(tip.y)) continue; // a camera with non-finite angles
        painter.line(centre, tip, 2.0f, d.color);
        painter.circle_filled(tip, 7.0f, d.color);
        painter.text(tip, draw::Anchor::CenterCenter, draw::Font::Monospace, 10.0f, GIZMO_LABEL, d.label);
    }
}

} // namespace render3d
