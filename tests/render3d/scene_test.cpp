#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "common/recording_painter.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/colormap.h"
#include "render3d/lighting.h"
#include "render3d/scene.h"
#include "render3d/surfaces.h"

using render3d::Camera3D;
using render3d::Mesh3D;
using render3d::RenderOptions;
using render3d::Vec3;
using testing_support::Call;
using testing_support::RecordingPainter;

namespace {

constexpr draw::Rect CANVAS{0, 0, 600, 400};
constexpr double PI = 3.141592653589793;

RenderOptions mesh_only() {
    RenderOptions o;
    o.axes = o.box = o.grid = o.gizmo = false;
    return o;
}

// A triangle given corner by corner; with no normals (all zero) it is shaded flat.
struct Corners {
    std::array<Vec3, 3> positions{};
    std::array<double, 3> values{};
    std::array<Vec3, 3> normals{};
};

// Adds a triangle, segment or point with vertices of its own.
void add(Mesh3D& mesh, const Corners& t) {
    const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    for (int c = 0; c < 3; ++c) mesh.vertices.push_back({t.positions[c], t.normals[c], t.values[c]});
    mesh.triangles.push_back({{first, first + 1, first + 2}});
}
void add_segment(Mesh3D& mesh, Vec3 a, Vec3 b, double value, float width, bool highlight = false) {
    const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({a, {}, value});
    mesh.vertices.push_back({b, {}, value});
    mesh.segments.push_back({first, first + 1, value, width, highlight});
}
void add_point(Mesh3D& mesh, Vec3 p, double value, float radius) {
    mesh.points.push_back({static_cast<uint32_t>(mesh.vertices.size()), radius});
    mesh.vertices.push_back({p, {}, value});
}

// A small triangle centred on `c`, facing +z.
Corners triangle_at(Vec3 c, double size = 0.1, double value = 0) {
    Corners t;
    t.positions = {c, c + Vec3{size, 0, 0}, c + Vec3{0, size, 0}};
    t.values = {value, value, value};
    return t;
}

float area2(const std::vector<draw::MeshVertex>& v, size_t first) {
    draw::Vec2f a = v[first].pos, b = v[first + 1].pos, c = v[first + 2].pos;
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

} // namespace

TEST(Projection, NearLimitIsExclusive) {
    // The target lies exactly `distance` in front of the eye.
    struct Case {
        double distance;
        bool visible;
    };
    for (Case c : {Case{0.15, false}, Case{0.150001, true}, Case{0.1, false}}) {
        Camera3D cam{0, 0, c.distance, {0, 0, 0}};
        EXPECT_EQ(render3d::project(cam, {0, 0, 0}, CANVAS).has_value(), c.visible) << c.distance;
    }
    // Behind the eye.
    EXPECT_FALSE(render3d::project(render3d::CAMERA3D_DEFAULT, {20, 20, 10}, CANVAS).has_value());
}

TEST(Projection, TargetAtCentreAndScaleFromShorterSide) {
    const Camera3D cam = render3d::CAMERA3D_DEFAULT;
    const auto frame = render3d::camera_frame(cam);
    for (draw::Rect rect :
         {draw::Rect{0, 0, 600, 400}, draw::Rect{100, 50, 700, 450}, draw::Rect{0, 0, 400, 600}}) {
        const draw::Vec2f c = rect.center();
        auto target = render3d::project(cam, cam.target, rect);
        ASSERT_TRUE(target);
        EXPECT_FLOAT_EQ(target->screen.x, c.x);
        EXPECT_FLOAT_EQ(target->screen.y, c.y);
        EXPECT_NEAR(target->depth, cam.distance, 1e-12);
        // One unit along right / up, at the target's depth: k / D points away (k = 0.92 * 400).
        const float step = static_cast<float>(368.0 / cam.distance);
        auto right = render3d::project(cam, cam.target + frame.right, rect);
        auto up = render3d::project(cam, cam.target + frame.up, rect);
        ASSERT_TRUE(right && up);
        EXPECT_NEAR(right->screen.x, c.x + step, 1e-3);
        EXPECT_NEAR(right->screen.y, c.y, 1e-3);
        EXPECT_NEAR(up->screen.x, c.x, 1e-3);
        EXPECT_NEAR(up->screen.y, c.y - step, 1e-3);
    }
}

TEST(Camera, FrameIsOrthonormalAndRightHanded) {
    for (double yaw : {0.0, 0.72, -2.5, 4.0}) {
        for (double pitch : {-1.52, 0.0, 0.46, 1.52}) {
            Camera3D cam{yaw, pitch, 7.0, {1, -2, 0.5}};
            auto f = render3d::camera_frame(cam);
            EXPECT_NEAR(render3d::length(f.eye - cam.target), 7.0, 1e-12);
            EXPECT_NEAR(f.eye.z - cam.target.z, 7.0 * std::sin(pitch), 1e-12);
            for (Vec3 v : {f.forward, f.right, f.up}) EXPECT_NEAR(render3d::length(v), 1.0, 1e-12);
            EXPECT_NEAR(render3d::dot(f.forward, f.right), 0.0, 1e-12);
            EXPECT_NEAR(render3d::dot(f.forward, f.up), 0.0, 1e-12);
            EXPECT_NEAR(render3d::dot(f.right, f.up), 0.0, 1e-12);
            // Screen x right, screen y up, forward into the screen; world z is never upside down.
            Vec3 back = render3d::cross(f.right, f.up);
            EXPECT_NEAR(render3d::dot(back, f.forward), -1.0, 1e-12);
            EXPECT_GE(f.up.z, 0.0);
        }
    }
}

TEST(Camera, OrbitPanZoomAndTheirLimits) {
    Camera3D cam = render3d::CAMERA3D_DEFAULT;
    render3d::orbit(cam, 100, 0);
    EXPECT_DOUBLE_EQ(cam.yaw, 0.72 - 0.85);
    render3d::orbit(cam, 0, 1e4);
    EXPECT_EQ(cam.pitch, 1.52);
    render3d::orbit(cam, 0, -1e5);
    EXPECT_EQ(cam.pitch, -1.52);

    cam = render3d::CAMERA3D_DEFAULT;
    render3d::zoom(cam, 0);
    EXPECT_EQ(cam.distance, 10.2);
    render3d::zoom(cam, 120);
    EXPECT_DOUBLE_EQ(cam.distance, 10.2 * std::exp(-0.18));
    render3d::zoom(cam, -1e5);
    EXPECT_EQ(cam.distance, 65.0);
    render3d::zoom(cam, 1e5);
    EXPECT_EQ(cam.distance, 1.8);

    // Dragging right moves the target left along the camera's right vector, scaled by distance.
    cam = render3d::CAMERA3D_DEFAULT;
    const auto f = render3d::camera_frame(cam);
    render3d::pan(cam, 50, -20);
    const Vec3 moved = cam.target;
    EXPECT_NEAR(render3d::dot(moved, f.right), -0.0018 * 10.2 * 50, 1e-12);
    EXPECT_NEAR(render3d::dot(moved, f.up), -0.0018 * 10.2 * 20, 1e-12);
    EXPECT_NEAR(render3d::dot(moved, f.forward), 0.0, 1e-12);
}

TEST(PaintScene, EmptyMeshDrawsGuidesAndGizmoOnly) {
    RecordingPainter p;
    RenderOptions o;
    o.box = false;
    auto range = render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, Mesh3D{}, nullptr, 4.5, o);
    EXPECT_FALSE(range);
    EXPECT_TRUE(p.meshes.empty());
    EXPECT_EQ(p.clips.size(), 1u) << "the canvas clip is popped again";

