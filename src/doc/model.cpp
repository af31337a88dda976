// The setting table and the clamping of documents (see model.h).
#include "doc/model.h"

#include <algorithm>
#include <cmath>

#include "render3d/colormap.h"

namespace doc {

// Equality field by field. The cameras go through same_camera, which compares yaw, pitch, distance
// and the three target coordinates. The rotation's six angles and its distance are compared
// directly. Doubles compare with ==, so a NaN in any field makes two Views unequal, even a copy of
// the same Views.
bool Views::operator==(const Views& o) const {
    auto same_camera = [](const render3d::Camera3D& p, const render3d::Camera3D& q) {
        return p.yaw == q.yaw && p.pitch == q.pitch && p.distance == q.distance && p.target.x == q.target.x &&
               p.target.y == q.target.y && p.target.z == q.target.z;
    };
    const poly4d::Rotation4D &r = rotation4d, &q = o.rotation4d;
    return view2d.cx == o.view2d.cx && view2d.cy == o.view2d.cy && view2d.scale == o.view2d.scale &&
           same_camera(camera3d, o.camera3d) && same_camera(camera4d, o.camera4d) && r.xw == q.xw &&
           r.yw == q.yw && r.zw == q.zw && r.xy == q.xy && r.xz == q.xz && r.yz == q.yz &&
           r.distance == q.distance && auto_rotate == o.auto_rotate && sweep_dir == o.sweep_dir;
}

namespace {

// One row of the setting table. It holds the slider's fixed range, whether the value is a whole
// number (rounded by clamp_setting, stored in an int by put_setting) and whether a change counts
// as an undo step. Rows that leave the flags out are real-valued undo steps.
struct SettingInfo {
    Range range;
    bool integer = false;
    bool undo_step = true;
};

// The fixed ranges; setting_range adjusts a few of them from the model. Setting::Count gives the
// empty Range {0, 0}.
SettingInfo setting_info(Setting setting) {
    constexpr double PI = expr::PI, FOUR_PI = 4.0 * expr::PI;
    switch (setting) {
    // t, like the rotation angles and Depth4D below, is continuous and is no undo step.
    case Setting::T: return {{0.0, 30.0}, false, false};
    case Setting::A:
    case Setting::B:
    case Setting::C: return {{-5.0, 5.0}};
    case Setting::Speed: return {{0.1, 4.0}};
    case Setting::ThetaMax: return {{PI, 12.0 * PI}};
    case Setting::UMax2D: return {{PI, 8.0 * PI}};
    case Setting::IntegralLower:
    case Setting::IntegralUpper: return {{-10.0, 10.0}};
    case Setting::Bounds3D: return {{1.2, 10.0}};
    // Integer ranges have whole ends, so rounding after clamping cannot leave them. For example, a
    // surface grid of 100 becomes 96.
    case Setting::SurfaceGrid: return {{20, 96}, true};
    case Setting::VoxelGrid: return {{12, 36}, true};
    case Setting::UMax3D:
    case Setting::VMax3D: return {{1.0, FOUR_PI}};
    case Setting::Radius: return {{0.6, 2.4}};
    case Setting::Explode: return {{0.0, 0.65}};
    case Setting::UMax4D:
    case Setting::VMax4D: return {{1.0, FOUR_PI}};
    case Setting::MeshGrid4D: return {{16, 72}, true};
    case Setting::WSlice: return {{-2.6, 2.6}};
    case Setting::Bounds4D: return {{1.2, 6.0}};
    case Setting::VoxelGrid4D: return {{12, 32}, true};
    case Setting::RotXW:
    case Setting::RotYW:
    case Setting::RotZW:
    case Setting::RotXY:
    case Setting::RotXZ:
    case Setting::RotYZ: return {{-PI, PI}, false, false};
    case Setting::Depth4D: return {{1.8, 9.0}, false, false};
    case Setting::FaceOpacity: return {{0.12, 1.0}};
    case Setting::Count: break;
    }
    return {};
}

// Where a setting is stored: one of the three.
struct Field {
    double* number = nullptr;
    int* integer = nullptr;
    float* single = nullptr;
};

// The storage of one setting in the model or the views. Brace position picks the member: first for
// doubles, second for ints (after a nullptr), third for the float opacity. Setting::Count leaves
// all three null, so get_setting gives 0 and put_setting writes nothing.
Field field(Model& m, Views& v, Setting setting) {
    poly4d::Rotation4D& r = v.rotation4d;
    switch (setting) {
    case Setting::T: return {&m.t};
    case Setting::A: return {&m.a};
    case Setting::B: return {&m.b};
    case Setting::C: return {&m.c};
    case Setting::Speed: return {&m.speed};
    case Setting::ThetaMax: return {&m.theta_max};
    case Setting::UMax2D: return {&m.u_max_2d};
    case Setting::IntegralLower: return {&m.integral_a};
    case Setting::IntegralUpper: return {&m.integral_b};
    case Setting::Bounds3D: return {&m.extent3d};
    case Setting::SurfaceGrid: return {nullptr, &m.surface_grid};
    case Setting::VoxelGrid: return {nullptr, &m.voxel_grid};
    case Setting::UMax3D: return {&m.u_max_3d};
    case Setting::VMax3D: return {&m.v_max_3d};
    case Setting::Radius: return {&m.radius_a};
    case Setting::Explode: return {&m.explode};
    case Setting::UMax4D: return {&m.u_max_4d};
    case Setting::VMax4D: return {&m.v_max_4d};
    case Setting::MeshGrid4D: return {nullptr, &m.mesh_grid4d};
    case Setting::WSlice: return {&m.w_slice};
    case Setting::Bounds4D: return {&m.extent4d};
    case Setting::VoxelGrid4D: return {nullptr, &m.voxel_grid4d};
    case Setting::RotXW: return {&r.xw};
    case Setting::RotYW: return {&r.yw};
    case Setting::RotZW: return {&r.zw};
    case Setting::RotXY: return {&r.xy};
    case Setting::RotXZ: return {&r.xz};
    case Setting::RotYZ: return {&r.yz};
    case Setting::Depth4D: return {&r.distance};
    case Setting::FaceOpacity: return {nullptr, nullptr, &m.face_opacity};
    case Setting::Count: break;
    }
    return {};
}

// NaN fails v >= lo and so yields lo. +inf yields hi and -inf yields lo. With {0.1, 4.0}, 5 gives
// 4 and 0 gives 0.1.
double clamped(double v, Range r) { return v >= r.lo ? std::min(v, r.hi) : r.lo; } // NaN gives the low end

} // namespace

// Starts from the table, then follows the model. With w_slice_range 2.6, WSlice runs over [-2.6,
// 2.6]. In the Complex representation the 4D mesh grid tops out at 68, and the 4D bounds' low end
// moves from 1.2 to 1.0.
Range setting_range(const Model& m, Setting setting) {
    Range r = setting_info(setting).range;
    switch (setting) {
    case Setting::WSlice: r = {-m.w_slice_range, m.w_slice_range}; break;
    case Setting::MeshGrid4D:
        if (m.rep4d == Rep4D::Complex) r.hi = 68;
        break;
    case Setting::Bounds4D:
        if (m.rep4d == Rep4D::Complex) r.lo = 1.0;
        break;
    default: break;
    }
    return r;
}

bool setting_is_integer(Setting setting) { return setting_info(setting).integer; }

bool setting_is_undo_step(Setting setting) { return setting_info(setting).undo_step; }

double get_setting(const Model& m, const Views& v, Setting setting) {
    // The field picker is shared with put_setting; nothing is written here.
    const Field f = field(const_cast<Model&>(m), const_cast<Views&>(v), setting);
    // Checked in the order field fills the members; the int and the float are widened to double.
    if (f.number) return *f.number;
    if (f.integer) return *f.integer;
    if (f.single) return *f.single;
    return 0.0;
}

// Integers round to nearest with halves away from zero, so 60.5 is stored as 61. Out-of-range
// values are stored unchanged.
void put_setting(Model& m, Views& v, Setting setting, double value) {
    const Field f = field(m, v, setting);
    if (f.number) *f.number = value;
    else if (f.integer) *f.integer = static_cast<int>(std::lround(value));
    else if (f.single) *f.single = static_cast<float>(value);
}

// Clamps first, then rounds the integer settings. For VoxelGrid, 40.7 gives 36 and 20.4 gives 20.
double clamp_setting(const Model& m, Setting setting, double value) {
    value = clamped(value, setting_range(m, setting));
    return setting_is_integer(setting) ? std::round(value) : value;
}

// These three ranges read m.rep4d and m.w_slice_range. Call this after either changes, or the
// stored values may sit outside their new ranges.
void clamp_dependent_settings(Model& m) {
    m.mesh_grid4d = static_cast<int>(clamp_setting(m, Setting::MeshGrid4D, m.mesh_grid4d));
    m.extent4d = clamp_setting(m, Setting::Bounds4D, m.extent4d);
    m.w_slice = clamp_setting(m, Setting::WSlice, m.w_slice);
}

plot2d::View2D clamp_view2d(plot2d::View2D view) {
    // A non-finite centre coordinate goes to 0. The scale is held to VIEW2D_SCALE, and a NaN scale
    // becomes 4.
    auto centre = [](double c) { return std::isfinite(c) ? std::clamp(c, -VIEW2D_CENTER_LIMIT, VIEW2D_CENTER_LIMIT) : 0.0; };
    return plot2d::View2D{centre(view.cx), centre(view.cy), clamped(view.scale, VIEW2D_SCALE)};
}

// A non-finite yaw, pitch or distance takes the fallback's value before clamping, and a non-finite
// target coordinate becomes 0. Yaw keeps any finite value and is not wrapped.
render3d::Camera3D clamp_camera(render3d::Camera3D camera, const render3d::Camera3D& fallback) {
    auto finite_or = [](double v, double other) { return std::isfinite(v) ? v : other; };
    camera.yaw = finite_or(camera.yaw, fallback.yaw);
    camera.pitch = std::clamp(finite_or(camera.pitch, fallback.pitch), -render3d::PITCH_LIMIT, render3d::PITCH_LIMIT);
    camera.distance =
        std::clamp(finite_or(camera.distance, fallback.distance), render3d::MIN_DISTANCE, render3d::MAX_DISTANCE);
    auto target = [&](double c) { return std::clamp(finite_or(c, 0.0), -CAMERA_TARGET_LIMIT, CAMERA_TARGET_LIMIT); };
    camera.target = render3d::Vec3{target(camera.target.x), target(camera.target.y), target(camera.target.z)};
    return camera;
}

void clamp_to_ranges(Document& d) {
    Model& m = d.model;
    Views& v = d.views;
    // The enums are unsigned, so only the top needs holding: an index past the last becomes the
    // last.
    m.dimension = static_cast<Dimension>(std::min<int>(static_cast<int>(m.dimension), DIMENSION_COUNT - 1));
    m.theme = static_cast<Theme>(std::min<int>(static_cast<int>(m.theme), THEME_COUNT - 1));
    m.rep4d = static_cast<Rep4D>(std::min<int>(static_cast<int>(m.rep4d), REP4D_COUNT - 1));
    m.polytope = static_cast<uint8_t>(std::min<int>(m.polytope, POLYTOPE_COUNT - 1));
    m.colormap = static_cast<uint8_t>(std::min<int>(m.colormap, render3d::COLORMAP_COUNT - 1));
    // The slider of w runs over ±w_slice_range: that range first.
    m.w_slice_range = clamped(m.w_slice_range, W_SLICE_RANGE);
    // Walks every setting in enum order: read, clamp, and write back only when the value changed.
    // Because W_SLICE_RANGE was already held and the dependent settings are clamped against the
    // current model, the order of the loop does not matter.
    for (int k = 0; k < static_cast<int>(Setting::Count); ++k) {
        const auto setting = static_cast<Setting>(k);
        const double value = get_setting(m, v, setting);
        const double held = clamp_setting(m, setting, value);
        // Compared as stored, so a value in range is never rewritten (a float opacity stays bit for bit).
        if (!(held == value)) put_setting(m, v, setting, held);
    }
    v.view2d = clamp_view2d(v.view2d);
    v.camera3d = clamp_camera(v.camera3d, render3d::CAMERA3D_DEFAULT);
    v.camera4d = clamp_camera(v.camera4d, render3d::CAMERA4D_DEFAULT);
    // Only a negative value becomes -1. Zero and NaN (NaN < 0 is false) become +1.
    v.sweep_dir = v.sweep_dir < 0 ? -1.0 : 1.0;
    // Keeps the newest entries at the end. A tape of 20 loses its first 4.
    if (m.calc_tape.size() > CALC_TAPE_LIMIT)
        m.calc_tape.erase(m.calc_tape.begin(), m.calc_tape.end() - static_cast<std::ptrdiff_t>(CALC_TAPE_LIMIT));
}

} // namespace doc