    const draw::Rgba grid = draw::fade(draw::GRID_LINE[0], 0.65f);
    auto count_lines = [&](float width, draw::Rgba color) {
        return std::count_if(p.lines.begin(), p.lines.end(),
                             [&](const auto& l) { return l.width == width && l.color == color; });
    };
    EXPECT_EQ(grid.a, 23);
    EXPECT_EQ(count_lines(1.0f, grid), 18);
    EXPECT_EQ(count_lines(1.6f, draw::fade(draw::ERROR_ROSE, 0.75f)), 1);
    EXPECT_EQ(count_lines(1.6f, draw::fade(draw::ACCENT_GREEN, 0.75f)), 1);
    EXPECT_EQ(count_lines(1.6f, draw::fade(draw::ACCENT_SKY, 0.75f)), 1);
    EXPECT_EQ(p.lines.size(), 18u + 3u + 3u); // grid, axes, gizmo arms

    // Gizmo disc in the top-right corner, then the arms farthest first: Z, Y, X for this camera.
    auto disc =
        std::find_if(p.circles.begin(), p.circles.end(), [](const auto& c) { return c.radius == 34.0f; });
    ASSERT_NE(disc, p.circles.end());
    EXPECT_FLOAT_EQ(disc->center.x, 552.0f);
    EXPECT_FLOAT_EQ(disc->center.y, 48.0f);
    EXPECT_EQ(disc->color, draw::OVERLAY_FILL[0]);
    ASSERT_EQ(p.texts.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.texts[i].size, 12.0f);
    EXPECT_EQ(p.texts[3].text, "Z");
    EXPECT_EQ(p.texts[4].text, "Y");
    EXPECT_EQ(p.texts[5].text, "X");
    // The Z arm points straight up the screen, foreshortened by the pitch.
    EXPECT_FLOAT_EQ(p.texts[3].pos.x, 552.0f);
    EXPECT_NEAR(p.texts[3].pos.y, 48.0 - 23.0 * std::cos(0.46), 1e-4);
    EXPECT_EQ(p.texts[3].anchor, draw::Anchor::CenterCenter);
    EXPECT_EQ(p.texts[3].color, draw::rgb(8, 12, 22));
}

TEST(PaintScene, AxisLabelsTakeTheGivenColoursAndAxesKeepTheirAccents) {
    RenderOptions o = mesh_only();
    o.axes = true;
    o.axis_labels = {draw::rgb(1, 2, 3), draw::rgb(4, 5, 6), draw::rgb(7, 8, 9), draw::rgb(10, 11, 12)};
    const render3d::Guides4D turned = poly4d::guides_4d(poly4d::ROTATION4D_DEFAULT, 2.0);
    RecordingPainter p;
    render3d::paint_scene(p, CANVAS, render3d::CAMERA4D_DEFAULT, Mesh3D{}, &turned, 2.0, o);
    const struct {
        const char* label;
        draw::Rgba text, axis;
    } AXES[] = {{"X", o.axis_labels[0], draw::ERROR_ROSE},
                {"Y", o.axis_labels[1], draw::ACCENT_GREEN},
                {"Z", o.axis_labels[2], draw::ACCENT_SKY},
                {"W", o.axis_labels[3], draw::ACCENT_VIOLET}};
    ASSERT_EQ(p.texts.size(), 4u);
    for (const auto& a : AXES) {
        auto text = std::find_if(p.texts.begin(), p.texts.end(), [&](const auto& t) { return t.text == a.label; });
        ASSERT_NE(text, p.texts.end()) << a.label;
        EXPECT_EQ(text->color, a.text) << a.label;
        // The dot at the axis's positive end, which the label sits beside, keeps the axis colour.
        EXPECT_EQ(std::count_if(p.circles.begin(), p.circles.end(), [&](const auto& c) { return c.color == a.axis; }),
                  1)
            << a.label;
    }
}

TEST(PaintScene, BoxEdgesAndExtentLabels) {
    RecordingPainter p;
    RenderOptions o = mesh_only();
    o.box = true;
    render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, Mesh3D{}, nullptr, 4.5, o);
    EXPECT_EQ(p.lines.size(), 12u);
    for (const auto& l : p.lines) EXPECT_EQ(l.color, draw::fade(draw::CARD_STROKE[0], 0.85f));
    ASSERT_EQ(p.texts.size(), 3u);
    auto corner = render3d::project(render3d::CAMERA3D_DEFAULT, {4.5, -4.5, -4.5}, CANVAS);
    EXPECT_EQ(p.texts[0].text, "+4.5");
    EXPECT_EQ(p.texts[0].anchor, draw::Anchor::LeftTop);
    EXPECT_FLOAT_EQ(p.texts[0].pos.x, corner->screen.x + 4);
    EXPECT_FLOAT_EQ(p.texts[0].pos.y, corner->screen.y + 4);
}

TEST(PaintScene, ValueRangeSkipsNonFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    Mesh3D mesh;
    for (double v : {1.0, nan, inf, 3.0, -inf}) add_segment(mesh, {0, 0, 0}, {1, 0, 0}, v, 1.0f);
    RecordingPainter p;
    auto range =
        render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, mesh_only());
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 1.0);
    EXPECT_EQ(range->second, 3.0);

    // Nothing finite: no range, the mesh is not drawn, the gizmo still is.
    Mesh3D unknown;
    add_point(unknown, {0, 0, 0}, nan, 4.0f);
    Corners t = triangle_at({0, 0, 0});
    t.values = {nan, inf, nan};
    add(unknown, t);
    RecordingPainter q;
    RenderOptions o = mesh_only();
    o.gizmo = true;
    EXPECT_FALSE(render3d::paint_scene(q, CANVAS, render3d::CAMERA3D_DEFAULT, unknown, nullptr, 4.5, o));
    EXPECT_TRUE(q.meshes.empty());
    EXPECT_EQ(q.texts.size(), 3u);
}

TEST(PaintScene, DrawOrderAndFlatColours) {
    // One of each primitive, all with the same value: the range collapses and every colour is
    // the palette's first stop (15, 71, 163).
    Mesh3D mesh;
    add(mesh, triangle_at({0, 0, 0}, 0.5, 2.0));
    add_segment(mesh, {0, 0, 1}, {1, 0, 1}, 2.0, 2.0f);
    add_segment(mesh, {0, 0, 1.5}, {1, 0, 1.5}, 2.0, 2.0f, true);
    add_point(mesh, {0, 0, 2}, 2.0, 10.0f);
    RenderOptions o = mesh_only();
    o.wireframe = true;
    RecordingPainter p;
    auto range = render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, o);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 2.0);
    EXPECT_EQ(range->second, 2.0);

    const std::vector<Call> expected = {Call::Mesh,   Call::Line,   Call::Line,   Call::Line,
                                        Call::Line,   Call::Line,   Call::Line,   Call::Line,
                                        Call::Circle, Call::Circle, Call::Circle, Call::Circle};
    EXPECT_EQ(p.order, expected);
    ASSERT_EQ(p.lines.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(p.lines[i].width, 0.6f);
        EXPECT_EQ(p.lines[i].color, draw::rgba(220, 238, 255, 22));
    }
    // Segments: the farther (plain, lower) one first; halo then line.
    const draw::Rgba plain = draw::rgb(15, 71, 163), tinted = draw::rgb(115, 103, 204);
    EXPECT_FLOAT_EQ(p.lines[3].width, 4.6f);
    EXPECT_EQ(p.lines[3].color, draw::rgba(15, 71, 163, 56));
    EXPECT_FLOAT_EQ(p.lines[4].width, 2.0f);
    EXPECT_EQ(p.lines[4].color, plain);
    EXPECT_EQ(p.lines[5].color, draw::rgba(115, 103, 204, 56));
    EXPECT_EQ(p.lines[6].color, tinted);

    // Point: halo, disc, outline, specular dot.
    ASSERT_EQ(p.circles.size(), 4u);
    const draw::Vec2f c = p.circles[1].center;
    EXPECT_FLOAT_EQ(p.circles[0].radius, 16.5f);
    EXPECT_EQ(p.circles[0].color, draw::rgba(63, 108, 181, 61));
    EXPECT_TRUE(p.circles[1].filled);
    EXPECT_EQ(p.circles[1].color, draw::rgb(63, 108, 181));
    EXPECT_FALSE(p.circles[2].filled);
    EXPECT_FLOAT_EQ(p.circles[2].width, 1.1f);
    EXPECT_EQ(p.circles[2].color, draw::rgba(15, 23, 42, 190));
    EXPECT_FLOAT_EQ(p.circles[3].radius, 3.4f);
    EXPECT_FLOAT_EQ(p.circles[3].center.x, c.x - 2.8f);
    EXPECT_FLOAT_EQ(p.circles[3].center.y, c.y - 2.8f);
    EXPECT_EQ(p.circles[3].color, draw::rgb(255, 255, 255));

    // Small points keep a visible specular dot.
    Mesh3D small;
    add_point(small, {0, 0, 0}, 0.0, 2.0f);
    RecordingPainter q;
    render3d::paint_scene(q, CANVAS, render3d::CAMERA3D_DEFAULT, small, nullptr, 4.5, mesh_only());
    EXPECT_FLOAT_EQ(q.circles[3].radius, 1.2f);
}

TEST(PaintScene, LightingAndOpacity) {
    // Seen from straight above: V = (0, 0, 1). Palette stop 0 lit with normal (0, 0, 1) is
    // diffuse 0.8272 plus specular 0.0771 -> (32, 78, 154); normal (1, 0, 0) gets (11, 52, 120).
    const Camera3D above{0, PI / 2, 10, {0, 0, 0}};
    struct Case {
        Vec3 normal;
        draw::Rgba rgb;
    };
    for (Case c : {Case{{0, 0, 1}, draw::rgb(32, 78, 154)}, Case{{0, 0, -1}, draw::rgb(32, 78, 154)},
                   Case{{1, 0, 0}, draw::rgb(11, 52, 120)}}) {
        Corners t = triangle_at({0, 0, 0});
        t.normals = {c.normal, c.normal, c.normal};
        Mesh3D mesh;
        add(mesh, t);
        RecordingPainter p;
        RenderOptions o = mesh_only();
        o.opacity = 1.0f;
        render3d::paint_scene(p, CANVAS, above, mesh, nullptr, 4.5, o);
        ASSERT_EQ(p.meshes.size(), 1u);
        for (const auto& v : p.meshes[0].vertices) EXPECT_EQ(v.color, c.rgb);
    }

    // Opacity is floored at 0.08 (alpha 20) and rounded half away from zero.
    struct Alpha {
        float opacity;
        uint8_t alpha;
    };
    for (Alpha a :
         {Alpha{0.0f, 20}, Alpha{-1.0f, 20}, Alpha{0.5f, 128}, Alpha{1.0f, 255}, Alpha{3.0f, 255}}) {
        Mesh3D mesh;
        add(mesh, triangle_at({0, 0, 0}));
        RecordingPainter p;
        RenderOptions o = mesh_only();
        o.opacity = a.opacity;
        render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, o);
        ASSERT_EQ(p.meshes.size(), 1u);
        for (const auto& v : p.meshes[0].vertices) EXPECT_EQ(v.color.a, a.alpha) << a.opacity;
    }
}

TEST(PaintScene, FlatShadingUsesFaceNormalAndMeanValue) {
    // A smooth triangle with normals (0, 0, 1) and value 3 is the reference. Flat triangles in the
    // xy plane (either winding) and a degenerate one (collinear corners, fallback normal
    // (0, 0, 1)) whose values average 3 must match it. Segments at 0 and 6 pin the range.
    auto paint_one = [](const Corners& t) {
        Mesh3D mesh;
        add(mesh, t);
        add_segment(mesh, {0, 0, 0}, {0.1, 0, 0}, 0.0, 1.0f);
        add_segment(mesh, {0, 0, 0}, {0.1, 0, 0}, 6.0, 1.0f);
        RecordingPainter p;
        render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, mesh_only());
        return p.meshes.at(0).vertices;
    };
    Corners smooth = triangle_at({0, 0, 0}, 0.5, 3.0);
    smooth.normals = {Vec3{0, 0, 1}, Vec3{0, 0, 1}, Vec3{0, 0, 1}};
    const draw::Rgba reference = paint_one(smooth)[0].color;

    Corners ccw = triangle_at({0, 0, 0}, 0.5);
    ccw.values = {0.0, 3.0, 6.0};
    Corners cw = ccw;
    std::swap(cw.positions[1], cw.positions[2]);
    Corners collinear = ccw;
    collinear.positions = {Vec3{0, 0, 0}, Vec3{0.5, 0.5, 0.5}, Vec3{1, 1, 1}};
    // A corner without a normal makes the whole triangle flat.
    Corners half_smooth = ccw;
    half_smooth.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 0}};
    for (const Corners& t : {ccw, cw, collinear, half_smooth}) {
        for (const auto& v : paint_one(t)) EXPECT_EQ(v.color, reference);
    }
}

TEST(PaintScene, HiddenCornerHidesThePrimitive) {
    // The default eye sits at about (6.8, 6.0, 4.5); a corner beyond it is behind the camera.
    const Vec3 behind{20, 20, 10};
    Mesh3D mesh;
    Corners t = triangle_at({0, 0, 0});
    t.positions[2] = behind;
    add(mesh, t);
    add_segment(mesh, {0, 0, 0}, behind, 1.0, 1.0f);
    add_point(mesh, behind, 1.0, 3.0f);
    RecordingPainter p;
    EXPECT_TRUE(
        render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, mesh_only()));
    EXPECT_TRUE(p.order.empty());
}

TEST(PaintScene, FarToNearOrder) {
    // Equal world shapes at different distances along the view axis: farther ones are smaller on
    // screen, so drawing far to near means growing screen sizes.
    const Camera3D cam = render3d::CAMERA3D_DEFAULT;
    const auto f = render3d::camera_frame(cam);
    Mesh3D mesh;
    for (double s : {-3.0, 2.0, 0.0, -1.0, 4.0, 1.0, 3.0}) {
        const Vec3 c = f.forward * s;
        Corners t;
        t.positions = {c, c + f.right * 0.3, c + f.up * 0.3};
        add(mesh, t);
        add_segment(mesh, c, c + f.right * 0.3, 0.0, 1.0f);
        add_point(mesh, c + f.right * (0.1 * s), s, 1.0f);
    }
    RecordingPainter p;
    render3d::paint_scene(p, CANVAS, cam, mesh, nullptr, 4.5, mesh_only());
    ASSERT_EQ(p.meshes.size(), 1u);
    const auto& v = p.meshes[0].vertices;
    ASSERT_EQ(v.size(), 21u);
    for (size_t i = 3; i < v.size(); i += 3) EXPECT_LT(area2(v, i - 3), area2(v, i)) << i / 3;

    ASSERT_EQ(p.lines.size(), 14u);
    auto len = [](const auto& l) { return std::hypot(l.b.x - l.a.x, l.b.y - l.a.y); };
    for (size_t i = 2; i < p.lines.size(); i += 2) EXPECT_LT(len(p.lines[i - 1]), len(p.lines[i + 1]));

    // Points sit on the view axis, nudged sideways in proportion to s: their screen x grows with
    // s, so far-to-near means falling x. The disc is the second circle of each point.
    ASSERT_EQ(p.circles.size(), 28u);
    for (size_t i = 5; i < p.circles.size(); i += 4)
        EXPECT_GT(p.circles[i - 4].center.x, p.circles[i].center.x);
}

TEST(PaintScene, TrianglesSplitIntoMeshesOf16000) {
    Mesh3D mesh;
    mesh.triangles.reserve(40000);
    for (int i = 0; i < 40000; ++i) {
        add(mesh, triangle_at({(i % 200) * 0.01 - 1.0, (i / 200) * 0.01 - 1.0, 0}, 0.01, i));
    }
    RecordingPainter p;
    render3d::paint_scene(p, CANVAS, render3d::CAMERA3D_DEFAULT, mesh, nullptr, 4.5, mesh_only());
    ASSERT_EQ(p.meshes.size(), 3u);
    const size_t sizes[3] = {16000, 16000, 8000};
    for (int m = 0; m < 3; ++m) {
        const auto& rec = p.meshes[m];
        EXPECT_EQ(rec.vertices.size(), 3 * sizes[m]);
        ASSERT_EQ(rec.indices.size(), 3 * sizes[m]);
        // No shared vertices: index k names vertex k.
        for (size_t k = 0; k < rec.indices.size(); ++k) ASSERT_EQ(rec.indices[k], k);
    }
}

TEST(PaintScene, RotationAddsWAxisCageAndGizmoArm) {
    // Without a rotation the cage switch does nothing and there is no W.
    RenderOptions o = mesh_only();
    o.axes = o.tesseract_cage = o.gizmo = true;
    RecordingPainter plain;
    render3d::paint_scene(plain, CANVAS, render3d::CAMERA4D_DEFAULT, Mesh3D{}, nullptr, 2.0, o);
    EXPECT_EQ(plain.lines.size(), 3u + 3u);

    const render3d::Guides4D turned = poly4d::guides_4d(poly4d::ROTATION4D_DEFAULT, 2.0);
    RecordingPainter p;
    render3d::paint_scene(p, CANVAS, render3d::CAMERA4D_DEFAULT, Mesh3D{}, &turned, 2.0, o);
    auto w_axis = std::find_if(p.lines.begin(), p.lines.end(), [](const auto& l) { return l.width == 1.8f; });
    ASSERT_NE(w_axis, p.lines.end());
    EXPECT_EQ(w_axis->color, draw::fade(draw::ACCENT_VIOLET, 0.85f));
    EXPECT_EQ(std::count_if(p.texts.begin(), p.texts.end(), [](const auto& t) { return t.text == "W"; }), 2);
    EXPECT_EQ(std::count_if(p.lines.begin(), p.lines.end(), [](const auto& l) { return l.width == 1.15f; }),
              32);

    // With every angle zero the rotated w of each cage vertex is +-h, so edges at w = +h take the
    // violet end of the blend, edges at w = -h the sky end, and the 8 edges along w the fixed violet.
    const render3d::Guides4D still = poly4d::guides_4d(poly4d::Rotation4D{0, 0, 0, 0, 0, 0, 4.2}, 2.0);
    RecordingPainter q;
    o.axes = o.gizmo = false;
    render3d::paint_scene(q, CANVAS, render3d::CAMERA4D_DEFAULT, Mesh3D{}, &still, 2.0, o);
    ASSERT_EQ(q.lines.size(), 32u);
    auto count = [&](draw::Rgba c) {
        return std::count_if(q.lines.begin(), q.lines.end(), [&](const auto& l) { return l.color == c; });
    };
    EXPECT_EQ(count(draw::rgba(192, 132, 252, 95)), 8);
    EXPECT_EQ(count(draw::rgba(226, 134, 248, 95)), 12);
    EXPECT_EQ(count(draw::rgba(56, 189, 248, 95)), 12);
}

//-----------------------------------------------------------------------------
// The optimised triangle pass against the plain one
//-----------------------------------------------------------------------------

namespace {

// The triangle pass written the plain way: project, light every corner one at a time with the
// reference model (Shader::shade), sort whole records far to near with std::sort, emit chunks of
// 16000. paint_scene batches, vectorises and radix-sorts, yet must paint these same bytes; that
// includes the order of equal depths, which is pinned to std::sort's so frames look exactly as before.
struct PlainScene {
    std::vector<draw::MeshVertex> vertices; // all chunks, in order
    std::vector<size_t> chunk_sizes;       // triangles per painter mesh
    std::vector<testing_support::RecLine> wireframe;
};

PlainScene plain_triangle_pass(const Mesh3D& mesh, const Camera3D& cam, const RenderOptions& o) {
    auto unit_or_up = [](Vec3 v) {
        const double len = render3d::length(v);
        return len > 1e-12 ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0, 0, 1};
    };
    double vmin = INFINITY, vmax = -INFINITY;
    for (size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int c = 0; c < 3; ++c)
            if (const double v = mesh.corner(t, c).value; std::isfinite(v))
                vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    render3d::Shader shader;
    shader.set_range(vmin, vmax);
    shader.colormap = o.colormap;
    shader.half = unit_or_up(unit_or_up(render3d::camera_frame(cam).eye - cam.target) + render3d::KEY_LIGHT);
    shader.alpha = static_cast<uint8_t>(std::round(std::clamp(o.opacity, 0.08f, 1.0f) * 255.0f));
    auto shade = [&](Vec3 n, double v) { return shader.shade(n, v); };

    struct Record {
        double depth;
        std::array<draw::MeshVertex, 3> v;
    };
    std::vector<Record> records;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const render3d::Vertex3D &a = mesh.corner(t, 0), &b = mesh.corner(t, 1), &c = mesh.corner(t, 2);
        const render3d::Vertex3D* corner[3] = {&a, &b, &c};
        std::array<std::optional<render3d::Projection>, 3> p;
        for (int k = 0; k < 3; ++k) p[k] = render3d::project(cam, corner[k]->position, CANVAS);
        if (!p[0] || !p[1] || !p[2]) continue;
        Record r{(p[0]->depth + p[1]->depth + p[2]->depth) / 3.0, {}};
        const Vec3 face = unit_or_up(render3d::cross(b.position - a.position, c.position - a.position));
        const double mean = (a.value + b.value + c.value) / 3.0;
        const bool smooth = has_normal(a) && has_normal(b) && has_normal(c);
        for (int k = 0; k < 3; ++k)
            r.v[k] = {p[k]->screen, smooth ? shade(corner[k]->normal, corner[k]->value) : shade(face, mean)};
        records.push_back(r);
    }
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.depth > b.depth; });

    PlainScene out;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i % 16000 == 0) out.chunk_sizes.push_back(0);
        ++out.chunk_sizes.back();
        for (const draw::MeshVertex& v : records[i].v) out.vertices.push_back(v);
        if (o.wireframe) {
            const draw::Rgba edge = o.theme == 2 ? draw::rgba(20, 35, 65, 28) : draw::rgba(220, 238, 255, 22);
            for (int c = 0; c < 3; ++c)
                out.wireframe.push_back({records[i].v[c].pos, records[i].v[(c + 1) % 3].pos, 0.6f, edge});
        }
    }
    return out;
}

// Random triangles in the scene cube with random unit normals (or none) and values.
std::vector<Corners> random_triangles(std::mt19937& rng, size_t count, double size, bool smooth) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Corners> out;
    for (size_t i = 0; i < count; ++i) {
        const Vec3 c{3 * unit(rng), 3 * unit(rng), 3 * unit(rng)};
        Corners t;
        for (int k = 0; k < 3; ++k) {
            t.positions[k] = c + Vec3{size * unit(rng), size * unit(rng), size * unit(rng)};
            const Vec3 n{unit(rng), unit(rng), unit(rng)};
            if (smooth) t.normals[k] = n * (1.0 / render3d::length(n));
            t.values[k] = 4 * unit(rng) + 1;
        }
        out.push_back(t);
    }
    return out;
}

Mesh3D mesh_of(const std::vector<Corners>& triangles) {
    Mesh3D mesh;
    for (const Corners& t : triangles) add(mesh, t);
    return mesh;
}

} // namespace

TEST(PaintScene, TrianglePassPaintsWhatThePlainPassPaints) {
    std::mt19937 rng(20240611);
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();

    // Smooth, with holes in the values (NaN and infinite values are lit with a NaN palette colour).
    std::vector<Corners> smooth = random_triangles(rng, 3000, 0.3, true);
    smooth[5].values = {nan, 1.0, inf};
    smooth[9].values = {-inf, -inf, -inf};
    // Flat, with collinear corners (normal (0, 0, 1)) and corners behind the eye.
    std::vector<Corners> flat = random_triangles(rng, 600, 0.5, false);
    flat[3].positions = {Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2}};
    flat[4].positions[1] = {20, 20, 10};
    for (const Corners& t : random_triangles(rng, 600, 0.5, true)) flat.push_back(t);
    // Coincident triangles in different colours: equal depths whose order shows.
    std::vector<Corners> tied = random_triangles(rng, 1500, 0.3, true);
    for (size_t i = 0; i < 1500; ++i) {
        Corners twin = tied[i];
        twin.values = {-3.0, -3.0, -3.0};
        tied.push_back(twin);
    }
    // Collapsed triangles at one point with one normal and value (an isosurface through a grid
    // point where F is exactly 0): equal depths that paint identically.
    std::vector<Corners> collapsed = random_triangles(rng, 2000, 0.3, true);
    for (int i = 0; i < 40; ++i) {
        Corners dot;
        dot.positions = {Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 0, 0}};
        dot.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 1, 0}};
        collapsed.insert(collapsed.begin() + 37 * i, dot);
    }
    // More than one painter mesh.
    const std::vector<Corners> large = random_triangles(rng, 17000, 0.05, true);
    // Shared vertices, as the meshers make them: an isosurface through grid points where F is exactly
    // 0, and flat faces sharing their corners (the struts taken away: the plain pass has no segments).
    auto parsed = expr::parse("x^2 + y^2 + z^2 - 4");
    ASSERT_TRUE(expr::is_ok(parsed));
    const Mesh3D sphere = render3d::isosurface(expr::value_of(parsed), {}, 24, 4.0);
    Mesh3D crystal =
        poly4d::polytope_mesh(poly4d::build_polytope(2, 1.3, 0), poly4d::ROTATION4D_DEFAULT, true, false);
    crystal.segments.clear();
    const Mesh3D smooth_mesh = mesh_of(smooth), flat_mesh = mesh_of(flat), tied_mesh = mesh_of(tied),
                 collapsed_mesh = mesh_of(collapsed), large_mesh = mesh_of(large);

    struct Case {
        const char* name;
        const Mesh3D* mesh;
        float opacity;
        uint8_t colormap, theme;
        bool wireframe;
    };
    const Case cases[] = {
        {"smooth", &smooth_mesh, 0.92f, 0, 0, false},
        {"smooth faded", &smooth_mesh, 0.0f, 3, 1, false},
        {"flat", &flat_mesh, 0.6f, 1, 2, true},
        {"tied", &tied_mesh, 1.0f, 2, 0, true},
        {"collapsed", &collapsed_mesh, 0.92f, 4, 0, false},
        {"large", &large_mesh, 0.92f, 0, 0, false},
        {"sphere", &sphere, 0.92f, 1, 0, true},
        {"crystal", &crystal, 0.34f, 2, 2, true},
    };
    for (const Case& c : cases) {
        RenderOptions o = mesh_only();
        o.opacity = c.opacity;
        o.colormap = c.colormap;
        o.theme = c.theme;
        o.wireframe = c.wireframe;
        for (const Camera3D& cam : {render3d::CAMERA3D_DEFAULT, Camera3D{2.5, -0.3, 6.0, {0.5, 0, 0}}}) {
            const PlainScene want = plain_triangle_pass(*c.mesh, cam, o);
            RecordingPainter p;
            render3d::paint_scene(p, CANVAS, cam, *c.mesh, nullptr, 4.5, o);
            ASSERT_EQ(p.meshes.size(), want.chunk_sizes.size()) << c.name;
            size_t next = 0;
            for (size_t m = 0; m < p.meshes.size(); ++m) {
                const auto& got = p.meshes[m].vertices;
                ASSERT_EQ(got.size(), 3 * want.chunk_sizes[m]) << c.name;
                for (size_t k = 0; k < got.size(); ++k, ++next) {
                    const draw::MeshVertex& w = want.vertices[next];
                    ASSERT_TRUE(got[k].pos.x == w.pos.x && got[k].pos.y == w.pos.y && got[k].color == w.color)
                        << c.name << ": vertex " << next;
                }
            }
            ASSERT_EQ(p.lines.size(), want.wireframe.size()) << c.name;
            for (size_t k = 0; k < p.lines.size(); ++k) {
                const auto &got = p.lines[k], &w = want.wireframe[k];
                ASSERT_TRUE(got.a.x == w.a.x && got.a.y == w.a.y && got.b.x == w.b.x && got.b.y == w.b.y &&
                            got.width == w.width && got.color == w.color)
                    << c.name << ": edge " << k;
            }
        }
    }
}
